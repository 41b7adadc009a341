#include "pdfdoc/filters.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

namespace pdf {

namespace {

// Output of a single inflate call is at least this large, so small streams need one call.
constexpr size_t kInflateMinIncrement = 8192;
// Buffer sizes are rounded up to this step (inflate increment, deflate estimate and growth).
constexpr size_t kBufferStep = 256;
// Largest block one stored deflate block can hold.
constexpr size_t kMaxStoredBlock = 65535;
// A predictor row wider than this is no image row; such parameters decode to nothing rather
// than padding a few input bytes into gigabytes of zeros.
constexpr int64_t kMaxPredictorRowBytes = int64_t{1} << 22;
// Decoder output buffers grow in these steps (RunLength and LZW; ASCII85 below).
constexpr size_t kRunLengthGrowth = 4096;
constexpr size_t kRunLengthMinFree = 1024;
constexpr size_t kASCII85Growth = 1000;
constexpr size_t kASCII85MinFree = 100;
constexpr size_t kLZWGrowth = 4096;
// ASCII85Encode breaks a line once it is longer than this.
constexpr size_t kASCII85LineLength = 70;

size_t RoundUp(size_t n, size_t step) { return (n + step - 1) / step * step; }

// zlib counts in 32-bit units; larger buffers are fed in slices of at most this size.
constexpr size_t kZlibSlice = UINT_MAX;

uInt Slice(size_t n) { return static_cast<uInt>(std::min(n, kZlibSlice)); }

// Grows `buf` so that at least `minFree` bytes are free past `used`, in steps of `growth`.
void EnsureFree(std::string& buf, size_t used, size_t minFree, size_t growth) {
  if (buf.size() - used < minFree) buf.resize(buf.size() + growth);
}

// Deflates `data` at `level`; empty on any failure.
std::string Deflate(std::string_view data, int level) {
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK) return {};
  std::string out;
  bool ok = true;
  try {
    size_t n = data.size();
    out.resize(RoundUp(n + n / 10 + 12, kBufferStep));
    size_t consumed = 0;
    int flush = Z_NO_FLUSH;
    for (;;) {
      if (zs.total_out >= out.size()) out.resize(out.size() + kBufferStep);
      size_t produced = zs.total_out;
      size_t inBefore = consumed;
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
      zs.avail_in = Slice(n - consumed);
      zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
      zs.avail_out = Slice(out.size() - produced);
      uInt inGiven = zs.avail_in;
      int status = deflate(&zs, flush);
      consumed = inBefore + (inGiven - zs.avail_in);
      if (status < 0 && status != Z_BUF_ERROR) {
        ok = false;
        break;
      }
      if (status == Z_STREAM_END) break;
      if (flush == Z_NO_FLUSH && consumed == n) flush = Z_FINISH;
    }
    if (ok) out.resize(zs.total_out);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (deflateEnd(&zs) < 0) ok = false;
  if (!ok) return {};
  return out;
}

uint32_t Adler32(std::string_view data) {
  uLong a = adler32(0L, Z_NULL, 0);
  size_t pos = 0;
  while (pos < data.size()) {
    uInt n = Slice(data.size() - pos);
    a = adler32(a, reinterpret_cast<const Bytef*>(data.data() + pos), n);
    pos += n;
  }
  return static_cast<uint32_t>(a);
}

// Unsigned byte at i.
inline uint8_t At(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

uint8_t Paeth(int left, int up, int upLeft) {
  int p = left + up - upLeft;
  int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(left);
  if (pb <= pc) return static_cast<uint8_t>(up);
  return static_cast<uint8_t>(upLeft);
}

// Undoes one PNG-filtered row in place; `prev` is the decoded row above (empty for the first).
void UnfilterPngRow(uint8_t type, uint8_t* row, const uint8_t* prev, size_t rowBytes, size_t bpp) {
  for (size_t i = 0; i < rowBytes; ++i) {
    int left = i >= bpp ? row[i - bpp] : 0;
    int up = prev ? prev[i] : 0;
    int upLeft = (prev && i >= bpp) ? prev[i - bpp] : 0;
    int add;
    switch (type) {
      case 1: add = left; break;
      case 2: add = up; break;
      case 3: add = (left + up) / 2; break;
      case 4: add = Paeth(left, up, upLeft); break;
      default: return;  // unknown filter type: row stays as stored
    }
    row[i] = static_cast<uint8_t>(row[i] + add);
  }
}

// Samples of up to 16 bits, packed most significant bits first, read and written through a
// three-byte window (bytes past the row read as zero and are not written).
uint32_t LoadWindow(const uint8_t* row, size_t rowBytes, size_t byte) {
  uint32_t w = 0;
  for (size_t k = 0; k < 3; ++k) w = w << 8 | (byte + k < rowBytes ? row[byte + k] : 0u);
  return w;
}

uint32_t ReadSample(const uint8_t* row, size_t rowBytes, size_t index, int bits) {
  const size_t bitPos = index * static_cast<size_t>(bits);
  const int shift = 24 - static_cast<int>(bitPos % 8) - bits;
  return (LoadWindow(row, rowBytes, bitPos / 8) >> shift) & ((1u << bits) - 1);
}

void WriteSample(uint8_t* row, size_t rowBytes, size_t index, int bits, uint32_t value) {
  const size_t bitPos = index * static_cast<size_t>(bits), byte = bitPos / 8;
  const int shift = 24 - static_cast<int>(bitPos % 8) - bits;
  const uint32_t mask = ((1u << bits) - 1) << shift;
  const uint32_t w = (LoadWindow(row, rowBytes, byte) & ~mask) | ((value << shift) & mask);
  for (size_t k = 0; k < 3 && byte + k < rowBytes; ++k) row[byte + k] = static_cast<uint8_t>(w >> (16 - 8 * k));
}

// Widest TIFF sample handled; wider samples leave rows as stored.
constexpr int kMaxTiffSampleBits = 16;

// TIFF predictor 2 on one row: each sample adds the same component of the pixel before it.
void UndoTiffRow(uint8_t* row, size_t rowBytes, int bits, int colors, int64_t columns) {
  if (bits == 8) {
    for (size_t i = static_cast<size_t>(colors); i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - colors]);
    return;
  }
  if (bits < 1 || bits > kMaxTiffSampleBits) return;
  const uint32_t mask = (1u << bits) - 1;
  const size_t samples = static_cast<size_t>(columns) * static_cast<size_t>(colors);
  for (size_t i = static_cast<size_t>(colors); i < samples; ++i) {
    const uint32_t v = (ReadSample(row, rowBytes, i - colors, bits) + ReadSample(row, rowBytes, i, bits)) & mask;
    WriteSample(row, rowBytes, i, bits, v);
  }
}

}  // namespace

std::string FlateCompress(std::string_view data) {
  if (data.empty()) return {};
  return Deflate(data, Z_DEFAULT_COMPRESSION);
}

namespace {

// Inflate output is collected in a buffer kept per thread up to this size: a save inflates every object
// stream, and growing a fresh zero-filled buffer for each (then cutting it to size) costs more than the
// inflating. The bytes returned are copied out at their exact size.
constexpr size_t kKeptInflateBuffer = size_t{8} << 20;

// One inflate state per thread, reset for each stream instead of set up and torn down.
class Inflater {
 public:
  Inflater() { ready_ = inflateInit(&zs_) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&zs_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // A state ready for a new stream, or nullptr. The check value is not computed: a wrong one ends the
  // stream with an error after the last byte, which keeps every byte inflated anyway.
  z_stream* Start() {
    if (!ready_ || inflateReset(&zs_) != Z_OK || inflateValidate(&zs_, 0) != Z_OK) return nullptr;
    return &zs_;
  }
  std::string& Buffer() { return buffer_; }

 private:
  z_stream zs_{};
  bool ready_ = false;
  std::string buffer_;
};

}  // namespace

std::string FlateExpand(std::string_view data, size_t limit) {
  if (data.empty()) return {};
  thread_local Inflater inflater;
  z_stream* zs = inflater.Start();
  if (!zs) return {};
  std::string& out = inflater.Buffer();
  std::string result;
  bool ok = true;
  try {
    const size_t increment = std::max(kInflateMinIncrement, RoundUp(data.size(), kBufferStep));
    // The part of `out` handed to inflate so far; the buffer itself only ever grows.
    size_t outSize = std::min(increment, limit);
    if (out.size() < outSize) out.resize(outSize);
    size_t consumed = 0;
    size_t produced = 0;
    for (;;) {
      zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
      zs->avail_in = Slice(data.size() - consumed);
      zs->next_out = reinterpret_cast<Bytef*>(out.data() + produced);
      zs->avail_out = Slice(outSize - produced);
      const uInt inGiven = zs->avail_in, outGiven = zs->avail_out;
      int status = inflate(zs, Z_NO_FLUSH);
      const size_t usedIn = inGiven - zs->avail_in, usedOut = outGiven - zs->avail_out;
      consumed += usedIn;
      produced += usedOut;
      const bool inputLeft = consumed < data.size();
      const bool outputFull = produced == outSize;
      if (produced >= limit) break;
      if (status == Z_STREAM_END || status == Z_NEED_DICT || status == Z_DATA_ERROR) break;
      if (status == Z_BUF_ERROR) {
        // Every call gets fresh output space, so no progress means nothing more can come out.
        if (!inputLeft || (usedIn == 0 && usedOut == 0)) break;
      } else if (status < 0) {
        ok = false;
        break;
      } else if (!outputFull && !inputLeft) {
        break;
      }
      outSize = std::min(outSize + increment, limit);
      if (out.size() < outSize) out.resize(std::max(outSize, std::min(2 * out.size(), limit)));
    }
    if (ok && produced > kKeptInflateBuffer) {
      // Too large to keep: the buffer itself is the result, rather than a second copy of it.
      result.swap(out);
      result.resize(produced);
    } else if (ok) {
      result.assign(out.data(), produced);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (out.size() > kKeptInflateBuffer) std::string().swap(out);
  if (!ok) return {};
  return result;
}

// The predictor step over inflated bytes.
static std::string ApplyPredictor(std::string_view data, const TPDFFlateParms& parms) {
  const bool png = parms.Predictor >= 10;
  const int64_t bits = int64_t{parms.BitsPerComponent} * parms.Colors;
  int64_t bpp = std::max<int64_t>(bits / 8, 1);
  if (png && parms.BitsPerComponent == 4 && parms.Colors == 3) bpp = 2;
  int64_t rowBits;
  if (__builtin_mul_overflow(bits, int64_t{parms.Columns}, &rowBits)) return {};
  if (rowBits <= 0) return {};
  const int64_t rowBytes64 = rowBits / 8 + (rowBits % 8 != 0);
  if (rowBytes64 > kMaxPredictorRowBytes) return {};
  const size_t rowBytes = static_cast<size_t>(rowBytes64);
  const size_t rowSize = rowBytes + (png ? 1 : 0);
  const size_t rows = (data.size() + rowSize - 1) / rowSize;

  std::string out(rows * rowBytes, '\0');
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  for (size_t r = 0; r < rows; ++r) {
    const size_t start = r * rowSize;
    const size_t avail = std::min(rowSize, data.size() - start);
    uint8_t* row = dst + r * rowBytes;
    if (png) {
      const uint8_t type = At(data, start);
      if (avail > 1) data.copy(reinterpret_cast<char*>(row), avail - 1, start + 1);
      UnfilterPngRow(type, row, r > 0 ? row - rowBytes : nullptr, rowBytes, static_cast<size_t>(bpp));
    } else {
      data.copy(reinterpret_cast<char*>(row), avail, start);
      if (parms.Predictor == 2 && parms.Colors >= 1 && parms.Columns >= 1)
        UndoTiffRow(row, rowBytes, parms.BitsPerComponent, parms.Colors, parms.Columns);
    }
  }
  return out;
}

std::string FlateExpandPredicted(std::string_view data, const TPDFFlateParms& parms) {
  return ApplyPredictor(FlateExpand(data), parms);
}

std::string FlateStore(std::string_view data) {
  if (data.empty()) return {};
  if (data.size() > kMaxStoredBlock) return Deflate(data, 0);
  const auto len = static_cast<uint16_t>(data.size());
  const uint16_t nlen = static_cast<uint16_t>(~len);
  const uint32_t adler = Adler32(data);
  std::string out;
  out.reserve(data.size() + 11);
  out += '\x78';
  out += '\x01';
  out += '\x01';
  out += static_cast<char>(len & 0xFF);
  out += static_cast<char>(len >> 8);
  out += static_cast<char>(nlen & 0xFF);
  out += static_cast<char>(nlen >> 8);
  out += data;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
  return out;
}

std::string RunLengthDecode(std::string_view data) {
  std::string out(kRunLengthGrowth, '\0');
  size_t used = 0;
  size_t i = 0;
  while (i < data.size() && used < kMaxDecodedBytes) {
    const uint8_t b = At(data, i++);
    if (b == 128) break;
    if (b < 128) {
      const size_t n = std::min<size_t>(b + 1u, data.size() - i);
      EnsureFree(out, used, kRunLengthMinFree, kRunLengthGrowth);
      data.copy(out.data() + used, n, i);
      used += n;
      i += n;
    } else {
      if (i >= data.size()) break;
      const size_t n = 257u - b;
      EnsureFree(out, used, kRunLengthMinFree, kRunLengthGrowth);
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(used), n, data[i++]);
      used += n;
    }
  }
  out.resize(std::min(used, kMaxDecodedBytes));
  return out;
}

std::string ASCII85Decode(std::string_view data) {
  std::string kept;
  kept.reserve(data.size());
  size_t endMark = std::string::npos;
  for (size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == 'z') {
      kept.append(5, '!');
    } else if (c == '~') {
      kept += c;
      if (i + 1 < data.size() && data[i + 1] == '>') {
        kept += '>';
        ++i;
        endMark = kept.size();
      }
    } else if (c >= '!' && c <= 'u') {
      kept += c;
    }
  }
  // The data ends at the last "~>" mark; without one, a "~" and ">" kept apart only by dropped bytes still
  // end the kept text in "~>", and anything else has no end.
  if (endMark != std::string::npos) kept.resize(endMark);
  if (!kept.ends_with("~>")) return {};
  kept.resize(kept.size() - 2);

  std::string out(kASCII85Growth, '\0');
  size_t used = 0;
  auto emit = [&](uint64_t value, size_t count) {
    EnsureFree(out, used, kASCII85MinFree, kASCII85Growth);
    for (size_t k = 0; k < count; ++k) out[used++] = static_cast<char>((value >> (24 - 8 * k)) & 0xFF);
  };
  const size_t full = kept.size() / 5 * 5;
  for (size_t g = 0; g < full; g += 5) {
    uint64_t v = 0;
    for (size_t k = 0; k < 5; ++k) v = v * 85 + static_cast<uint8_t>(kept[g + k] - '!');
    emit(v > 0xFFFFFFFFu ? 0 : v, 4);
  }
  if (const size_t rest = kept.size() - full; rest > 0) {
    uint64_t v = 0;
    for (size_t k = 0; k < 5; ++k) v = v * 85 + static_cast<uint8_t>((k < rest ? kept[full + k] : 'u') - '!');
    emit(v >= 0xFFFFFFFFu ? 0 : v, rest - 1);
  }
  out.resize(used);
  return out;
}

std::string ASCII85Encode(std::string_view data) {
  std::string out;
  out.reserve(data.size() / 4 * 5 + data.size() / 56 * 2 + 8);
  size_t line = 0;
  for (size_t i = 0; i < data.size(); i += 4) {
    const size_t count = std::min<size_t>(4, data.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | (k < count ? At(data, i + k) : 0u);
    char digits[5];
    for (int k = 4; k >= 0; --k) {
      digits[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    const size_t n = count + 1;
    if (n == 5 && std::string_view(digits, 5) == "!!!!!") {
      out += 'z';
      line += 1;
    } else {
      out.append(digits, n);
      line += n;
    }
    if (line > kASCII85LineLength) {
      out += "\r\n";
      line = 0;
    }
  }
  out += "~>";
  return out;
}

std::string ASCIIHexText(std::string_view text) {
  if (text.empty() || text.front() != '<' || text.back() != '>') return {};
  std::string digits;
  digits.reserve(text.size());
  for (char c : text.substr(1, text.size() - 2)) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) digits += c;
    else if (c >= 'a' && c <= 'z') digits += static_cast<char>(c - 'a' + 'A');
  }
  if (digits.size() % 2) digits += '0';
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out(digits.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = nibble(digits[2 * i]), lo = nibble(digits[2 * i + 1]);
    out[i] = (hi < 0 || lo < 0) ? '\0' : static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// ---- LZW ----

TPDFLZWDecompressor::TPDFLZWDecompressor(std::string_view data, bool earlyChange, bool msbFirst)
    : MsbFirst(msbFirst), EarlyChange(earlyChange), Input(data), InputLength(data.size()) {
  Input.append(3, '\0');
  for (int i = 0; i < 256; ++i) Table[i] = std::string(1, static_cast<char>(i));
}

int TPDFLZWDecompressor::ReadCode() {
  // A code is read only when all its bits lie within the data; the padding bytes merely keep
  // the three-byte window inside the buffer, they never contribute a code of their own.
  if ((BytePos * 8 + BitOffset + Width) > InputLength * 8) return EndCode;
  const uint32_t b0 = static_cast<uint8_t>(Input[BytePos]);
  const uint32_t b1 = static_cast<uint8_t>(Input[BytePos + 1]);
  const uint32_t b2 = static_cast<uint8_t>(Input[BytePos + 2]);
  uint32_t code;
  if (MsbFirst)
    code = (((b0 << 16) | (b1 << 8) | b2) >> (24 - BitOffset - Width)) & CodeMask;
  else
    code = ((b0 | (b1 << 8) | (b2 << 16)) >> BitOffset) & CodeMask;
  BitOffset += Width;
  BytePos += static_cast<size_t>(BitOffset / 8);
  BitOffset %= 8;
  return static_cast<int>(code);
}

void TPDFLZWDecompressor::AddEntry(std::string entry) {
  if (entry.size() <= kMaxEntryLength) Table[NextCode] = std::move(entry);
  const int growAt = (1 << Width) - (EarlyChange ? 2 : 1);
  if (NextCode == growAt && Width < kMaxWidth) {
    ++Width;
    CodeMask = (1u << Width) - 1;
  }
  if (NextCode < kTableSize - 1) ++NextCode;
}

std::string TPDFLZWDecompressor::Decompress() {
  Output.assign(kLZWGrowth, '\0');
  size_t used = 0;
  // Writes an entry; false once the output has reached its cap.
  auto write = [&](const std::string& s) {
    const size_t n = std::min(s.size(), kMaxDecodedBytes - used);
    while (Output.size() - used < n) Output.resize(Output.size() + kLZWGrowth);
    s.copy(Output.data() + used, n);
    used += n;
    return used < kMaxDecodedBytes;
  };

  int code = ReadCode();
  while (code == ClearCode) code = ReadCode();
  if (code != EndCode && write(Table[code])) {
    int prev = code;
    while ((code = ReadCode()) != EndCode) {
      if (code == ClearCode) {
        Width = InitialWidth;
        CodeMask = (1u << Width) - 1;
        NextCode = EndCode;
        continue;
      }
      bool room = true;
      if (code < NextCode) {
        const std::string& entry = Table[code];
        room = write(entry);
        if (!entry.empty()) AddEntry(Table[prev] + entry[0]);
      } else if (!Table[prev].empty()) {
        std::string entry = Table[prev] + Table[prev][0];
        room = write(entry);
        AddEntry(std::move(entry));
      }
      if (!room) break;
      prev = code;
    }
  }
  Output.resize(used);
  return std::move(Output);
}

std::string LZWDecode(std::string_view data, bool earlyChange) {
  return TPDFLZWDecompressor(data, earlyChange).Decompress();
}

std::string LZWDecode(std::string_view data, bool earlyChange, const TPDFLZWParms& parms) {
  std::string out = LZWDecode(data, earlyChange);
  if (parms.Predictor != 2 || parms.Columns < 1 || parms.Colors < 1) return out;
  int64_t rowLen;
  if (__builtin_mul_overflow(int64_t{parms.Columns}, int64_t{parms.Colors}, &rowLen)) return out;
  // Bytewise whatever BitsPerComponent says; a short last row stays as decoded.
  const size_t row = static_cast<size_t>(rowLen);
  auto* bytes = reinterpret_cast<uint8_t*>(out.data());
  for (size_t start = 0; row <= out.size() - start; start += row)
    UndoTiffRow(bytes + start, row, 8, parms.Colors, parms.Columns);
  return out;
}

}  // namespace pdf
