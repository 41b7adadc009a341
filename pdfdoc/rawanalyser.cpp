#include "pdfdoc/rawanalyser.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "pdfdoc/bytescan.h"
#include "pdfdoc/indobj_p.h"
#include "pdfdoc/xrefreader.h"

namespace pdf {

namespace {

// An object header must end within this many bytes before the end of "obj" (inclusive).
constexpr int64_t kHeaderWindow = 50;
// The trailer text is taken from at most this many bytes after its "<<".
constexpr size_t kTrailerWindow = 2048;
// A string is first closed by a scan of at most this many bytes: longer ones are rare enough that a table
// of the whole file's parentheses serves them.
constexpr int64_t kStringScanReach = 64 * 1024;
// Names are at most this long (the limit readers keep to); looking further back finds no "/" of one.
constexpr int64_t kMaxNameLength = 127;

bool IsDelimiter(char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != '\0'; }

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
  if (at == 0 || !file.substr(at).starts_with("stream")) return false;
  if (!(IsWhite(static_cast<unsigned char>(file[at - 1])) || file[at - 1] == '>')) return false;
  size_t p = at + 6;
  while (p < file.size() && (file[p] == ' ' || file[p] == '\t' || file[p] == '\f' || file[p] == '\0')) ++p;
  return p < file.size() && (file[p] == '\r' || file[p] == '\n');
}

struct Header {
  int32_t number;
  int32_t generation;
  int64_t offset;
};

// Finds the header whose "obj" has its "o" at p: steps back to where its number starts and reads it from
// there through detail::HeaderTokensAt. The header must lie inside the window of kHeaderWindow bytes that
// ends with "obj", and be preceded by white space inside it.
bool HeaderBefore(std::string_view file, int64_t p, Header& out) {
  const int64_t size = static_cast<int64_t>(file.size());
  if (p + 3 > size || file.compare(static_cast<size_t>(p), 3, "obj") != 0) return false;
  const int64_t first = p + 3 - kHeaderWindow < 0 ? 0 : p + 3 - kHeaderWindow;
  auto at = [&](int64_t i) { return static_cast<unsigned char>(file[static_cast<size_t>(i)]); };

  int64_t j = p - 1;
  // Back over white space and over the comments that end at the line ends it holds.
  for (bool lineEnd = true; lineEnd;) {
    lineEnd = false;
    while (j >= first && IsWhite(at(j))) {
      lineEnd = lineEnd || at(j) == '\n' || at(j) == '\r';
      --j;
    }
    if (!lineEnd || j < first) break;
    int64_t lineStart = j;
    while (lineStart > first && at(lineStart - 1) != '\n' && at(lineStart - 1) != '\r') --lineStart;
    const void* comment = std::memchr(file.data() + lineStart, '%', static_cast<size_t>(j + 1 - lineStart));
    if (comment == nullptr) break;
    j = static_cast<const char*>(comment) - file.data() - 1;
  }
  // Steps back over a digit run, a "+" signing it and the white space before; false when a part is missing.
  // A digit run counts only with white space in front of it inside the window.
  auto signedDigitsThenWhite = [&]() {
    if (j < first || !IsDigit(at(j))) return false;
    while (j >= first && IsDigit(at(j))) --j;
    if (j >= first && at(j) == '+') --j;
    if (j < first || !IsWhite(at(j))) return false;
    while (j >= first && IsWhite(at(j))) --j;
    return true;
  };
  if (!signedDigitsThenWhite()) return false;
  const int64_t generationWhite = j;
  if (!signedDigitsThenWhite()) return false;
  // The number starts after the white space that ends the run before it; `j` passed all of it.
  int64_t start = j + 1;
  while (start <= generationWhite && IsWhite(at(start))) ++start;
  const auto tokens = detail::HeaderTokensAt(file, static_cast<size_t>(start));
  if (!tokens || tokens->objAt != static_cast<size_t>(p)) return false;
  out.number = DigitsValue(file.substr(tokens->numberAt, tokens->numberEnd - tokens->numberAt));
  out.generation = DigitsValue(file.substr(tokens->generationAt, tokens->generationEnd - tokens->generationAt));
  out.offset = start;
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
  if (trailer != std::string_view::npos) TrailerText = TrailerTextAt(file, trailer, true);

  Log += std::to_string(Count) + " \"obj\" tokens in the file\r\n";
}

std::string TrailerTextAt(std::string_view file, size_t keyword, bool anywhereAfter) {
  // Among many trailers the dictionary follows its keyword: a "<<" far behind it is another object's.
  const size_t reach = anywhereAfter ? file.size() : std::min(file.size(), keyword + kTrailerWindow);
  const size_t open = keyword < file.size() ? file.substr(0, reach).find("<<", keyword) : std::string_view::npos;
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

namespace {

// The offset of the header another object's "endobj" ending at `p` is followed by; -1 when none.
int64_t HeaderAfter(std::string_view file, int64_t p) {
  const int64_t size = static_cast<int64_t>(file.size());
  if (p >= size || !IsWhite(static_cast<unsigned char>(file[static_cast<size_t>(p)]))) return -1;
  const int64_t limit = std::min(size, p + kHeaderWindow);
  while (p < limit && IsWhite(static_cast<unsigned char>(file[static_cast<size_t>(p)]))) ++p;
  return p < limit && HeaderStartsAt(file, p) ? p : -1;
}

// The object number whose digits start at `at`; -1 when it does not fit.
int32_t NumberAt(std::string_view file, int64_t at) {
  size_t end = static_cast<size_t>(at);
  while (end < file.size() && IsDigit(static_cast<unsigned char>(file[end]))) ++end;
  return DigitsValue(file.substr(static_cast<size_t>(at), end - static_cast<size_t>(at)));
}

// Every raw header of the file, as the analyser finds them.
template <class Visit>
void ForEachHeader(std::string_view file, Visit visit) {
  for (size_t j = 0; (j = file.find('j', j)) != std::string_view::npos; ++j) {
    TRawHeader header;
    if (j >= 2 && RawHeaderAt(file, static_cast<int64_t>(j - 2), header)) visit(header);
  }
}

// Every reference "number generation R" of the file: its number and where its "R" stands.
template <class Visit>
void ForEachReference(std::string_view file, Visit visit) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(file[i]); };
  for (size_t r = 0; (r = file.find('R', r)) != std::string_view::npos; ++r) {
    if (r + 1 < file.size() && !IsWhite(at(r + 1)) && !IsDelimiter(file[r + 1])) continue;
    size_t q = r;
    auto digitsBefore = [&]() {
      if (q == 0 || !IsWhite(at(q - 1))) return false;
      while (q > 0 && IsWhite(at(q - 1))) --q;
      const size_t end = q;
      while (q > 0 && IsDigit(at(q - 1)) && end - q < 10) --q;
      return q < end;
    };
    if (!digitsBefore() || !digitsBefore()) continue;
    if (q > 0 && !IsWhite(at(q - 1)) && !IsDelimiter(file[q - 1])) continue;
    const int32_t number = NumberAt(file, static_cast<int64_t>(q));
    if (number >= 0) visit(number, static_cast<int64_t>(r));
  }
}

// Every in-use entry of the file's cross-reference sections: its number, the offset it gives and where its
// section stands. Each table ("xref") and each cross-reference stream (an object whose dictionary holds
// /XRef) is read where it stands, not only along the chain from "startxref", which damage may have broken.
template <class Visit>
void ForEachListing(std::string_view file, Visit visit) {
  TPDFXRefReader reader(file);
  int64_t section = -1;
  reader.OnSection = [&](int64_t offset) {
    if (offset >= 0) section = offset;
  };
  reader.OnEntry = [&](int32_t number, int32_t, int64_t offset, char kind) {
    if (kind == 'n' && section >= 0) visit(number, offset, section);
  };
  auto read = [&](int64_t at, auto how) {
    section = at;
    try {
      how();
    } catch (...) {
      // A section that cannot be read lists nothing.
    }
  };
  auto wordEnds = [&](size_t after) {
    return after >= file.size() || IsWhite(static_cast<unsigned char>(file[after])) || IsDelimiter(file[after]);
  };
  // A table's lines are read here, up to the first that is no entry: no trailer is looked for, so each
  // byte is read by one table at most.
  constexpr std::string_view kXref = "xref";
  for (size_t at = 0; (at = file.find(kXref, at)) != std::string_view::npos; at += kXref.size()) {
    if ((at > 0 && !IsWhite(static_cast<unsigned char>(file[at - 1]))) || !wordEnds(at + kXref.size())) continue;
    size_t p = at + kXref.size();
    auto number = [&](int64_t& value) {
      while (p < file.size() && IsWhite(static_cast<unsigned char>(file[p]))) ++p;
      const size_t start = p;
      while (p < file.size() && IsDigit(static_cast<unsigned char>(file[p])) && p - start < 10) ++p;
      if (p == start) return false;
      value = NumberAt(file, static_cast<int64_t>(start));
      return value >= 0;
    };
    for (int64_t first = 0, count = 0; number(first) && number(count);) {
      for (int64_t k = 0; k < count; ++k) {
        int64_t offset = 0, generation = 0;
        if (!number(offset) || !number(generation)) break;
        while (p < file.size() && file[p] == ' ') ++p;
        if (p >= file.size() || (file[p] != 'n' && file[p] != 'f')) break;
        if (file[p++] == 'n' && first + k <= INT32_MAX) visit(static_cast<int32_t>(first + k), offset, static_cast<int64_t>(at));
      }
    }
  }
  // The header of a stream's object stands before its /XRef; each look back stops at the previous /XRef,
  // so that the looks together read the file once.
  constexpr std::string_view kXRefName = "/XRef";
  size_t looked = 0;
  for (size_t at = 0; (at = file.find(kXRefName, at)) != std::string_view::npos; at += kXRefName.size()) {
    if (!wordEnds(at + kXRefName.size())) continue;
    const size_t from = std::max(looked, at - std::min<size_t>(at, kTrailerWindow));
    looked = at;
    const size_t obj = FindLast(file.substr(from, at - from), "obj");
    TRawHeader header;
    if (obj == std::string_view::npos || !RawHeaderAt(file, static_cast<int64_t>(from + obj), header)) continue;
    read(header.offset, [&] { reader.ReadXRefStream(static_cast<int64_t>(from + obj + 3)); });
  }
}

// Where the parentheses from the "(" at `open` balance, read by a scan to the end when need be; -1 when
// they never do.
int64_t BalanceByScan(std::string_view file, int64_t open) {
  int64_t depth = 0;
  for (auto p = static_cast<size_t>(open); (p = detail::FirstOfBytes<'(', ')', '\\'>(file, p)) < file.size();) {
    const char c = file[p];
    if (c == '\\') {
      p += 2;
    } else {
      depth += c == '(' ? 1 : -1;
      if (depth == 0) return static_cast<int64_t>(p);
      ++p;
    }
  }
  return -1;
}

bool KeywordAt(std::string_view file, int64_t at, std::string_view keyword) {
  return file.substr(static_cast<size_t>(at)).starts_with(keyword) && !InName(file, at);
}

}  // namespace

bool HeaderStartsAt(std::string_view file, int64_t at) {
  if (at < 0 || static_cast<uint64_t>(at) >= file.size()) return false;
  const auto tokens = detail::HeaderTokensAt(file, static_cast<size_t>(at));
  TRawHeader header;
  return tokens && RawHeaderAt(file, static_cast<int64_t>(tokens->objAt), header) && header.offset == at;
}

bool InName(std::string_view file, int64_t at) {
  for (int64_t q = at - 1; q >= 0 && q >= at - kMaxNameLength; --q) {
    const char c = file[static_cast<size_t>(q)];
    if (c == '/') return true;
    if (IsWhite(static_cast<unsigned char>(c)) || IsDelimiter(c)) return false;
  }
  return false;
}

int64_t TLiteralStrings::Close(int64_t open, int64_t& objectEnd) {
  const int64_t close = Balance(open);
  if (close < 0 || (objectEnd >= 0 && close < objectEnd) || !SpansObjectEnd(open, close)) return close;
  if (SwallowsOnlyCopy(open, close)) return -1;
  objectEnd = ObjectEndAfter(close + 1);
  return objectEnd < 0 ? -1 : close;
}

int64_t TLiteralStrings::Balance(int64_t open) {
  if (open < 0 || open >= size_ || file_[static_cast<size_t>(open)] != '(') return -1;
  if (!paired_) {
    const int64_t limit = std::min(size_, open + kStringScanReach);
    const std::string_view window = file_.substr(0, static_cast<size_t>(limit));
    int64_t depth = 0;
    for (auto p = static_cast<size_t>(open); (p = detail::FirstOfBytes<'(', ')', '\\'>(window, p)) < window.size();) {
      const char c = window[p];
      if (c == '\\') {
        p += 2;
      } else if (c == '(') {
        ++depth;
        ++p;
      } else {
        if (--depth == 0) return static_cast<int64_t>(p);
        ++p;
      }
    }
    if (limit == size_) return -1;
    MakePairs();
  }
  if (tooLarge_) return BalanceByScan(file_, open);
  const auto it = std::lower_bound(opens_.begin(), opens_.end(), static_cast<uint64_t>(open),
                                   [](uint32_t at, uint64_t pos) { return at < pos; });
  if (it != opens_.end() && *it == open) {
    const uint32_t close = closes_[static_cast<size_t>(it - opens_.begin())];
    return close == kNoClose ? -1 : static_cast<int64_t>(close);
  }
  const auto escaped = std::lower_bound(escapedOpens_.begin(), escapedOpens_.end(), std::pair<int64_t, int64_t>{open, INT64_MIN});
  return escaped != escapedOpens_.end() && escaped->first == open ? escaped->second : -1;
}

void TLiteralStrings::MakePairs() {
  paired_ = true;
  if (size_ >= static_cast<int64_t>(kNoClose)) {
    tooLarge_ = true;
    return;
  }
  // Every byte is read as inside a string: from a "(" on, this is how a string from it reads, and each
  // ")" pairs with the innermost "(" still open. A "(" a backslash escapes, met outside any string, opens
  // a string all the same; it closes with the innermost "(" open around it, or, with none, at the next ")"
  // that pairs with nothing.
  // The "(" still open form a stack kept inside closes_: an open entry holds the index of the one open
  // around it, until its ")" replaces that.
  const size_t n = file_.size();
  const auto count = static_cast<size_t>(CountByte(file_, '('));
  opens_.reserve(count);
  closes_.reserve(count);
  uint32_t top = kNoClose;          // index into opens_ of the innermost "(" open
  std::vector<int64_t> enclosing;   // per escaped "(": the index into opens_ open around it, -1 for none
  std::vector<size_t> waiting;      // escaped "(" with none open around them, not closed yet
  for (size_t p = detail::FirstOfBytes<'(', ')', '\\'>(file_, 0); p < n; p = detail::FirstOfBytes<'(', ')', '\\'>(file_, p)) {
    const char c = file_[p];
    if (c == '\\') {
      if (p + 1 < n && file_[p + 1] == '(') {
        escapedOpens_.emplace_back(static_cast<int64_t>(p + 1), -1);
        enclosing.push_back(top == kNoClose ? -1 : static_cast<int64_t>(top));
        if (top == kNoClose) waiting.push_back(escapedOpens_.size() - 1);
      }
      p += 2;
    } else if (c == '(') {
      closes_.push_back(top);
      top = static_cast<uint32_t>(opens_.size());
      opens_.push_back(static_cast<uint32_t>(p));
      ++p;
    } else {
      if (top != kNoClose) {
        const uint32_t outer = closes_[top];
        closes_[top] = static_cast<uint32_t>(p);
        top = outer;
      } else {
        for (const size_t w : waiting) escapedOpens_[w].second = static_cast<int64_t>(p);
        waiting.clear();
      }
      ++p;
    }
  }
  // Those still open never close.
  while (top != kNoClose) {
    const uint32_t outer = closes_[top];
    closes_[top] = kNoClose;
    top = outer;
  }
  for (size_t k = 0; k < escapedOpens_.size(); ++k) {
    if (enclosing[k] < 0) continue;
    const uint32_t close = closes_[static_cast<size_t>(enclosing[k])];
    escapedOpens_[k].second = close == kNoClose ? -1 : static_cast<int64_t>(close);
  }
}

bool TLiteralStrings::SpansObjectEnd(int64_t open, int64_t close) {
  constexpr std::string_view kEndobj = "endobj";
  if (close - open <= kStringScanReach) {
    const char* const base = file_.data();
    const char* from = base + open + 1;
    const char* const to = base + close;
    while (from < to) {
      const void* hit = memmem(from, static_cast<size_t>(to - from), kEndobj.data(), kEndobj.size());
      if (!hit) return false;
      const auto at = static_cast<int64_t>(static_cast<const char*>(hit) - base);
      if (HeaderAfter(file_, at + 6) >= 0) return true;
      from = base + at + 1;
    }
    return false;
  }
  ListObjectEnds();
  const auto it = std::upper_bound(objectEnds_.begin(), objectEnds_.end(), open);
  return it != objectEnds_.end() && *it < close;
}

void TLiteralStrings::ListObjectEnds() {
  if (endsListed_) return;
  endsListed_ = true;
  constexpr std::string_view kEndobj = "endobj";
  std::vector<int64_t> headers;  // the header after each end
  for (size_t at = 0; (at = file_.find(kEndobj, at)) != std::string_view::npos; at += kEndobj.size()) {
    const int64_t header = HeaderAfter(file_, static_cast<int64_t>(at + kEndobj.size()));
    if (header < 0) continue;
    objectEnds_.push_back(static_cast<int64_t>(at));
    headers.push_back(header);
  }
  // Their numbers, and per number: how many headers the file holds (two meaning two or more), and the
  // first and last reference naming it.
  std::vector<int32_t> numbers(headers.size());
  for (size_t k = 0; k < headers.size(); ++k) numbers[k] = NumberAt(file_, headers[k]);
  std::vector<int32_t> distinct = numbers;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  auto slot = [&](int32_t number) -> int64_t {
    const auto it = std::lower_bound(distinct.begin(), distinct.end(), number);
    return it != distinct.end() && *it == number ? it - distinct.begin() : -1;
  };
  std::vector<uint8_t> copies(distinct.size(), 0);
  ForEachHeader(file_, [&](const TRawHeader& h) {
    if (const int64_t k = slot(h.number); k >= 0 && copies[static_cast<size_t>(k)] < 2) ++copies[static_cast<size_t>(k)];
  });
  std::vector<int64_t> firstRef(distinct.size(), INT64_MAX), lastRef(distinct.size(), -1);
  ForEachReference(file_, [&](int32_t number, int64_t at) {
    if (const int64_t k = slot(number); k >= 0) {
      firstRef[static_cast<size_t>(k)] = std::min(firstRef[static_cast<size_t>(k)], at);
      lastRef[static_cast<size_t>(k)] = std::max(lastRef[static_cast<size_t>(k)], at);
    }
  });
  // Per header, the first and last place of a cross-reference section listing it: an entry giving the
  // header's own offset and number.
  std::vector<int64_t> firstList(headers.size(), INT64_MAX), lastList(headers.size(), -1);
  bool listed = false;
  ForEachListing(file_, [&](int32_t number, int64_t offset, int64_t section) {
    const auto it = std::lower_bound(headers.begin(), headers.end(), offset);
    if (it == headers.end() || *it != offset) return;
    const auto k = static_cast<size_t>(it - headers.begin());
    if (numbers[k] != number) return;
    firstList[k] = std::min(firstList[k], section);
    lastList[k] = std::max(lastList[k], section);
    listed = true;
  });
  vitalBefore_.assign(headers.size() + 1, 0);
  for (size_t k = 0; k < headers.size(); ++k) {
    const auto s = static_cast<size_t>(slot(numbers[k]));
    const bool only = numbers[k] >= 0 && copies[s] == 1;
    // Its own object runs to the next end; a reference outside it is another object's.
    const int64_t ownEnd = k + 1 < objectEnds_.size() ? objectEnds_[k + 1] : size_;
    const bool named = firstRef[s] < headers[k] || lastRef[s] >= ownEnd;
    vitalBefore_[k + 1] = vitalBefore_[k] + (only && named ? 1 : 0);
    if (!only) {
      firstList[k] = INT64_MAX;
      lastList[k] = -1;
    }
  }
  if (!listed) return;
  // Range trees over the headers: the first and the last section listing any only copy in a range.
  const size_t n = headers.size();
  firstListed_.assign(2 * n, INT64_MAX);
  lastListed_.assign(2 * n, -1);
  std::copy(firstList.begin(), firstList.end(), firstListed_.begin() + static_cast<std::ptrdiff_t>(n));
  std::copy(lastList.begin(), lastList.end(), lastListed_.begin() + static_cast<std::ptrdiff_t>(n));
  for (size_t i = n - 1; i >= 1; --i) {
    firstListed_[i] = std::min(firstListed_[2 * i], firstListed_[2 * i + 1]);
    lastListed_[i] = std::max(lastListed_[2 * i], lastListed_[2 * i + 1]);
  }
}

bool TLiteralStrings::ListedOutside(size_t from, size_t to, int64_t open, int64_t close) const {
  if (firstListed_.empty()) return false;
  int64_t first = INT64_MAX, last = -1;
  const size_t n = firstListed_.size() / 2;
  for (size_t l = from + n, r = to + n; l < r; l /= 2, r /= 2) {
    if (l & 1) {
      first = std::min(first, firstListed_[l]);
      last = std::max(last, lastListed_[l++]);
    }
    if (r & 1) {
      --r;
      first = std::min(first, firstListed_[r]);
      last = std::max(last, lastListed_[r]);
    }
  }
  return first < open || last > close;
}

bool TLiteralStrings::SwallowsOnlyCopy(int64_t open, int64_t close) {
  ListObjectEnds();
  const auto from = std::upper_bound(objectEnds_.begin(), objectEnds_.end(), open) - objectEnds_.begin();
  // The swallowed object must end inside the string too, as an object does (another header after its
  // "endobj"): a quoted object closed by the string's own ")" is text.
  const auto to = std::lower_bound(objectEnds_.begin(), objectEnds_.end(), close) - objectEnds_.begin() - 1;
  if (from >= to) return false;
  return vitalBefore_[static_cast<size_t>(to)] > vitalBefore_[static_cast<size_t>(from)] ||
         ListedOutside(static_cast<size_t>(from), static_cast<size_t>(to), open, close);
}

int64_t TLiteralStrings::ObjectEndAfter(int64_t from) {
  EndReading& last = reading_;
  // The last reading reached position p in the same state (outside strings and comments, strings read).
  auto read = [&](int64_t p) {
    if (last.from < 0 || p < last.from || p > last.end || (last.stringsOff >= 0 && p > last.stringsOff)) return false;
    const auto after = last.skipped.upper_bound(p);
    if (after == last.skipped.begin()) return true;
    const auto& [open, close] = *std::prev(after);
    return p == open || p > close;
  };
  EndReading now;
  now.from = from;
  bool strings = true;
  int64_t p = from;
  auto finish = [&](int64_t end, int64_t value) {
    now.end = end;
    now.result = value;
    last = std::move(now);
    return value;
  };
  while (p < size_) {
    if (strings && read(p)) {
      // The rest reads as before.
      last.from = from;
      last.skipped.merge(now.skipped);
      return last.result;
    }
    // Bytes that need no look, read no further than where the last reading began.
    const int64_t bound = strings && last.from > p ? last.from : size_;
    const int64_t q = static_cast<int64_t>(
        detail::FirstOfBytes<'(', '%', 'e', 's', 'o'>(file_.substr(0, static_cast<size_t>(bound)), static_cast<size_t>(p)));
    if (q >= bound) {
      p = bound;
      continue;
    }
    p = q;
    switch (file_[static_cast<size_t>(p)]) {
      case '(': {
        const int64_t close = strings ? Balance(p) : -1;
        if (close >= 0) {
          now.skipped.emplace(p, close);
          p = close + 1;
        } else {
          if (strings) now.stringsOff = p;
          strings = false;
          ++p;
        }
        break;
      }
      case '%': {
        const size_t end = file_.find_first_of("\r\n", static_cast<size_t>(p));
        const int64_t lineEnd = end == std::string_view::npos ? size_ : static_cast<int64_t>(end);
        now.skipped.emplace(p, lineEnd - 1);
        p = lineEnd;
        break;
      }
      case 'e':
        if (KeywordAt(file_, p, "endobj")) return finish(p, p);
        if (KeywordAt(file_, p, "endstream")) return finish(p, -1);
        ++p;
        break;
      case 's':
        if (StreamKeywordAt(file_, static_cast<size_t>(p))) return finish(p, p);
        ++p;
        break;
      default: {
        TRawHeader header;
        if (RawHeaderAt(file_, p, header)) return finish(p, -1);
        ++p;
      }
    }
  }
  return finish(size_, -1);
}

}  // namespace pdf
