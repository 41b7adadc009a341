#include "pdfdoc/xrefreader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include "pdfdoc/object.h"
#include "pdfdoc/rawanalyser.h"
#include "pdfdoc/structure.h"

namespace pdf {

namespace {

// Bytes read around a section offset to look for its keyword.
constexpr int64_t kSectionWindow = 40;
// The keyword window starts this many bytes before the given offset.
constexpr int64_t kSectionLead = 10;
// Retries over NUL/LF padding in front of a section: reads of kPaddingStep * i bytes, i = 1 ..
// kPaddingRetries.
constexpr int kPaddingRetries = 10;
constexpr int64_t kPaddingStep = 2048;
// Windows in which the end marker and "startxref" are searched from the end of the file.
constexpr size_t kEndTail = 10;
// A subsection header ("first count") is read from this many bytes.
constexpr int64_t kSubsectionHeader = 30;
// A classic table entry: 10-digit offset, blank, 5-digit generation, blank, kind, line end.
constexpr int64_t kEntryKind = 17;  // position of the kind inside an entry
constexpr int64_t kEntryRead = 18;  // bytes of an entry up to and including the kind
constexpr int kEntryLineEnd = 2;     // places after the kind that belong to the entry's line end
constexpr size_t kEntryStride = 20;  // bytes from one entry to the next in the usual layout
// Trailer attempts read kTrailerStep * k bytes, k = 1 .. kTrailerAttempts.
constexpr int kTrailerAttempts = 5;
constexpr int64_t kTrailerStep = 2048;
// The dictionary of a cross-reference stream is read in windows growing by this much.
constexpr int64_t kStreamHeaderStep = 20480;
// Bytes read in front of "obj" to find the stream's own object number.
constexpr int64_t kOwnNumberLead = 20;
// Widest field of a cross-reference stream that is read (a big-endian int64).
constexpr int kMaxFieldWidth = 8;
constexpr std::string_view kTrailer = "trailer";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int64_t AddSat(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

// Optional sign and decimal digits, nothing else; std::nullopt for anything else or on overflow.
std::optional<int64_t> DecimalValue(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    const int digit = c - '0';
    if (__builtin_mul_overflow(value, 10, &value) ||
        __builtin_add_overflow(value, negative ? -digit : digit, &value))
      return std::nullopt;
  }
  return value;
}

std::optional<int32_t> Int32Value(std::string_view s) {
  const auto v = DecimalValue(s);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*v);
}

// 1-based position of the first occurrence, 0 when absent.
int64_t Pos1(std::string_view hay, std::string_view needle) {
  const size_t p = hay.find(needle);
  return p == std::string_view::npos ? 0 : static_cast<int64_t>(p) + 1;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

// The number written after "startxref": the last non-empty line of `t` (lines end at CR, LF or NUL),
// trimmed, cut at "%", trimmed again; 0 when it is not a decimal number.
int64_t StartXRefValue(std::string_view t) {
  std::string_view last;
  size_t start = 0;
  while (start <= t.size()) {
    size_t end = t.find_first_of(std::string_view("\r\n\0", 3), start);
    if (end == std::string_view::npos) end = t.size();
    if (end > start) last = t.substr(start, end - start);
    start = end + 1;
  }
  std::string_view line = Trim(last);
  line = Trim(line.substr(0, line.find('%')));
  return DecimalValue(line).value_or(0);
}

// A subsection header "first count" read from the start of `h`, the way damaged headers still read:
// every other byte before and between the numbers is skipped.
struct SubsectionHeader {
  int32_t first = -1;    // -1 when there is no number
  int32_t count = 0;     // 0 when there is no second number
  bool ownLine = false;  // white space, two numbers apart by blanks, blanks and a line end: nothing else
  size_t end = 0;        // past the header, on the first digit after it (the first entry's)
};

SubsectionHeader ReadSubsectionHeader(std::string_view h) {
  SubsectionHeader header;
  size_t i = 0;
  auto skip = [&](auto skipped) {
    const size_t from = i;
    while (i < h.size() && !IsDigit(h[i])) ++i;
    const std::string_view run = h.substr(from, i - from);
    return std::all_of(run.begin(), run.end(), skipped);
  };
  auto digits = [&] {
    const size_t from = i;
    while (i < h.size() && IsDigit(h[i])) ++i;
    return h.substr(from, i - from);
  };
  const bool leadWhite = skip(detail::IsHeaderWhite);
  const std::string_view firstText = digits();
  const size_t gap = i;
  const bool blanksBetween = skip([](char c) { return c == ' ' || c == '\t'; }) && i > gap;
  const std::string_view countText = digits();
  size_t lineEnd = i;
  while (lineEnd < h.size() && (h[lineEnd] == ' ' || h[lineEnd] == '\t')) ++lineEnd;
  header.ownLine = leadWhite && blanksBetween && !countText.empty() && lineEnd < h.size() &&
                   (h[lineEnd] == '\r' || h[lineEnd] == '\n');
  if (i < h.size()) ++i;  // at least one byte, then on to the first digit of the first entry
  skip([](char) { return true; });
  header.first = Int32Value(firstText).value_or(-1);
  header.count = Int32Value(countText).value_or(0);
  header.end = i;
  return header;
}

// A clean table entry at `k`: ten digits, a blank, five digits, a blank, "n" or "f".
bool CleanEntryAt(std::string_view text, size_t k) {
  if (k > text.size() || text.size() - k < static_cast<size_t>(kEntryRead)) return false;
  for (size_t d = 0; d < static_cast<size_t>(kEntryKind) - 1; ++d) {
    if (d == 10 ? text[k + d] != ' ' : !IsDigit(text[k + d])) return false;
  }
  const char kind = text[k + kEntryKind];
  return text[k + kEntryKind - 1] == ' ' && (kind == 'n' || kind == 'f');
}

// The start of the line after the clean entry at `k`: its line end and any empty lines passed.
size_t NextLine(std::string_view text, size_t k) {
  k += static_cast<size_t>(kEntryRead);
  while (k < text.size() && (text[k] == ' ' || text[k] == '\n' || text[k] == '\r')) ++k;
  return k;
}

// A field of `width` digits (at most 10) read without the checks a general number needs; -1 when some
// byte is no digit or the text ends early.
int64_t FixedDigits(std::string_view text, size_t at, size_t width) {
  if (at > text.size() || text.size() - at < width) return -1;
  int64_t value = 0;
  for (size_t d = 0; d < width; ++d) {
    const char c = text[at + d];
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

int64_t EntryOffsetAt(std::string_view text, size_t k) {
  const int64_t fixed = FixedDigits(text, k, 10);
  return fixed >= 0 ? fixed : DecimalValue(text.substr(k, 10)).value_or(0);
}
int32_t EntryGenerationAt(std::string_view text, size_t k) {
  const int64_t fixed = FixedDigits(text, k + 11, 5);
  return fixed >= 0 ? static_cast<int32_t>(fixed) : Int32Value(text.substr(k + 11, 5)).value_or(0);
}

// A clean entry read in one pass: its fields, as EntryOffsetAt and EntryGenerationAt read them.
struct CleanEntry {
  int64_t offset = 0;
  int32_t generation = 0;
  char kind = 0;
};

// Eight bytes, all decimal digits.
bool EightDigits(uint64_t v) {
  return ((v & 0xF0F0F0F0F0F0F0F0) | (((v + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ==
         0x3333333333333333;
}

// The value of eight digits loaded as a little-endian word, the first digit in the lowest byte.
uint32_t EightDigitsValue(uint64_t v) {
  v = ((v & 0x0F0F0F0F0F0F0F0F) * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FF) * 6553601) >> 16;
  return static_cast<uint32_t>(((v & 0x0000FFFF0000FFFF) * 42949672960001) >> 32);
}

// CleanEntryAt and the reading of the entry's fields in one: a table holds hundreds of thousands of
// entries, and each is met once.
bool ReadCleanEntry(std::string_view text, size_t k, CleanEntry& entry) {
  if (k > text.size() || text.size() - k < static_cast<size_t>(kEntryRead)) return false;
  const char* p = text.data() + k;
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t head, tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + 8, 8);
    // Bytes 8 to 15: two digits, the blank at 10 (checked apart), five digits.
    const uint64_t blankMask = uint64_t{0xFF} << 16;
    if (!EightDigits(head) || !EightDigits((tail & ~blankMask) | (uint64_t{'0'} << 16)) || p[10] != ' ' ||
        p[16] != ' ' || (p[17] != 'n' && p[17] != 'f'))
      return false;
    entry.offset = int64_t{EightDigitsValue(head)} * 100 + (p[8] - '0') * 10 + (p[9] - '0');
    entry.generation = static_cast<int32_t>(EightDigitsValue((tail >> 24) << 24 | uint64_t{0x303030}));
    entry.kind = p[17];
    return true;
  } else {
    if (!CleanEntryAt(text, k)) return false;
    entry = {EntryOffsetAt(text, k), EntryGenerationAt(text, k), p[17]};
    return true;
  }
}

int64_t NumberOr(TPDFObject* obj, int64_t fallback) {
  const TPDFNumeric* n = As<TPDFNumeric>(obj);
  return n ? n->AsInteger() : fallback;
}

}  // namespace

TPDFXRefReader::TPDFXRefReader(std::string_view stream) : Stream(stream), keywords_(stream) {}

std::string_view TPDFXRefReader::ReadAt(int64_t count, int64_t pos) const {
  if (count <= 0) return {};
  int64_t start = AddSat(BaseOffset, pos);
  if (start < 0) start = 0;
  const int64_t size = static_cast<int64_t>(Stream.size());
  if (start >= size) return {};
  return Stream.substr(static_cast<size_t>(start), static_cast<size_t>(std::min(count, size - start)));
}

int64_t TPDFXRefReader::FindStartXRef() const {
  const std::string_view file = Stream;
  const std::string_view tail = file.substr(file.size() - std::min(file.size(), kEndTail));

  // End of the area that holds "startxref" and its number: the last "%%EOF", or, when the end marker
  // is cut short, the last "%%E". Windows overlapping by a keyword's length less one, searched from the
  // end, find the same occurrence as a search of the whole file.
  size_t end;
  const size_t cut = tail.find("%%E");
  if (cut != std::string_view::npos && tail.substr(cut, 5) != "%%EOF") {
    end = file.size() < 2 ? std::string_view::npos : FindLast(file, "%%E", file.size() - 2);
    if (end == std::string_view::npos) return 0;
  } else {
    end = FindLast(file, "%%EOF");
    if (end == std::string_view::npos) return 0;
  }
  const size_t s = FindLast(file.substr(0, end), "startxref");
  if (s == std::string_view::npos) return 0;
  return StartXRefValue(file.substr(s + 9, end - (s + 9)));
}

// One section read in progress.
struct TPDFXRefReader::Frame {
  enum class Wait { Nothing, XRefStm, Prev };
  std::optional<int64_t> given;  // the offset given to ReadSection; none for a table or stream read directly
  bool table = false;
  Wait wait = Wait::Nothing;
  int64_t trailerPos = 0;       // table: where the trailer attempts read
  int attempt = 0;              // table: the trailer attempt last made
  std::optional<int64_t> prev;  // table: the "Prev" of that attempt
  int64_t xrefStm = 0;          // table: the "XRefStm" of that attempt
};

// What a frame asks for next: the section at `offset` read first, or to end with `result`.
struct TPDFXRefReader::Step {
  bool call = false;
  bool result = false;
  int64_t offset = 0;
  static Step Done(bool result) { return {false, result, 0}; }
  static Step Call(int64_t offset) { return {true, false, offset}; }
};

bool TPDFXRefReader::ReadSection(int64_t offset) {
  std::vector<Frame> stack;
  return Drive(stack, Step::Call(offset));
}

bool TPDFXRefReader::ReadXRefTable(int64_t pos) {
  std::vector<Frame> stack(1);
  return Drive(stack, BeginTable(stack.back(), pos));
}

bool TPDFXRefReader::ReadXRefStream(int64_t pos) {
  std::vector<Frame> stack(1);
  return Drive(stack, BeginStream(stack.back(), pos));
}

// `step` is what the frame on top of `stack` asked for (with an empty stack: the section to read);
// runs until the bottom frame ends.
bool TPDFXRefReader::Drive(std::vector<Frame>& stack, Step step) {
  try {
    for (;;) {
      bool value;
      if (step.call) {
        // A section already being read is a loop back; one read or failed before gives the same answer
        // again without repeating its reports (the caller keeps the first report of each number
        // anyway). This keeps a damaged chain from being read over and over by the trailer attempts.
        auto it = sections_.find(step.offset);
        if (it == sections_.end()) {
          sections_[step.offset] = SectionState::Reading;
          Frame child;
          child.given = step.offset;
          stack.push_back(std::move(child));
          step = BeginSection(stack.back());
          continue;
        }
        value = it->second == SectionState::Read;
        if (stack.empty()) return value;
      } else {
        EndSection(stack.back(), step.result);
        stack.pop_back();
        if (stack.empty()) return step.result;
        value = step.result;
      }
      step = Resume(stack.back(), value);
    }
  } catch (...) {
    // Every section still open ends failed, as if each had seen the exception in turn.
    for (auto f = stack.rbegin(); f != stack.rend(); ++f) {
      if (f->given) sections_[*f->given] = SectionState::Failed;
    }
    throw;
  }
}

void TPDFXRefReader::EndSection(const Frame& f, bool result) {
  if (!f.given) return;
  const int64_t given = *f.given;
  // A negative offset reported nothing, so it withdraws nothing either.
  if (!result && given >= 0 && OnSection) OnSection(-given);
  sections_[given] = result ? SectionState::Read : SectionState::Failed;
}

TPDFXRefReader::Step TPDFXRefReader::Resume(Frame& f, bool childResult) {
  const Frame::Wait wait = f.wait;
  f.wait = Frame::Wait::Nothing;
  if (!f.table) return Step::Done(childResult);  // a stream waits only for its Prev
  if (wait == Frame::Wait::XRefStm) {
    // The "XRefStm" section's result does not count; the attempt goes on with its Prev. A section that
    // failed is noted (one that leads back into the chain being read is no loss).
    const auto stm = sections_.find(f.xrefStm);
    if (!childResult && f.given && stm != sections_.end() && stm->second == SectionState::Failed)
      XRefStmLost.push_back(*f.given);
    const Step s = TablePrev(f);
    if (s.call || s.result) return s;
  } else if (childResult) {
    return Step::Done(true);
  }
  return TableAttempts(f);
}

TPDFXRefReader::Step TPDFXRefReader::BeginSection(Frame& f) {
  const int64_t given = *f.given;
  // A negative offset (a damaged "startxref") names no section: reporting it would withdraw an
  // offset, and withdrawing it would add one.
  if (given >= 0 && OnSection) OnSection(given);

  // The window starts kSectionLead bytes before the offset (at 0 for small offsets); `delta` moves
  // it over NUL/LF padding found by the retries.
  auto windowStart = [&](int64_t delta) {
    return given < kSectionLead ? delta : AddSat(given - kSectionLead, delta);
  };
  int64_t start = 0;
  std::string_view w;
  int64_t t = 0, x = 0, o = 0;
  auto look = [&](int64_t delta) {
    start = windowStart(delta);
    w = ReadAt(kSectionWindow, start);
    t = Pos1(w, "txref");
    x = Pos1(w, "xref");
    o = Pos1(w, " obj");
  };
  look(0);

  if (x == 0 && o == 0) {
    const std::string_view lead = ReadAt(kPaddingStep * kPaddingRetries, given);
    size_t run = 0;
    while (run < lead.size() && (lead[run] == '\0' || lead[run] == '\n')) ++run;
    for (int i = 1; i <= kPaddingRetries && x == 0 && o == 0; ++i) {
      // The count stops before the last byte of a read of kPaddingStep * i bytes.
      const size_t read = std::min(lead.size(), static_cast<size_t>(kPaddingStep * i));
      const size_t p = read == 0 ? 0 : std::min(run, read - 1);
      look(static_cast<int64_t>(p) + 1);
    }
  }
  // The "xref" of a "startxref" is no table.
  if (t > 0 && x > 0 && x == t + 1) x = 0;

  // Positions in the window are relative to where the read really started.
  const int64_t base = w.empty() ? start : static_cast<int64_t>(w.data() - Stream.data()) - BaseOffset;
  if (x == 0 && o > 0) return BeginStream(f, base + o + 3);
  if (x > 0 && (o == 0 || x < o)) return BeginTable(f, base + x + 3);
  return Step::Done(false);
}

TPDFXRefReader::Step TPDFXRefReader::FollowPrev(Frame& f, int64_t prev) {
  if (prev == LastPrev) return Step::Done(false);
  LastPrev = prev;
  f.wait = Frame::Wait::Prev;
  return Step::Call(prev);
}

TPDFXRefReader::Step TPDFXRefReader::BeginTable(Frame& f, int64_t pos) {
  f.table = true;
  // Subsections. A count of 0 ends none: an empty subsection may stand anywhere, and a damaged count
  // leaves its lines to be read as the entries after it.
  for (;;) {
    std::string_view h = ReadAt(kSubsectionHeader, pos);
    if (h.empty() || h.substr(0, 3).find('%') != std::string_view::npos) break;
    // The trailer ends the subsections; met after a header's digits, it only bounds that header, whose
    // single entry may be short enough to bring the keyword into the window.
    h = h.substr(0, h.find(kTrailer));
    const SubsectionHeader header = ReadSubsectionHeader(h);
    pos += static_cast<int64_t>(header.end);
    int32_t first = header.first;
    const int32_t count = header.count;
    // Digits followed by anything else (an object's "12 0 obj") are no empty subsection.
    if (first < 0 || (count <= 0 && !header.ownLine)) break;

    // Entries are read from the rest of the file rather than from count * 20 bytes, so that empty
    // lines or longer line ends between entries do not spoil the last ones. An entry the file does
    // not hold whole ends the subsection: a damaged header may claim far more entries than exist.
    const std::string_view text = ReadAt(std::numeric_limits<int64_t>::max(), pos);
    auto covered = [&](size_t k) { return k + kEntryRead <= text.size(); };
    auto offsetAt = [&](size_t k) { return EntryOffsetAt(text, k); };
    auto generationAt = [&](size_t k) { return EntryGenerationAt(text, k); };
    // A line that is no clean entry (bytes overwritten, a zeroed block) is reported as unknown: its
    // object is then looked for in the file, neither dropped as free nor read at an offset the damage
    // made up.
    auto clean = [&](size_t k) { return CleanEntryAt(text, k); };
    // The next subsection's header where an entry was due: the count claimed too many.
    auto nextHeader = [&](size_t k) {
      const SubsectionHeader next = ReadSubsectionHeader(text.substr(k, kSubsectionHeader));
      return next.first >= 0 && next.ownLine && clean(k + next.end);
    };

    size_t k = 0;
    // A header one too high: its first entry is the free head of the list.
    if (first == 1 && covered(0) && offsetAt(0) == 0 && generationAt(0) == 65535) first = 0;
    // Bytes from one entry to the next, learnt from clean neighbours; unknown entries are passed by it,
    // so that the entries after a damaged run stay in step.
    size_t stride = kEntryStride;
    constexpr size_t kNone = std::numeric_limits<size_t>::max();
    size_t previousClean = kNone;
    try {
      const int64_t last = static_cast<int64_t>(first) + count - 1;
      for (int64_t n = first; n <= last && n <= std::numeric_limits<int32_t>::max(); ++n) {
        CleanEntry entry;
        if (!ReadCleanEntry(text, k, entry)) {
          if (!covered(k) || text.substr(k, kTrailer.size()) == kTrailer || nextHeader(k)) {
            EntriesLost = true;  // the header claims more entries than the table holds
            break;
          }
          bool found = false;
          for (const size_t near : {k - 1, k + 1, k - 2, k + 2}) {
            if (near < text.size() && ReadCleanEntry(text, near, entry)) {
              k = near;
              found = true;
              break;
            }
          }
          if (!found) {
            if (OnEntry) OnEntry(static_cast<int32_t>(n), 0, 0, ' ');
            previousClean = kNone;
            // A short damaged line must not carry the reading past the trailer keyword.
            const size_t trailerAt = text.substr(k, stride + kTrailer.size() - 1).find(kTrailer);
            k += trailerAt == std::string_view::npos ? stride : trailerAt;
            continue;
          }
        }
        if (previousClean != kNone && k - previousClean >= kEntryRead + 1 && k - previousClean <= kEntryStride)
          stride = k - previousClean;
        previousClean = k;
        if (OnEntry) OnEntry(static_cast<int32_t>(n), entry.generation, entry.offset, entry.kind);
        k += kEntryRead;
        // Between entries the line end's two places are passed whatever they hold (a damaged byte there
        // must not shift every later entry), short of a digit, which starts the next entry of a 19-byte
        // layout. After the last entry they are not: the trailer keyword may follow at once.
        for (int lineEnd = 0; n < last && lineEnd < kEntryLineEnd && k < text.size() && !IsDigit(text[k]);
             ++lineEnd) {
          ++k;
        }
        // 20-byte entries, 19-byte entries and empty lines between entries all read alike.
        while (k < text.size() && (text[k] == ' ' || text[k] == '\n' || text[k] == '\r')) ++k;
      }
      k = ReadEntriesPastCount(text, std::min(k, text.size()), static_cast<int64_t>(first) + count);
    } catch (const std::exception&) {
      return Step::Done(false);
    }
    k = std::min(k, text.size());
    pos += static_cast<int64_t>(k);
  }

  // Skip to the trailer keyword.
  {
    const int64_t from = std::max<int64_t>(AddSat(BaseOffset, pos), 0);
    const int64_t at = keywords_.Find(kTrailer, from);
    f.trailerPos = (at < 0 ? static_cast<int64_t>(Stream.size()) : at) - BaseOffset;
  }
  return TableAttempts(f);
}

// Clean entry lines standing after a subsection's counted entries, before the next header or the
// trailer: the count was damaged (too low, or 0), and they are the entries of the numbers after it. An
// in-use line is checked where its offset leads: a header of another number shows that the lines were
// numbered from a header that was lost, and the numbering goes on from that one; no header there makes
// the entry unknown, so that its object is looked for. Free lines claim nothing, so they are reported
// as numbered.
size_t TPDFXRefReader::ReadEntriesPastCount(std::string_view text, size_t k, int64_t expected) {
  constexpr int64_t kHeaderRead = 40;
  constexpr std::string_view kWhite(" \t\r\n\f\0", 6);
  for (; CleanEntryAt(text, k) && expected <= std::numeric_limits<int32_t>::max(); k = NextLine(text, k)) {
    int64_t number = expected;
    int64_t offset = EntryOffsetAt(text, k);
    int32_t generation = EntryGenerationAt(text, k);
    char kind = text[k + kEntryKind];
    if (kind == 'n') {
      const std::string_view there = ReadAt(kHeaderRead, offset);
      const size_t lead = std::min(there.find_first_not_of(kWhite), there.size());
      const detail::ObjectHeader header = detail::ReadObjectHeader(there.substr(lead), 0, nullptr);
      const bool atHeader = header.isObj && header.number && header.generation &&
                            header.numberText.data() == there.data() + lead;
      if (!atHeader) {
        kind = ' ';
        offset = 0;
        generation = 0;
      } else if (*header.number != expected) {
        if (*header.generation != generation) {
          EntriesLost = true;  // a line of some other number: which one is not known
          continue;
        }
        number = *header.number;
      }
    }
    if (OnEntry) OnEntry(static_cast<int32_t>(number), generation, offset, kind);
    expected = number + 1;
  }
  return k;
}

// Trailer attempts with growing windows until one gives a usable dictionary whose chain reads.
TPDFXRefReader::Step TPDFXRefReader::TableAttempts(Frame& f) {
  while (++f.attempt <= kTrailerAttempts) {
    const std::string_view chunk = ReadAt(kTrailerStep * f.attempt, f.trailerPos);
    const size_t at = chunk.find(kTrailer);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = chunk.substr(at + kTrailer.size());
    if (rest.find("<<") == std::string_view::npos || rest.find(">>") == std::string_view::npos) continue;

    std::string text;
    std::optional<int64_t> xrefStm;
    f.prev.reset();
    {
      TPDFStructure structure;
      const TPDFDictionary* dict = As<TPDFDictionary>(structure.ParseText(rest));
      if (!dict) continue;
      text = dict->ToString();
      if (auto* n = As<TPDFNumeric>(dict->GetValue("XRefStm"))) xrefStm = n->AsInteger();
      if (auto* n = As<TPDFNumeric>(dict->GetValue("Prev"))) f.prev = n->AsInteger();
    }
    if (OnTrailer) OnTrailer(text);
    if (xrefStm) {
      XRefStmSeen = true;
      f.wait = Frame::Wait::XRefStm;
      f.xrefStm = *xrefStm;
      return Step::Call(*xrefStm);
    }
    const Step s = TablePrev(f);
    if (s.call || s.result) return s;
  }
  return Step::Done(false);
}

TPDFXRefReader::Step TPDFXRefReader::TablePrev(Frame& f) {
  return f.prev ? FollowPrev(f, *f.prev) : Step::Done(true);
}

TPDFXRefReader::Step TPDFXRefReader::BeginStream(Frame& f, int64_t pos) {
  int64_t prev = 0;
  if (!ReadStreamSection(pos, prev)) return Step::Done(false);
  return prev > 0 ? FollowPrev(f, prev) : Step::Done(true);
}

bool TPDFXRefReader::ReadStreamSection(int64_t pos, int64_t& prev) {
  XRefStreamRead = true;

  // The dictionary window grows in steps until it holds "<<" and "stream" (and, when "/Index" is in
  // it, the index array before "stream") or reaches the end of the file. Growing never changes a
  // first occurrence already inside, so the window is the first step that holds both keywords when
  // the test passes there, and else the whole rest of the file.
  constexpr size_t npos = std::string_view::npos;
  const std::string_view rest = ReadAt(std::numeric_limits<int64_t>::max(), pos);
  const size_t base = rest.empty() ? Stream.size() : static_cast<size_t>(rest.data() - Stream.data());
  // First occurrence at or after the file position `from`, relative to `base`.
  auto find = [&](std::string_view keyword, size_t from) {
    const int64_t at = keywords_.Find(keyword, static_cast<int64_t>(from));
    return at < 0 ? npos : static_cast<size_t>(at) - base;
  };
  const size_t openAt = find("<<", base);
  const size_t streamAt = find("stream", base);
  std::string_view window = rest;
  if (openAt != npos && streamAt != npos) {
    const size_t need = std::max(openAt + 2, streamAt + 6);
    const size_t steps = std::max<size_t>((need + kStreamHeaderStep - 1) / kStreamHeaderStep, 1);
    const std::string_view head = rest.substr(0, steps * kStreamHeaderStep);
    const size_t indexAt = head.find("/Index");
    bool passes = true;
    if (indexAt != npos) {
      const size_t bracketAt = head.find('[', indexAt);
      const size_t closeAt = bracketAt == npos ? npos : head.find(']', bracketAt);
      passes = openAt < indexAt && closeAt != npos && bracketAt < streamAt && closeAt < streamAt;
    }
    if (passes) window = head;
  }

  prev = 0;
  {
    TPDFStructure structure;
    int64_t consumed = 0;
    TPDFDictionary* dict = As<TPDFDictionary>(structure.ParseObjectAt(window, 1, consumed));
    if (!dict || dict->TypeName() != "XRef") return false;

    // The stream's own object number, from the header in front of "obj": "<number> 0 obj".
    int32_t ownNumber = 0;
    {
      std::string_view t = ReadAt(kOwnNumberLead + 1, pos - kOwnNumberLead);
      auto dropUntil = [&t](auto endsWell) {
        while (!t.empty() && !endsWell(t)) t.remove_suffix(1);
      };
      dropUntil([](std::string_view v) { return v.ends_with("obj"); });
      dropUntil([](std::string_view v) { return v.ends_with('0'); });
      dropUntil([](std::string_view v) { return v.ends_with(' '); });
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      if (!t.empty()) {
        size_t j = t.size() - 1;
        while (j > 0 && IsDigit(t[j])) --j;
        ownNumber = Int32Value(t.substr(j + 1)).value_or(0);
      }
    }

    auto* sizeValue = As<TPDFNumeric>(dict->GetValue("Size"));
    if (!sizeValue) return false;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (auto* index = As<TPDFArray>(dict->GetValue("Index"))) {
      for (int32_t k = 0; k + 1 < index->Count(); k += 2)
        ranges.emplace_back(NumberOr(index->Items(k), 0), NumberOr(index->Items(k + 1), 0));
    } else {
      ranges.emplace_back(0, sizeValue->AsInteger());
    }
    prev = NumberOr(dict->GetValue("Prev"), 0);

    auto* wArray = As<TPDFArray>(dict->GetValue("W"));
    if (wArray && wArray->Count() >= 3) {
      int widths[3];
      for (int f = 0; f < 3; ++f) {
        const int64_t v = NumberOr(wArray->Items(f), 0);
        // A width outside 1..8 reads nothing; a field of width 0 keeps its default.
        widths[f] = v < 0 ? 0 : v > kMaxFieldWidth ? -1 : static_cast<int>(v);
      }

      // The data: the first "stream" after the dictionary, white space, then one line end.
      std::string_view data;
      int64_t dataPos = -1;
      const size_t after = static_cast<size_t>(std::max<int64_t>(consumed, 0));
      size_t at = after < window.size() ? find("stream", base + after) : npos;
      if (at != npos && at + 6 <= window.size()) {
        at += 6;
        while (at < rest.size() &&
               (rest[at] == '\0' || rest[at] == '\t' || rest[at] == '\f' || rest[at] == ' '))
          ++at;
        size_t eol = 0;
        if (rest.substr(at, 2) == "\r\n")
          eol = 2;
        else if (at < rest.size() && (rest[at] == '\r' || rest[at] == '\n'))
          eol = 1;
        auto* length = As<TPDFNumeric>(dict->GetValue("Length"));
        if (eol > 0 && length) {
          dataPos = pos + static_cast<int64_t>(at + eol);
          data = ReadAt(length->AsInteger(), dataPos);
        }
      }

      if (dataPos >= 0) {
        TPDFStream* stream = structure.NewStreamFrom(std::string(data), dict);
        const std::string decoded = stream->DecodedData();
        int entryWidth = 0;
        for (int f = 0; f < 3; ++f) entryWidth += std::max(widths[f], 0);
        size_t k = 0;
        auto field = [&](int width) -> int64_t {
          if (width <= 0) return 0;
          uint64_t v = 0;
          for (int b = 0; b < width; ++b) v = (v << 8) | static_cast<unsigned char>(decoded[k++]);
          return static_cast<int64_t>(v);
        };
        // Entries are read only while the decoded data cover them whole; entries of width 0 cover
        // nothing, so none are read.
        bool more = entryWidth > 0;
        for (const auto& [first, count] : ranges) {
          for (int64_t j = 0; more && j < count; ++j) {
            const int64_t n = first + j;
            if (n > std::numeric_limits<int32_t>::max() || n < std::numeric_limits<int32_t>::min()) break;
            if (k + static_cast<size_t>(entryWidth) > decoded.size()) {
              EntriesLost = true;  // the data end early: these entries say nothing
              more = false;
              break;
            }
            const int64_t f1 = field(widths[0]);
            const int64_t type = widths[0] == 0 ? 1 : f1;
            const int64_t f2 = field(widths[1]);
            const int64_t f3 = field(widths[2]);
            char kind = ' ';
            int64_t second = 0, third = 0;
            if (type == 0 || type == 1 || type == 2) {
              kind = type == 0 ? 'f' : type == 1 ? 'n' : 'c';
              second = f2;
              third = f3;
            }
            // The stream's own entry holding its number where its offset belongs: the data position
            // is reported instead, where no object header can be read.
            if (type == 1 && ownNumber > 0 && n == ownNumber && second == n) {
              const std::string digits = std::to_string(n);
              const std::string_view there = ReadAt(static_cast<int64_t>(digits.size()) + 1, n);
              const bool spells =
                  there.starts_with(digits) && (there.size() == digits.size() || !IsDigit(there.back()));
              if (!spells) second = dataPos;
            }
            if (OnEntry) OnEntry(static_cast<int32_t>(n), static_cast<int32_t>(third), second, kind);
          }
          if (!more) break;
        }
      }
    }
    if (OnTrailer) OnTrailer(dict->ToString());
  }

  return true;
}

}  // namespace pdf
