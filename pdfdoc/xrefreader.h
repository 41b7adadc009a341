// TPDFXRefReader: finds and follows the cross-reference sections of a PDF file held in memory.
//
// The reader finds the offset after the last "startxref", reads the section near it (a classic "xref"
// table with its trailer, or a cross-reference stream), follows "XRefStm" and "Prev" to older sections
// and reports what it reads through three callbacks, newest section first. It keeps no table of its own.
// Damaged files are expected: keywords are searched in windows near where they should be, odd bytes
// are skipped and reads are retried with larger windows.
//
// The file bytes are not owned and must outlive the reader. Positions are 0-based byte offsets.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdfdoc/indobj_p.h"

namespace pdf {

class TPDFXRefReader {
 public:
  // One entry: object number, third field, second field and kind:
  //   'n' in use (second = byte offset, third = generation),
  //   'c' inside an object stream (second = object stream number, third = index in it),
  //   'f' free, ' ' unknown: a cross-reference stream entry of another type, or a classic table line
  //   that is not a clean entry (its numbers are then 0).
  using EntryCallback = std::function<void(int32_t number, int32_t third, int64_t second, char kind)>;
  // The serialised text of one trailer dictionary (of a cross-reference stream: its dictionary).
  using TrailerCallback = std::function<void(std::string_view text)>;
  // The offset of a section about to be read; its negative withdraws it when reading failed.
  using SectionCallback = std::function<void(int64_t offset)>;

  explicit TPDFXRefReader(std::string_view stream);

  // Offset written after the last "startxref" before the end marker; 0 when none is found.
  int64_t FindStartXRef() const;
  // Reads the section near `offset` and every section reached from it.
  bool ReadSection(int64_t offset);
  // Classic table; `pos` is the position right after "xref".
  bool ReadXRefTable(int64_t pos);
  // Cross-reference stream; `pos` is the position right after its "obj".
  bool ReadXRefStream(int64_t pos);
  // Up to `count` bytes at BaseOffset + `pos` (a negative position reads from 0), cut at the end of the
  // file; empty when `count` is not positive.
  std::string_view ReadAt(int64_t count, int64_t pos) const;

  std::string_view Stream;
  EntryCallback OnEntry;
  TrailerCallback OnTrailer;
  SectionCallback OnSection;
  bool XRefStreamRead = false;  // a cross-reference stream was met
  bool XRefStmSeen = false;     // a classic trailer carried a numeric "XRefStm"
  bool EntriesLost = false;     // a section claimed entries that its bytes do not hold
  // Offsets (as given to ReadSection) of classic tables whose "XRefStm" section could not be read: the
  // objects that section lists are missing, and the table's free lines for them say nothing.
  std::vector<int64_t> XRefStmLost;
  int64_t LastPrev = -1;        // the "Prev" offset last followed
  int64_t BaseOffset = 0;       // added to every position read

 private:
  enum class SectionState { Reading, Read, Failed };
  struct Frame;
  struct Step;

  // Reading a section may first need another one read ("XRefStm", "Prev"); such chains run on an
  // explicit stack of frames, so that their length is bounded by the file and not by the call stack.
  bool Drive(std::vector<Frame>& stack, Step step);
  Step BeginSection(Frame& f);
  Step Resume(Frame& f, bool childResult);
  Step BeginTable(Frame& f, int64_t pos);
  Step TableAttempts(Frame& f);
  Step TablePrev(Frame& f);
  Step BeginStream(Frame& f, int64_t pos);
  Step FollowPrev(Frame& f, int64_t prev);
  void EndSection(const Frame& f, bool result);
  // Entries after a subsection's counted ones, from `k` in `text`, numbered from `expected`; the
  // position after them.
  size_t ReadEntriesPastCount(std::string_view text, size_t k, int64_t expected);
  // The entries and the trailer of a cross-reference stream; false when it is none. `prev` gets its "Prev".
  bool ReadStreamSection(int64_t pos, int64_t& prev);

  // Every offset given to ReadSection, so that a chain looping back ends and no section is read twice.
  std::unordered_map<int64_t, SectionState> sections_;
  // Keyword searches over the file, remembered so that many sections of a damaged file searching the
  // same stretch do not scan it again each time.
  detail::FileScanIndex keywords_;
};

}  // namespace pdf
