// Rebuilds cross-reference information from the raw bytes of a file whose table is unusable:
// every "N G obj" header gives one object, the last "trailer" keyword gives the trailer text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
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

// The trailer dictionary's text after the "trailer" keyword at `keyword`: a "<<" within a bounded window
// after the keyword (anywhere after it when `anywhereAfter`), up to and including the first ">>" within a
// bounded window after that; empty when there is none.
std::string TrailerTextAt(std::string_view file, size_t keyword, bool anywhereAfter = false);

// The header "number generation obj" whose keyword starts at `objAt`, read as the analyser reads one:
// white space in front of each number, and after the keyword white space, a delimiter or the end.
struct TRawHeader {
  int32_t number = 0;  // -1 when the digits do not fit
  int32_t generation = 0;
  int64_t offset = 0;  // of the number's first digit
};
bool RawHeaderAt(std::string_view file, int64_t objAt, TRawHeader& header);

// A header ("number generation obj", as RawHeaderAt reads one) starts with its number at `at`.
bool HeaderStartsAt(std::string_view file, int64_t at);

// The keyword at `at` ("endobj", "endstream") is the tail of a name ("/endobj") rather than a keyword.
bool InName(std::string_view file, int64_t at);

// Literal strings of raw object text, read as a lexer reads them: "(" opens one, "\" takes the byte after
// it as it is (an escaped parenthesis or backslash, the CR of a CR-only line end), nested parentheses
// count, and the string closes where they balance, whatever it holds ("endobj", "stream", whole objects
// quoted). A "(" whose parentheses never balance lost its ")". So did one that balances only past an
// object's end (an "endobj" followed by another object's header) when its own object then does not end
// as an object does, at an "endobj" or at the "stream" keyword of its own data, but meets an "endstream",
// another header or the end of the file first: the parentheses that balanced it were those of later
// objects, most often in compressed data. A string that lost its ")" is no token; its object ends at its
// next "endobj", the object's other parentheses passed over. The carver and the raw scan both read
// strings through this one rule.
// And a string whose parentheses balance only past object ends lost its ")" when the objects it would
// swallow include the only copy of one that another object names, or that a cross-reference section
// standing outside the string lists at its own header, read whole to its own object end inside the string
// (a file whose objects sit in object streams names its top-level objects only in the section): the
// parentheses that balanced it were
// those of later objects (a later string's smiley, a stray ")"), and reading it as a string would lose that
// object; a quoted header whose number stands elsewhere too, or that nothing names, is text.
// A close is looked for in a short scan first; the first string running further makes a table of every
// parenthesis pair of the file in one pass, and the checks of where an object ends share what earlier
// checks read, so that any number of strings costs time linear in the file's size.
class TLiteralStrings {
 public:
  explicit TLiteralStrings(std::string_view file) : file_(file), size_(static_cast<int64_t>(file.size())) {}
  // The ")" closing the string that opens at `open`; -1 when it lost its ")". `objectEnd` belongs to the
  // object being read, -1 at its start: where it was found to end, so that this is looked for once.
  int64_t Close(int64_t open, int64_t& objectEnd);
  // Where the parentheses from the "(" at `open` balance, as a lexer reads a string from there; -1 when
  // they never do.
  int64_t Balanced(int64_t open) { return Balance(open); }

 private:
  // Where the parentheses from `open` balance; -1 when they never do.
  int64_t Balance(int64_t open);
  void MakePairs();
  // An "endobj" followed by another object's header stands inside (open, close).
  bool SpansObjectEnd(int64_t open, int64_t close);
  // Read lexically from `from`: the "endobj" or "stream" keyword that ends the object; -1 when an
  // "endstream", another header or the end of the file comes first.
  int64_t ObjectEndAfter(int64_t from);

  std::string_view file_;
  int64_t size_;
  bool paired_ = false;
  // Offsets as 32 bits: four bytes per "(" for each table. A file too large for them has no table, and
  // its strings close by a scan.
  static constexpr uint32_t kNoClose = UINT32_MAX;
  bool tooLarge_ = false;
  std::vector<uint32_t> opens_;   // every "(" no backslash escapes, in file order
  std::vector<uint32_t> closes_;  // the ")" balancing each, kNoClose for none
  std::vector<std::pair<int64_t, int64_t>> escapedOpens_;  // an escaped "(" and where a string from it closes
  // A string spanning object ends swallows the only copy of an object when a header after one of those ends
  // is its number's only header in the file and another object names that number ("N G R"), or a
  // cross-reference section standing outside the string lists that header at its own offset.
  bool SwallowsOnlyCopy(int64_t open, int64_t close);
  void ListObjectEnds();
  // A section standing outside (open, close) lists an only copy among the headers after object ends
  // from to to - 1.
  bool ListedOutside(size_t from, size_t to, int64_t open, int64_t close) const;
  bool endsListed_ = false;
  std::vector<int64_t> objectEnds_;  // every "endobj" followed by a header
  std::vector<uint32_t> vitalBefore_;  // per object end, how many before it are followed by such an only copy
  // Range trees (leaves from the middle on) over the headers after object ends: the first and last place
  // of a section listing the header when it is its number's only copy; empty when no section lists any.
  std::vector<int64_t> firstListed_;
  std::vector<int64_t> lastListed_;
  // The last reading of where an object ends: from `from` to `end` it passed over the strings in `skipped`
  // (open to close) and read the rest byte by byte up to `stringsOff` (where a string did not close); any
  // later reading that reaches a position it read comes to the same result.
  struct EndReading {
    int64_t from = -1;
    int64_t end = -1;
    int64_t stringsOff = -1;
    int64_t result = -1;
    std::map<int64_t, int64_t> skipped;
  } reading_;
};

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
