// Rebuilds cross-reference information from the raw bytes of a file whose table is unusable:
// every "N G obj" header gives one object, the last "trailer" keyword gives the trailer text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {

class TPDFRawAnalyser {
 public:
  // Text log of the last analyses (counts and one line per object, CR LF line ends).
  std::string Log;
  // The three arrays run in parallel with Count entries, in file order; a number may repeat
  // (incremental updates, header-like text inside stream data).
  int32_t Count = 0;
  std::vector<int32_t> Numbers;
  std::vector<int32_t> Generations;
  std::vector<int64_t> Offsets;  // offset of the first digit of the object number
  // "<<" up to and including the first ">>" after the last "trailer"; empty when none.
  std::string TrailerText;

  // Scans the whole file (from its first byte) and fills the fields; Log is appended to.
  void Analyse(std::string_view file);

  // 0 when the index is negative or not below Count.
  int32_t Number(int32_t index) const;
  int32_t Generation(int32_t index) const;
  int64_t Offset(int32_t index) const;
};

// The last occurrence of `what` starting at or before `from` in `text`, as text.rfind(what, from) gives
// it, found through memrchr on its first byte rather than a comparison at every position.
size_t FindLast(std::string_view text, std::string_view what, size_t from = std::string_view::npos);

// The trailer dictionary's text after the "trailer" keyword at `keyword`: "<<" up to and including the
// first ">>" within a bounded window after it; empty when there is none.
std::string TrailerTextAt(std::string_view file, size_t keyword);

// The header "number generation obj" whose keyword starts at `objAt`, read as the analyser reads one:
// white space in front of each number, and after the keyword white space, a delimiter or the end.
struct TRawHeader {
  int32_t number = 0;  // -1 when the digits do not fit
  int32_t generation = 0;
  int64_t offset = 0;  // of the number's first digit
};
bool RawHeaderAt(std::string_view file, int64_t objAt, TRawHeader& header);

// The closing parenthesis of the literal string opening at `open` (escapes and nested parentheses
// counted), searched before `limit`; -1 when the string does not close there.
int64_t LiteralStringEnd(std::string_view file, int64_t open, int64_t limit);

// Where the data of a stream end when they hold a whole PDF file (one attached uncompressed): at the
// first "endstream" that no "stream" keyword of the inner file opened. The inner file's own keywords
// pair up, so this holds when the stream's Length is wrong and the inner file lost parts. The keywords
// of the whole file are paired once, on the first question, so that any number of questions stays
// linear in the file's size.
class TEmbeddedFileEnds {
 public:
  explicit TEmbeddedFileEnds(std::string_view file) : file_(file) {}
  // Offset of that "endstream" for data starting at `dataStart`; -1 when the data do not start with
  // a PDF header or no such "endstream" follows.
  int64_t At(int64_t dataStart);

 private:
  struct Keyword {
    int64_t at;       // "stream", or the "e" of "endstream"
    int64_t closing;  // index of the first unpaired "endstream" from this keyword on; -1 when none
  };
  std::string_view file_;
  std::vector<Keyword> keywords_;
  bool paired_ = false;
  void Pair();
};

}  // namespace pdf
