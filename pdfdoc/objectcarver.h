// Lexical reading of raw object text, shared by the loader's table reading and its locator: header and
// stream keywords, numbers, and the carver that finds where an object ends without parsing it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "pdfdoc/indobj_p.h"
#include "pdfdoc/rawanalyser.h"
#include "pdfdoc/rawindex.h"

namespace pdf::detail {

// Object numbers a file may use; a table entry or header text above it is junk, and numbering new objects
// above it would run out of numbers.
constexpr int32_t kMaxFileNumber = 8'388'607;
constexpr std::string_view kStreamKeyword = "stream";
constexpr std::string_view kEndstreamKeyword = "endstream";
// "obj" ends a header within this many bytes of its number's first digit.
constexpr size_t kHeaderReach = 50;
// Padding and line end after a stream's data in which "endstream" must start for its Length to be right.
constexpr size_t kEndstreamReach = 50;
// Bytes around a section offset in which its keyword is looked for.
constexpr int64_t kSectionWindow = 40;
// A cross-reference stream's header stands within this many bytes before its "/XRef".
constexpr size_t kXRefTypeReach = 4096;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline size_t Find(std::string_view data, std::string_view what, size_t from, size_t to) {
  if (from >= to || to > data.size()) return std::string_view::npos;
  const size_t at = data.substr(0, to).find(what, from);
  return at;
}

// `name` (such as "/ObjStm") stands in `dict` as a whole name.
inline bool HoldsName(std::string_view dict, std::string_view name) {
  for (size_t at = dict.find(name); at != std::string_view::npos; at = dict.find(name, at + 1)) {
    const size_t end = at + name.size();
    if (end == dict.size() || IsTokenBoundary(dict[end])) return true;
  }
  return false;
}

// Position right after the "obj" of the header whose number starts at `offset`, or of the first header
// starting as a whole token after it whose "obj" lies within kHeaderReach bytes of `offset` (an offset
// on the white space or junk in front of its header); `offset` when none does.
inline size_t AfterObj(std::string_view data, int64_t offset) {
  if (offset < 0) return 0;
  const auto from = static_cast<size_t>(offset);
  const size_t reach = std::min(data.size(), from + kHeaderReach);
  // The byte after the reach is kept so that an "obj" ending there is judged by what follows it.
  const std::string_view near = data.substr(0, std::min(data.size(), reach + 1));
  for (size_t at = from; at + 3 <= reach; ++at) {
    const char c = data[at];
    if (!(IsDigit(c) || c == '+') || (at > from && !IsTokenBoundary(data[at - 1]))) continue;
    const auto tokens = HeaderTokensAt(near, at);
    if (tokens && tokens->objAt + 3 <= reach) return tokens->objAt + 3;
  }
  return from;
}

// Data start after "stream" at `streamAt`: padding, then one line end; npos without the line end.
inline size_t DataStart(std::string_view data, size_t streamAt) {
  size_t d = streamAt + kStreamKeyword.size();
  while (d < data.size() && IsPadding(data[d])) ++d;
  if (d < data.size() && data[d] == '\r') return d + 1 < data.size() && data[d + 1] == '\n' ? d + 2 : d + 1;
  if (d < data.size() && data[d] == '\n') return d + 1;
  return std::string_view::npos;
}

// Data that end at `end` are followed by "endstream" after a line end and padding.
inline bool EndstreamFollows(std::string_view data, int64_t end) {
  if (end < 0 || static_cast<uint64_t>(end) > data.size()) return false;
  size_t e = static_cast<size_t>(end);
  const size_t limit = std::min(data.size(), e + kEndstreamReach);
  while (e < limit && (IsHeaderWhite(data[e]))) ++e;
  return data.substr(e).starts_with(kEndstreamKeyword);
}

// Digits at `at` as a number (at most 18 of them); nullopt when none stand there.
inline std::optional<int64_t> DigitsAt(std::string_view data, size_t& at) {
  const size_t from = at;
  int64_t value = 0;
  while (at < data.size() && IsDigit(data[at]) && at - from < 18) value = value * 10 + (data[at++] - '0');
  if (at == from) return std::nullopt;
  return value;
}

inline void SkipWhite(std::string_view data, size_t& at) {
  while (at < data.size() && IsHeaderWhite(data[at])) ++at;
}

// Objects carved lexically: from a header to its "endobj", passing over literal strings (as
// TLiteralStrings reads them), comments, names and stream data, so that header text inside them is no
// object. An object meeting another header before its "endobj" was cut there. Every byte is looked at
// once per carve, so a pass over a file is linear.
class TObjectCarver {
 public:
  // The data length a stream's "/Length <number> 0 R" names, for data starting at the given offset.
  using LengthOf = std::function<std::optional<int64_t>(int64_t number, int64_t dataStart)>;

  struct Extent {
    int64_t end = 0;  // past "endobj"; where it was cut otherwise
    bool whole = false;
    size_t streamAt = std::string_view::npos;  // its "stream" keyword
  };

  // `index` reads the same bytes as `data`: its strings and attached files are asked, never read again.
  TObjectCarver(std::string_view data, TRawIndex& index, LengthOf lengthOf);

  // Told of each literal string, comment and stream data passed over, as [from, to).
  std::function<void(int64_t from, int64_t to)> OnPassed;
  // Told of each stream keyword met, with where the "endstream" ending its data starts (-1 when the data
  // ran into another object or the end of the file).
  std::function<void(int64_t streamAt, int64_t dataEnd)> OnStream;

  // The next header at or after `from` where an object can start (comments hide the rest of their line).
  std::optional<TRawHeader> NextHeader(int64_t from);
  // The body of an object starts at `body` (past its "obj").
  Extent Carve(int64_t body);

 private:
  // The first byte at or after `p` that Carve may act on; size_ when none. Blocks of bytes are passed
  // at once where a letter is not followed by the second letter of the keyword it could start
  // ("endobj", "stream", "obj"), since Carve steps over those bytes anyway.
  int64_t NextActive(int64_t p) const;
  // The first byte in [p, limit) that NextActive would give from `p`; `limit` when none stands there.
  int64_t FirstActive(int64_t p, int64_t limit) const;
  int64_t LineEnd(int64_t from) const;
  // The "obj" of the first raw header at or after `from`; candidateJ_ -1 when none.
  void FindCandidate(int64_t from);
  bool IsStreamKeyword(int64_t p) const;
  // Where the "endstream" ending the data of the stream whose keyword is at `streamAt` starts; for data
  // that run into another object's header, -(that header's offset) - 1.
  int64_t DataEnd(int64_t body, int64_t streamAt, int64_t d);

  std::string_view data_;
  int64_t size_;
  FileScanIndex& scan_;
  TEmbeddedFileEnds& embedded_;
  TLiteralStrings& strings_;
  LengthOf lengthOf_;
  std::array<bool, 256> special_{};
  TRawHeader candidate_{0, 0, -1};
  int64_t candidateJ_ = -1;
  int64_t candidateFrom_ = INT64_MAX;
  // Bytes read a block at a time need this many bytes from the block's start to the end of the data.
  static constexpr int64_t kBlockReach = 17;
  // Runs of bytes NextActive passed, at least kKeptRun long (shorter ones cost little to read again, and
  // would cost memory): for each start, the byte it gave.
  static constexpr int64_t kKeptRun = 4096;
  mutable std::map<int64_t, int64_t> passed_;
};

}  // namespace pdf::detail
