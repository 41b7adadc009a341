#include "pdfdoc/encoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace pdf {

namespace {

// ---- PDFDocEncoding ----

constexpr std::array<char16_t, 256> BuildPdfDocTable() {
  std::array<char16_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<char16_t>(b);
  // Byte 0x16 reads as U+0017: strings this layer wrote and read back have always relied on it.
  table[0x16] = 0x0017;
  constexpr char16_t k18[] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  for (int i = 0; i < 8; ++i) table[0x18 + i] = k18[i];
  constexpr char16_t k80[] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                              0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                              0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                              0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};
  for (int i = 0; i < 31; ++i) table[0x80 + i] = k80[i];
  table[0xA0] = 0x20AC;
  table[0x7F] = 0xFFFD;
  table[0x9F] = 0xFFFD;
  table[0xAD] = 0xFFFD;
  return table;
}

// ---- Code points ----

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kByteOrderMark = 0xFEFF;
constexpr char32_t kMaxUtf16 = 0x10FFFF;
constexpr char32_t kMaxUcs2 = 0xFFFF;

constexpr bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

constexpr bool IsBad(char32_t c, char32_t max) {
  return c == kReplacement || c > max || IsSurrogate(c) || (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF);
}

constexpr char16_t Swap(char16_t u) { return static_cast<char16_t>((u >> 8) | (u << 8)); }

constexpr bool IsUcs2(UtfTarget t) { return t == UtfTarget::Ucs2 || t == UtfTarget::Ucs2Swapped; }
constexpr bool IsSwapped(UtfTarget t) { return t == UtfTarget::Utf16Swapped || t == UtfTarget::Ucs2Swapped; }

// ---- Readers: each yields one code point (U+FFFD for a malformed sequence) per call ----

class Utf16Reader {
 public:
  Utf16Reader(std::u16string_view in, UtfSource source)
      : in_(in),
        swapped_(source == UtfSource::Utf16Swapped || source == UtfSource::Ucs2Swapped),
        ucs2_(source == UtfSource::Ucs2 || source == UtfSource::Ucs2Swapped) {}

  bool done() const { return pos_ >= in_.size(); }
  size_t size() const { return in_.size(); }

  char32_t next() {
    const char32_t u = unit(pos_++);
    if (ucs2_) return IsSurrogate(u) ? kReplacement : u;
    if (IsLowSurrogate(u)) return kReplacement;
    if (!IsHighSurrogate(u)) return u;
    if (done()) return kReplacement;
    const char32_t low = unit(pos_++);  // a broken pair consumes both units
    if (!IsLowSurrogate(low)) return kReplacement;
    return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
  }

 private:
  char32_t unit(size_t i) const { return swapped_ ? Swap(in_[i]) : in_[i]; }

  std::u16string_view in_;
  bool swapped_;
  bool ucs2_;
  size_t pos_ = 0;
};

class Utf8Reader {
 public:
  Utf8Reader(std::string_view in, int errorMode) : in_(in), skipping_(errorMode == 2) {}

  bool done() const { return pos_ >= in_.size(); }
  size_t size() const { return in_.size(); }

  char32_t next() {
    const unsigned b = byte(0);
    const size_t r = in_.size() - pos_ - 1;  // bytes after the lead
    if (b < 0x80) return take(1, b);
    if (b < 0xC2 || b > 0xF4) return take(1, kReplacement);
    if (b < 0xE0) {
      if (r < 1) return take(1, kReplacement);
      if (!IsTrail(byte(1))) return take(2, kReplacement);
      return take(2, ((b & 0x1F) << 6) | (byte(1) & 0x3F));
    }
    if (b < 0xF0) {
      if (r < 2) return take(1, kReplacement);
      const unsigned lo = b == 0xE0 ? 0xA0 : 0x80;
      const unsigned hi = b == 0xED ? 0x9F : 0xBF;
      if (byte(1) < lo || byte(1) > hi) {
        // Skipping drops only the lead so that the next byte is read on its own.
        return skipping_ ? take(1, kReplacement) : take(2, kReplacement);
      }
      if (!IsTrail(byte(2))) return take(3, kReplacement);
      return take(3, ((b & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F));
    }
    if (r < 3) return take(r == 2 ? 2 : 1, kReplacement);
    const unsigned lo = b == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b == 0xF4 ? 0x8F : 0xBF;
    if (byte(1) < lo || byte(1) > hi) return take(2, kReplacement);
    if (!IsTrail(byte(2))) return take(3, kReplacement);
    if (!IsTrail(byte(3))) return take(4, kReplacement);
    return take(4, ((b & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F));
  }

 private:
  static bool IsTrail(unsigned b) { return (b & 0xC0) == 0x80; }
  unsigned byte(size_t ahead) const { return static_cast<unsigned char>(in_[pos_ + ahead]); }
  char32_t take(size_t count, char32_t c) {
    pos_ += count;
    return c;
  }

  std::string_view in_;
  bool skipping_;
  size_t pos_ = 0;
};

// ---- Writers ----

class Utf16Writer {
 public:
  Utf16Writer(size_t inputSize, UtfTarget target) : swapped_(IsSwapped(target)) {
    out_.reserve(inputSize + inputSize / 10 + 20);
  }
  void put(char32_t c) {
    if (c > 0xFFFF) {
      c -= 0x10000;
      unit(static_cast<char16_t>(0xD800 + (c >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(c));
    }
  }
  size_t size() const { return out_.size(); }
  void truncate(size_t n) { out_.resize(n); }
  std::u16string take() { return std::move(out_); }

 private:
  void unit(char16_t u) { out_.push_back(swapped_ ? Swap(u) : u); }

  bool swapped_;
  std::u16string out_;
};

class Utf8Writer {
 public:
  explicit Utf8Writer(size_t inputSize) { out_.reserve(inputSize + inputSize / 10 + 20); }
  void put(char32_t c) {
    if (c < 0x80) {
      byte(c);
    } else if (c < 0x800) {
      byte(0xC0 | (c >> 6));
      byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      byte(0xE0 | (c >> 12));
      byte(0x80 | ((c >> 6) & 0x3F));
      byte(0x80 | (c & 0x3F));
    } else {
      byte(0xF0 | (c >> 18));
      byte(0x80 | ((c >> 12) & 0x3F));
      byte(0x80 | ((c >> 6) & 0x3F));
      byte(0x80 | (c & 0x3F));
    }
  }
  size_t size() const { return out_.size(); }
  void truncate(size_t n) { out_.resize(n); }
  std::string take() { return std::move(out_); }

 private:
  void byte(char32_t b) { out_.push_back(static_cast<char>(b)); }

  std::string out_;
};

// The conversion loop the three converters share: marks, validation and the error modes.
template <class Reader, class Writer>
bool Convert(Reader& reader, Writer& writer, const UtfParams& params, char32_t max) {
  if (params.bom == BomMode::Write) writer.put(kByteOrderMark);
  const size_t markSize = writer.size();
  bool ok = true;
  while (!reader.done()) {
    char32_t c = reader.next();
    if (c == kByteOrderMark && writer.size() == 0 && params.bom == BomMode::Drop) continue;
    if (IsBad(c, max)) {
      ok = false;
      switch (params.errorMode) {
        case 0:
          writer.truncate(markSize);
          return false;
        case 1:
          return false;
        case 2:
          continue;
        case 3:
          c = kReplacement;
          break;
        default:
          break;
      }
    }
    writer.put(c);
  }
  return ok;
}

void Report(bool* ok, bool value) {
  if (ok) *ok = value;
}

template <class Reader>
std::u16string ToUtf16(Reader& reader, const UtfParams& params, bool* ok) {
  Utf16Writer writer(reader.size(), params.target);
  Report(ok, Convert(reader, writer, params, IsUcs2(params.target) ? kMaxUcs2 : kMaxUtf16));
  return writer.take();
}

std::string ToUtf8(Utf16Reader& reader, const UtfParams& params, bool* ok) {
  Utf8Writer writer(reader.size());
  Report(ok, Convert(reader, writer, params, kMaxUtf16));
  return writer.take();
}

// The real text of a marked text (see the header), or the text itself.
std::u16string_view Unwrap(const std::u16string& text) {
  const std::u16string_view view(text);
  if (view.size() < 2 || (view[0] & 0xFF00) != 0xE700 || (view[1] & 0xFF00) != 0xF800) return view;
  const size_t length = (view[0] & 0xFFu) | ((view[1] & 0xFFu) << 8);
  return view.substr(2, length);
}

constexpr UtfParams kReplaceNoMark{UtfTarget::Utf16, BomMode::Drop, 3};

// ---- Dates ----

// "D:" + 4 + 5 * 2 digits + "+hh'mm'" and a terminator, with room for out-of-range fields.
constexpr size_t kDateBuffer = 96;

std::string FormatDate(const std::tm& local, long offsetMinutes) {
  char buffer[kDateBuffer];
  int n = std::snprintf(buffer, sizeof buffer, "D:%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  if (offsetMinutes == 0) return text + "Z";
  const long magnitude = std::labs(offsetMinutes);
  n = std::snprintf(buffer, sizeof buffer, "%c%02ld'%02ld'", offsetMinutes > 0 ? '+' : '-', magnitude / 60,
                    magnitude % 60);
  return text.append(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// Local time and offset for an instant; UTC with no offset when the C library cannot tell.
std::string DateOfInstant(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local)) return FormatDate(local, local.tm_gmtoff / 60);
  gmtime_r(&when, &local);
  return FormatDate(local, 0);
}

// ---- Numbers ----

// A double's exact binary fraction never has more decimal digits than this (the smallest subnormal).
constexpr int kMaxUsefulDecimals = 1074;
// Sign, the 309 integer digits of the largest double, the point, the fraction and the terminator.
constexpr size_t kMaxWideText = 1 + 309 + 1 + kMaxUsefulDecimals + 1;

// Removes trailing zeros after the point, then a bare point.
void TrimFraction(std::string& text) {
  if (text.find('.') == std::string::npos || text.back() != '0') return;
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
}

// Powers of ten that extended precision holds exactly (5^k below 2^digits), so a table entry equals the
// correctly rounded power and the scaled value does not change; the power function costs far more.
constexpr int ExactPowerCount() {
  constexpr int digits = std::numeric_limits<long double>::digits;
  constexpr unsigned long long limit = digits >= 64 ? ~0ULL : (1ULL << digits) - 1;
  int count = 1;  // 10^0
  for (unsigned long long five = 1; five <= limit / 5; five *= 5) ++count;
  return count;
}
constexpr auto kExactPowersOfTen = [] {
  std::array<long double, ExactPowerCount()> table{};
  long double power = 1;
  for (long double& entry : table) {
    entry = power;
    power *= 10;
  }
  return table;
}();

// Texts within these bounds read back through the exact-integer path of the number reader.
constexpr int kReadBackDecimals = 15;
constexpr uint64_t kReadBackLimit = 1'000'000'000'000'000;

long double PowerOfTen(int exponent) {
  if (exponent >= 0 && static_cast<size_t>(exponent) < kExactPowersOfTen.size()) return kExactPowersOfTen[exponent];
  return std::pow(10.0L, exponent);
}

// Correctly rounded decimal text of `value` with `decimals` digits (ties to even on exact halves),
// for magnitudes beyond the 64-bit integer path (which never round to zero, so no "-0").
std::string FormatWide(double value, int decimals) {
  const int digits = decimals < 0 ? 0 : (decimals > kMaxUsefulDecimals ? kMaxUsefulDecimals : decimals);
  char buffer[kMaxWideText];
  const int size = std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
  return std::string(buffer, size > 0 ? static_cast<size_t>(size) : 0);
}

}  // namespace

constinit const std::array<char16_t, 256> PDFDocEncoding = BuildPdfDocTable();

int PDFDocCode(char16_t unit) {
  if (PDFDocEncoding[unit & 0xFF] == unit) return unit & 0xFF;
  for (int b = 0; b < 256; ++b) {
    if (PDFDocEncoding[b] == unit) return b;
  }
  return -1;
}

std::string PDFTextEncode(const std::u16string& text, bool forceUnicode) {
  const std::u16string_view real = Unwrap(text);
  if (real.empty()) return {};
  std::string bytes;
  if (!forceUnicode) {
    bytes.reserve(real.size());
    for (char16_t unit : real) {
      const int code = PDFDocCode(unit);
      if (code < 0) break;
      bytes.push_back(static_cast<char>(code));
    }
    if (bytes.size() == real.size()) return bytes;
  }
  // The writer puts U+FEFF first, which becomes the FE FF mark.
  Utf16Reader reader(real, UtfSource::Utf16);
  const std::u16string units = ToUtf16(reader, {UtfTarget::Utf16, BomMode::Write, 3}, nullptr);
  bytes.clear();
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit >> 8));
    bytes.push_back(static_cast<char>(unit & 0xFF));
  }
  return bytes;
}

std::u16string PDFTextDecode(const std::string& bytes) {
  const auto at = [&bytes](size_t i) -> char16_t { return static_cast<unsigned char>(bytes[i]); };
  std::u16string text;
  if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
    text.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(static_cast<char16_t>(at(i) | (at(i + 1) << 8)));
    return text;
  }
  if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
    std::u16string units;
    units.reserve(bytes.size() / 2 + 1);
    for (size_t i = 0; i < bytes.size(); i += 2) {
      const char16_t low = i + 1 < bytes.size() ? at(i + 1) : 0;  // a final odd byte is the high half
      units.push_back(static_cast<char16_t>((at(i) << 8) | low));
    }
    Utf16Reader reader(units, UtfSource::Utf16);
    return ToUtf16(reader, kReplaceNoMark, nullptr);
  }
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) text.push_back(PDFDocEncoding[at(i)]);
  return text;
}

std::string ToPDFDocBytes(const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t unit : text) {
    const int code = PDFDocCode(unit);
    bytes.push_back(code < 0 ? '?' : static_cast<char>(code));
  }
  return bytes;
}

std::u16string AsciiToWide(const std::string& bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (unsigned char b : bytes) text.push_back(b < 0x7F ? b : static_cast<char16_t>(kReplacement));
  return text;
}

std::string WideToLatin1(const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t unit : text) {
    if (unit <= 0xFF) bytes.push_back(static_cast<char>(unit));
  }
  return bytes;
}

std::u16string ConvertUTF16(const std::u16string& input, const UtfParams& params, UtfSource source, bool* ok) {
  Utf16Reader reader(input, source);
  return ToUtf16(reader, params, ok);
}

std::u16string ConvertUTF8ToUTF16(const std::string& input, const UtfParams& params, bool* ok) {
  Utf8Reader reader(input, params.errorMode);
  return ToUtf16(reader, params, ok);
}

std::string ConvertUTF16ToUTF8(const std::u16string& input, const UtfParams& params, UtfSource source, bool* ok) {
  Utf16Reader reader(input, source);
  return ToUtf8(reader, params, ok);
}

std::u16string UTF8ToWide(const std::string& bytes) { return ConvertUTF8ToUTF16(bytes, kReplaceNoMark); }

std::u16string UTF8ToWideSkip(const std::string& bytes) {
  return ConvertUTF8ToUTF16(bytes, {UtfTarget::Utf16, BomMode::Drop, 2});
}

bool IsValidUTF8(const std::string& bytes) {
  bool ok = false;
  ConvertUTF8ToUTF16(bytes, {UtfTarget::Utf16, BomMode::Drop, 0}, &ok);
  return ok;
}

std::string WideToUTF8(const std::u16string& text) {
  Utf16Reader reader(Unwrap(text), UtfSource::Utf16);
  return ToUtf8(reader, kReplaceNoMark, nullptr);
}

std::string PDFDateNow() {
  tzset();  // localtime_r need not notice a changed TZ by itself
  return DateOfInstant(std::time(nullptr));
}

std::string PDFDateOf(const std::tm& dateTime, bool isUTC) {
  tzset();
  std::tm fields{};
  fields.tm_year = dateTime.tm_year;
  fields.tm_mon = dateTime.tm_mon;
  fields.tm_mday = dateTime.tm_mday;
  fields.tm_hour = dateTime.tm_hour;
  fields.tm_min = dateTime.tm_min;
  fields.tm_sec = dateTime.tm_sec;
  if (isUTC) return DateOfInstant(timegm(&fields));
  fields.tm_isdst = -1;  // let the zone rules decide
  std::mktime(&fields);  // fills tm_gmtoff; a time it cannot place keeps offset 0 and reads as UTC
  return FormatDate(fields, fields.tm_gmtoff / 60);
}

std::string FormatReal(double value, int decimals) {
  std::string text;
  AppendReal(text, value, decimals);
  return text;
}

void AppendReal(std::string& out, double value, int decimals) { AppendRealReadsBack(out, value, decimals); }

bool AppendRealReadsBack(std::string& out, double value, int decimals) {
  // A PDF number has no form for these; 0 keeps the written file readable.
  // Zero has one text at every width, also where 10^decimals overflows and the product is no number.
  if (!std::isfinite(value) || value == 0) {
    out.push_back('0');
    return false;
  }

  long double scaled = value;
  if (decimals > 0) scaled *= PowerOfTen(decimals);
  const long double rounded = std::nearbyint(scaled);  // default rounding: ties to even
  if (!(rounded >= -0x1p63L && rounded < 0x1p63L)) {
    std::string text = FormatWide(value, decimals);
    if (decimals > 0) TrimFraction(text);
    out += text;
    return false;
  }
  const int64_t n = static_cast<int64_t>(rounded);
  char digits[24];
  if (decimals <= 0 || n == 0) {
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
    return false;
  }
  const uint64_t magnitude = n < 0 ? -static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const auto count = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  // The digits padded with zeros to one more than the decimals, with the point before the last decimals.
  const auto fraction = static_cast<size_t>(decimals);
  const size_t whole = count > fraction ? count - fraction : 1;
  const size_t mark = out.size();
  out.resize(mark + (n < 0 ? 1 : 0) + whole + 1 + fraction, '0');
  char* at = out.data() + mark;
  if (n < 0) *at++ = '-';
  if (count > fraction) std::memcpy(at, digits, whole);
  at += whole;
  *at++ = '.';
  const size_t shown = std::min(count, fraction);
  std::memcpy(at + fraction - shown, digits + count - shown, shown);
  // The fraction's trailing zeros go, and the point with them when nothing is left after it.
  size_t end = out.size();
  while (out[end - 1] == '0') --end;
  if (out[end - 1] == '.') --end;
  out.resize(end);
  // At most 15 digits and 15 decimals: the text is read back as its digits over a power of ten, an exact
  // integer over an exact power, rounded once, which is this same quotient.
  return decimals <= kReadBackDecimals && magnitude < kReadBackLimit &&
         static_cast<double>(magnitude) / static_cast<double>(PowerOfTen(decimals)) == std::fabs(value);
}

std::string ZeroPad(int64_t value, int width) {
  const size_t padded = width > 0 ? static_cast<size_t>(width) : 0;
  if (value < 0) return std::string(padded, '0');
  char digits[24];
  const auto count = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  std::string text(padded > count ? padded - count : 0, '0');
  text.append(digits, count);
  return text;
}

namespace {

// "00" to "99", so that a table entry's digits are written two at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The last five decimal digits of `value`.
void FiveDigits(char* at, uint32_t value) {
  value %= 100000;
  at[0] = static_cast<char>('0' + value / 10000);
  value %= 10000;
  std::memcpy(at + 1, &kDigitPairs[2 * (value / 100)], 2);
  std::memcpy(at + 3, &kDigitPairs[2 * (value % 100)], 2);
}

}  // namespace

void FillTableEntry(char (&line)[20], uint64_t offset, uint32_t generation, char kind, std::string_view end) {
  FiveDigits(line, static_cast<uint32_t>(offset / 100000 % 100000));
  FiveDigits(line + 5, static_cast<uint32_t>(offset % 100000));
  line[10] = ' ';
  FiveDigits(line + 11, generation);
  line[16] = ' ';
  line[17] = kind;
  line[18] = end[0];
  line[19] = end[1];
}

}  // namespace pdf
