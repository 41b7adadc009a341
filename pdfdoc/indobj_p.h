// Byte-level helpers of indirect-object loading and cross-reference reading: reading an object header and
// searching the file bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

// "number generation obj" read from a position: each number is the run of digits and points after
// skipping every other byte; the keyword follows white space and may be glued to its value ("obj<<").
struct ObjectHeader {
  std::string_view numberText;
  std::optional<int32_t> number;  // set when the run is a plain decimal that fits
  std::optional<int32_t> generation;
  bool isObj = false;
  int64_t end = 0;  // after the keyword and the white space behind it
};
ObjectHeader ReadObjectHeader(std::string_view text, int64_t pos, FileScanIndex* index);

// The object headers of a file as the raw analyser finds them.
struct RawHeaderIndex {
  struct Copy {
    int64_t offset = 0;
    int64_t span = 0;  // up to the next header, or to the end of the file
    int32_t generation = 0;
  };
  std::unordered_map<int32_t, Copy> lastCopy;  // per number, the copy standing last in the file
  int32_t highest = 0;
};

}  // namespace pdf::detail
