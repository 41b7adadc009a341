// Byte-level helpers of indirect-object loading and cross-reference reading: reading an object header and
// searching the file bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pdf::detail {

inline bool IsHeaderWhite(char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
// The bytes [start, start + count) of `text`, cut to what exists.
inline std::string_view Slice(std::string_view text, int64_t start, int64_t count) {
  const auto size = static_cast<int64_t>(text.size());
  start = std::clamp<int64_t>(start, 0, size);
  count = std::clamp<int64_t>(count, 0, size - start);
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(count));
}

inline bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }
inline bool IsDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}
// A token standing next to this byte is whole on that side.
inline bool IsTokenBoundary(char c) { return IsHeaderWhite(c) || IsDelimiter(c); }
// Past white space and comments from `p`: what stands between a header's generation and its "obj".
inline size_t SkipWhiteAndComments(std::string_view text, size_t p) {
  while (p < text.size()) {
    if (IsHeaderWhite(text[p])) {
      ++p;
    } else if (text[p] == '%') {
      while (p < text.size() && text[p] != '\n' && text[p] != '\r') ++p;
    } else {
      break;
    }
  }
  return p;
}
// Where the parts of a header "number generation obj" stand.
struct HeaderTokens {
  size_t numberAt;      // the number's first digit
  size_t numberEnd;
  size_t generationAt;  // the generation's first digit
  size_t generationEnd;
  size_t objAt;         // the "o" of "obj"
};
// The one reading of a header starting at `at` (its first digit, or the "+" before it), asked by every
// reader of the raw bytes: either number may carry a "+", white space separates the numbers, white space
// and comments stand between the generation and "obj", and "obj" ends at a token boundary. Whether a
// boundary stands before `at` is the caller's to judge.
inline std::optional<HeaderTokens> HeaderTokensAt(std::string_view text, size_t at) {
  auto isDigit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  size_t p = at;
  auto digits = [&](size_t& from, size_t& end) {
    if (p < text.size() && text[p] == '+') ++p;
    from = p;
    while (isDigit(p)) ++p;
    end = p;
    return end > from;
  };
  HeaderTokens tokens{};
  if (!digits(tokens.numberAt, tokens.numberEnd) || p >= text.size() || !IsHeaderWhite(text[p])) return std::nullopt;
  while (p < text.size() && IsHeaderWhite(text[p])) ++p;
  if (!digits(tokens.generationAt, tokens.generationEnd)) return std::nullopt;
  if (p >= text.size() || !(IsHeaderWhite(text[p]) || text[p] == '%')) return std::nullopt;
  p = SkipWhiteAndComments(text, p);
  if (!text.substr(p).starts_with("obj")) return std::nullopt;
  if (p + 3 < text.size() && !IsTokenBoundary(text[p + 3])) return std::nullopt;
  tokens.objAt = p;
  return tokens;
}
// NUL, TAB, FF and blank: the padding allowed around "stream" and "endstream".
inline bool IsPadding(char c) { return c == 0 || c == '\t' || c == '\f' || c == ' '; }

// Searches over one document's file bytes. Damaged files can make every object search the same long
// stretch (an offset into a run without digits, a dictionary with no "endobj" after it); remembering the
// stretches already searched makes each cost once, with the same results as a plain forward search.
class FileScanIndex {
 public:
  explicit FileScanIndex(std::string_view data) : data_(data) {}

  // First position at or after `pos` holding a digit or ".", or the data's size.
  int64_t NextNumberStart(int64_t pos);
  // First occurrence of `keyword` starting at or after `from`, or -1.
  int64_t Find(std::string_view keyword, int64_t from);

 private:
  // [start, end) stretches known to hold no match; `end` is the next match, or the data's size.
  using Stretches = std::map<int64_t, int64_t>;
  // `scan(pos, limit)` gives the first match in [pos, limit), or `limit`.
  template <class Scan>
  int64_t Next(Stretches& known, int64_t pos, Scan scan);

  std::string_view data_;
  Stretches numberFree_;
  std::map<std::string, Stretches, std::less<>> keywordFree_;
};

// First occurrence of `keyword` at or after `from` in `text`, or -1; through `index` when it covers `text`.
int64_t FindKeyword(std::string_view text, std::string_view keyword, int64_t from, FileScanIndex* index);

// The header "number generation obj" whose number is the first run of digits and points at or after a
// position, read as HeaderTokensAt reads it. A number counts only as a whole token: "15 0 obj" holds no
// header of object 5. `startIsBoundary` says whether the text's first byte may start a token (false when
// the text is cut from inside a file).
struct ObjectHeader {
  std::string_view numberText;
  std::optional<int32_t> number;  // set when the run is a whole token and a plain decimal that fits
  std::optional<int32_t> generation;
  bool isObj = false;
  int64_t end = 0;  // after the keyword and the white space behind it
};
ObjectHeader ReadObjectHeader(std::string_view text, int64_t pos, FileScanIndex* index,
                              bool startIsBoundary = true);

// The object headers of a file as the raw analyser finds them, less those standing inside the data of a
// stream (an uncompressed file embedded in another holds headers of its own) and those whose number no
// file may use; with the objects of the file's object streams, each ranked by where its stream stands.
struct RawHeaderIndex {
  struct Header {
    int32_t number = 0;
    int32_t generation = 0;
    int64_t offset = 0;
    int64_t span = 0;  // up to the next header kept, or to the end of the file
    bool whole = false;  // read to its "endobj" without meeting another header
  };
  struct Copy {
    int64_t offset = 0;  // of the header; for an object inside an object stream, that stream's header
    int64_t span = 0;
    int32_t generation = 0;
    bool compressed = false;
    int32_t streamNumber = 0;
    int32_t streamIndex = 0;
    bool whole = true;
    bool held = false;  // whether the number has a copy at all
  };
  // Per number, one copy. Numbers in a file are mostly dense, so they index blocks of copies; one far
  // beyond those held goes to a map rather than growing the blocks to it. A copy never moves once made:
  // callers keep pointers across later additions.
  class CopyTable {
   public:
    const Copy* Find(int32_t number) const {
      if (number >= 0 && static_cast<size_t>(number) < DenseSize()) {
        const Copy& copy = blocks_[static_cast<size_t>(number) / kBlock][static_cast<size_t>(number) % kBlock];
        if (copy.held) return &copy;
      }
      if (sparse_.empty()) return nullptr;
      const auto it = sparse_.find(number);
      return it == sparse_.end() ? nullptr : &it->second;
    }
    const Copy& At(int32_t number) const { return *Find(number); }
    // The copy of `number`, made empty (held set) when there was none; second tells whether it was made.
    std::pair<Copy*, bool> Slot(int32_t number) {
      if (!sparse_.empty()) {
        const auto it = sparse_.find(number);
        if (it != sparse_.end()) return {&it->second, false};
      }
      const auto n = static_cast<size_t>(number);
      Copy* copy = nullptr;
      if (number >= 0 && (n < DenseSize() || n < 4 * count_ + 4096)) {
        while (n >= DenseSize()) blocks_.push_back(std::make_unique<Copy[]>(kBlock));
        copy = &blocks_[n / kBlock][n % kBlock];
      } else {
        copy = &sparse_[number];
      }
      if (copy->held) return {copy, false};
      copy->held = true;
      ++count_;
      return {copy, true};
    }
    // Visits the numbers held, in no set order.
    template <typename F>
    void ForEach(F&& visit) const {
      for (size_t n = 0; n < DenseSize(); ++n) {
        const Copy& copy = blocks_[n / kBlock][n % kBlock];
        if (copy.held) visit(static_cast<int32_t>(n), copy);
      }
      for (const auto& [number, copy] : sparse_) visit(number, copy);
    }

   private:
    static constexpr size_t kBlock = 1024;
    size_t DenseSize() const { return blocks_.size() * kBlock; }
    std::vector<std::unique_ptr<Copy[]>> blocks_;
    std::unordered_map<int32_t, Copy> sparse_;
    size_t count_ = 0;
  };
  std::vector<Header> headers;  // in file order
  CopyTable lastCopy;           // per number, the whole copy standing last in the file
                                // (the last copy when none is whole)
  std::vector<size_t> objectStreams;           // headers of streams typed as object streams
  std::vector<int64_t> xrefStreams;            // header offsets of cross-reference streams, in file order
  int32_t highest = 0;
  bool objectStreamsRead = false;
};

}  // namespace pdf::detail
