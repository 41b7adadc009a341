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
// A number counts only as a whole token: "15 0 obj" holds no header of object 5. `startIsBoundary` says
// whether the text's first byte may start a token (false when the text is cut from inside a file).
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
  };
  std::vector<Header> headers;                 // in file order
  std::unordered_map<int32_t, Copy> lastCopy;  // per number, the whole copy standing last in the file
                                               // (the last copy when none is whole)
  std::vector<size_t> objectStreams;           // headers of streams typed as object streams
  std::vector<int64_t> xrefStreams;            // header offsets of cross-reference streams, in file order
  int32_t highest = 0;
  bool objectStreamsRead = false;
};

}  // namespace pdf::detail
