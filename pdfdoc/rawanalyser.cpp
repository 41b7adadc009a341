#include "pdfdoc/rawanalyser.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace pdf {

namespace {

// An object header must end within this many bytes before the end of "obj" (inclusive).
constexpr int64_t kHeaderWindow = 50;
// The trailer text is taken from at most this many bytes after its "<<".
constexpr size_t kTrailerWindow = 2048;

bool IsWhite(unsigned char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Decimal digits as int32; -1 when the value does not fit.
int32_t DigitsValue(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max()) return -1;
  }
  return static_cast<int32_t>(value);
}

// A "stream" keyword at `at` (not the tail of "endstream"): after white space or a dictionary's end,
// followed by padding and a line end.
bool StreamKeywordAt(std::string_view file, size_t at) {
  if (at == 0 || !(IsWhite(static_cast<unsigned char>(file[at - 1])) || file[at - 1] == '>')) return false;
  size_t p = at + 6;
  while (p < file.size() && (file[p] == ' ' || file[p] == '\t' || file[p] == '\f' || file[p] == '\0')) ++p;
  return p < file.size() && (file[p] == '\r' || file[p] == '\n');
}

struct Header {
  int32_t number;
  int32_t generation;
  int64_t offset;
};

// Reads "number white generation white" backwards from the "obj" whose "o" is at p. The header
// must lie inside the window of kHeaderWindow bytes that ends with "obj", and be preceded by white
// space inside it.
bool HeaderBefore(std::string_view file, int64_t p, Header& out) {
  const int64_t size = static_cast<int64_t>(file.size());
  if (p + 3 > size || file.compare(static_cast<size_t>(p), 3, "obj") != 0) return false;
  const int64_t first = p + 3 - kHeaderWindow < 0 ? 0 : p + 3 - kHeaderWindow;
  auto at = [&](int64_t i) { return static_cast<unsigned char>(file[static_cast<size_t>(i)]); };

  int64_t j = p - 1;
  // Steps back over white space, then over a digit run, and gives the run; empty when either is
  // missing. A digit run counts only with white space in front of it inside the window, so neither
  // run can start at the window's first byte.
  auto whiteThenDigits = [&]() -> std::string_view {
    if (j < first || !IsWhite(at(j))) return {};
    while (j >= first && IsWhite(at(j))) --j;
    if (j < first || !IsDigit(at(j))) return {};
    const int64_t end = j + 1;
    while (j >= first && IsDigit(at(j))) --j;
    return file.substr(static_cast<size_t>(j + 1), static_cast<size_t>(end - (j + 1)));
  };
  const std::string_view generation = whiteThenDigits();
  if (generation.empty()) return false;
  const std::string_view number = whiteThenDigits();
  if (number.empty() || j < first || !IsWhite(at(j))) return false;

  out.number = DigitsValue(number);
  out.generation = DigitsValue(generation);
  out.offset = j + 1;
  return true;
}

void AppendNumber(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Number of bytes equal to `c`, in a loop the compiler can vectorise.
int64_t CountByte(std::string_view s, char c) {
  int64_t n = 0;
  for (char x : s) n += x == c;
  return n;
}

}  // namespace

size_t FindLast(std::string_view text, std::string_view what, size_t from) {
  if (what.size() > text.size()) return std::string_view::npos;
  if (what.empty()) return std::min(from, text.size());
  size_t limit = std::min(from, text.size() - what.size()) + 1;  // candidates lie below this position
  while (limit > 0) {
    const void* hit = memrchr(text.data(), what[0], limit);
    if (hit == nullptr) break;
    const size_t pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (std::memcmp(text.data() + pos, what.data(), what.size()) == 0) return pos;
    limit = pos;
  }
  return std::string_view::npos;
}

int64_t LiteralStringEnd(std::string_view file, int64_t open, int64_t limit) {
  limit = std::min<int64_t>(limit, static_cast<int64_t>(file.size()));
  int depth = 0;
  for (int64_t p = open; p < limit; ++p) {
    const char c = file[static_cast<size_t>(p)];
    if (c == '\\') {
      ++p;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return p;
    }
  }
  return -1;
}

bool RawHeaderAt(std::string_view file, int64_t objAt, TRawHeader& header) {
  if (objAt < 0 || static_cast<uint64_t>(objAt) + 3 > file.size()) return false;
  if (static_cast<uint64_t>(objAt) + 3 < file.size()) {
    const char after = file[static_cast<size_t>(objAt) + 3];
    if (!IsWhite(static_cast<unsigned char>(after)) && std::strchr("()<>[]{}/%", after) == nullptr) return false;
  }
  Header h;
  if (!HeaderBefore(file, objAt, h)) return false;
  header = {h.number, h.generation, h.offset};
  return true;
}

void TPDFRawAnalyser::Analyse(std::string_view file) {
  Count = 0;
  Numbers.clear();
  Generations.clear();
  Offsets.clear();
  TrailerText.clear();

  // Every "o" is a candidate; only the count of them goes to the log. The objects are the "obj"
  // keywords with a header in front, found through their rarer last letter, in file order.
  const int64_t candidates = CountByte(file, 'o');
  Log += std::to_string(candidates) + " \"o\" characters in the file\r\n";
  const char* const begin = file.data();
  const char* const end = begin + file.size();
  for (const char* p = begin; p < end;) {
    const void* hit = std::memchr(p, 'j', static_cast<size_t>(end - p));
    if (hit == nullptr) break;
    const char* j = static_cast<const char*>(hit);
    p = j + 1;
    Header h;
    if (j - begin < 2 || !HeaderBefore(file, j - 2 - begin, h)) continue;
    Numbers.push_back(h.number);
    Generations.push_back(h.generation);
    Offsets.push_back(h.offset);
    Log += "Object (";
    AppendNumber(Log, h.number);
    Log += ' ';
    AppendNumber(Log, h.generation);
    Log += " obj) found at ";
    AppendNumber(Log, h.offset);
    Log += "\r\n";
  }
  Count = static_cast<int32_t>(Numbers.size());

  const size_t trailer = FindLast(file, "trailer");
  if (trailer != std::string_view::npos) TrailerText = TrailerTextAt(file, trailer);

  Log += std::to_string(Count) + " \"obj\" tokens in the file\r\n";
}

std::string TrailerTextAt(std::string_view file, size_t keyword) {
  const size_t open = file.find("<<", keyword);
  if (open == std::string_view::npos) return {};
  const std::string_view window = file.substr(open, kTrailerWindow);
  const size_t close = window.find(">>");
  return close == std::string_view::npos ? std::string() : std::string(window.substr(0, close + 2));
}

int32_t TPDFRawAnalyser::Number(int32_t index) const {
  return index >= 0 && index < Count ? Numbers[static_cast<size_t>(index)] : 0;
}

int32_t TPDFRawAnalyser::Generation(int32_t index) const {
  return index >= 0 && index < Count ? Generations[static_cast<size_t>(index)] : 0;
}

int64_t TPDFRawAnalyser::Offset(int32_t index) const {
  return index >= 0 && index < Count ? Offsets[static_cast<size_t>(index)] : 0;
}

void TEmbeddedFileEnds::Pair() {
  paired_ = true;
  std::vector<bool> closes;
  for (size_t at = file_.find("stream"); at != std::string_view::npos; at = file_.find("stream", at + 6)) {
    if (at >= 3 && file_.substr(at - 3, 3) == "end") {
      keywords_.push_back({static_cast<int64_t>(at - 3), -1});
      closes.push_back(true);
    } else if (StreamKeywordAt(file_, at)) {
      keywords_.push_back({static_cast<int64_t>(at), -1});
      closes.push_back(false);
    }
  }
  // From the end: an "endstream" closes itself; a "stream" skips to behind the one it pairs with.
  const auto count = static_cast<int64_t>(keywords_.size());
  for (int64_t k = count - 1; k >= 0; --k) {
    Keyword& keyword = keywords_[static_cast<size_t>(k)];
    if (closes[static_cast<size_t>(k)]) {
      keyword.closing = k;
      continue;
    }
    const int64_t pair = k + 1 < count ? keywords_[static_cast<size_t>(k + 1)].closing : -1;
    keyword.closing = pair >= 0 && pair + 1 < count ? keywords_[static_cast<size_t>(pair + 1)].closing : -1;
  }
}

int64_t TEmbeddedFileEnds::At(int64_t dataStart) {
  if (dataStart < 0 || static_cast<uint64_t>(dataStart) >= file_.size()) return -1;
  if (!file_.substr(static_cast<size_t>(dataStart)).starts_with("%PDF-")) return -1;
  if (!paired_) Pair();
  const auto first = std::lower_bound(keywords_.begin(), keywords_.end(), dataStart,
                                      [](const Keyword& k, int64_t at) { return k.at < at; });
  if (first == keywords_.end() || first->closing < 0) return -1;
  return keywords_[static_cast<size_t>(first->closing)].at;
}

}  // namespace pdf
