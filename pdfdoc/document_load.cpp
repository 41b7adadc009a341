// The load road: header, cross-reference (read, fixed up or rebuilt), object list, decryption set-up,
// pages root, page tree and the linearization dictionary.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "pdfdoc/document.h"
#include "pdfdoc/indobj_p.h"
#include "pdfdoc/keysort.h"
#include "pdfdoc/object.h"
#include "pdfdoc/objectstream.h"
#include "pdfdoc/pagetree.h"
#include "pdfdoc/rawanalyser.h"
#include "pdfdoc/xrefreader.h"

namespace pdf {

namespace {

// The header, the linearization dictionary and the "%!PS-Adobe-" line are looked for in this many bytes.
constexpr size_t kHeadSize = 1024;
// Bytes after "%PDF-" (or "PDF-") that may hold the version.
constexpr size_t kVersionWindow = 10;
// Bytes after "%!PS-Adobe-" in which "PDF-" is looked for.
constexpr size_t kPostScriptWindow = 20;
// Records the cross-reference array has room for before it grows.
constexpr size_t kInitialXRefRecords = 1000;
// More records than this, all at offset 0, mean the table's offsets are worthless.
constexpr size_t kZeroOffsetLimit = 5;
// Object numbers a file may use; a table entry or header text above it is junk, and numbering new objects
// above it would run out of numbers.
constexpr int32_t kMaxFileNumber = 8'388'607;
// Bytes after an object stream's header in which its "stream" keyword stands: its dictionary is short.
constexpr size_t kObjectStreamDictReach = 4096;

constexpr std::string_view kHeaderMark = "%PDF-";
constexpr std::string_view kPostScriptMark = "%!PS-Adobe-";

std::string_view Head(const std::string& data) { return std::string_view(data).substr(0, kHeadSize); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The version text at the start of `window`: the run of digits and points.
std::string VersionRun(std::string_view window) {
  size_t n = 0;
  while (n < window.size() && (IsDigit(window[n]) || window[n] == '.')) ++n;
  return std::string(window.substr(0, n));
}

// Offsets before the file's start order as 0, as they do when printed zero-padded.
int64_t SortKey(int64_t offset) { return std::max<int64_t>(offset, 0); }

// The header of object `number` ("<number> <generation> obj") starts at `offset`.
bool HeaderStartsAt(std::string_view data, int64_t offset, int32_t number) {
  if (offset < 0 || static_cast<uint64_t>(offset) >= data.size()) return false;
  const std::string digits = std::to_string(number);
  const std::string_view there = data.substr(static_cast<size_t>(offset), digits.size() + 1);
  return there.size() == digits.size() + 1 && there.starts_with(digits) &&
         (there.back() == ' ' || there.back() == '\r' || there.back() == '\n' || there.back() == '\t');
}

// Offsets are counted from the header, so junk in front of it makes a table miss its objects by the
// junk's length. True when the header is not at the start and the table read failed, or its records
// find more objects `junk` bytes further on than where they point.
bool TableMissesByJunk(std::string_view data, const std::vector<TPDFXRefEntry>& records, bool readOk) {
  const size_t junk = data.find(kHeaderMark);
  if (junk == std::string_view::npos || junk == 0) return false;
  if (!readOk) return true;
  size_t asWritten = 0;
  size_t shifted = 0;
  for (const TPDFXRefEntry& record : records) {
    if (!record.InUse || record.Compressed || record.Offset < 0 ||
        static_cast<uint64_t>(record.Offset) >= data.size())
      continue;
    asWritten += HeaderStartsAt(data, record.Offset, record.Number);
    shifted += HeaderStartsAt(data, record.Offset + static_cast<int64_t>(junk), record.Number);
  }
  return shifted > asWritten;
}

constexpr std::string_view kStreamKeyword = "stream";
constexpr std::string_view kEndstreamKeyword = "endstream";
// "obj" ends a header within this many bytes of its number's first digit.
constexpr size_t kHeaderReach = 50;
// Padding and line end after a stream's data in which "endstream" must start for its Length to be right.
constexpr size_t kEndstreamReach = 50;
// Bytes around a section offset in which its keyword is looked for, and how far before the offset they start.
constexpr int64_t kSectionWindow = 40;
constexpr int64_t kSectionLead = 10;
// A cross-reference stream's header stands within this many bytes before its "/XRef".
constexpr size_t kXRefTypeReach = 4096;

size_t Find(std::string_view data, std::string_view what, size_t from, size_t to) {
  if (from >= to || to > data.size()) return std::string_view::npos;
  const size_t at = data.substr(0, to).find(what, from);
  return at;
}

// `name` (such as "/ObjStm") stands in `dict` as a whole name.
bool HoldsName(std::string_view dict, std::string_view name) {
  for (size_t at = dict.find(name); at != std::string_view::npos; at = dict.find(name, at + 1)) {
    const size_t end = at + name.size();
    if (end == dict.size() || detail::IsTokenBoundary(dict[end])) return true;
  }
  return false;
}

// Position right after the "obj" of the header whose number starts at `offset`.
size_t AfterObj(std::string_view data, int64_t offset) {
  const size_t at = Find(data, "obj", static_cast<size_t>(offset), std::min(data.size(), offset + kHeaderReach));
  return at == std::string_view::npos ? static_cast<size_t>(offset) : at + 3;
}

// The object whose header stands at `offset` is a stream typed, or at least shaped, as an object stream.
bool ObjectStreamAt(std::string_view data, int64_t offset) {
  if (offset <= 0 || static_cast<uint64_t>(offset) >= data.size()) return false;
  const size_t body = AfterObj(data, offset);
  const size_t streamAt =
      Find(data, kStreamKeyword, body, std::min(data.size(), body + kObjectStreamDictReach));
  if (streamAt == std::string_view::npos) return false;
  const std::string_view dict = data.substr(body, streamAt - body);
  return dict.find("endobj") == std::string_view::npos &&
         (HoldsName(dict, "/ObjStm") || HoldsName(dict, "/First"));
}

// Numbers the table's compressed records name as their object stream that are none: numbers not listed at
// the top level, or listed where no object stream stands. Such records cannot be trusted.
std::unordered_set<int32_t> FalseObjectStreams(std::string_view data,
                                               const std::vector<TPDFXRefEntry>& records) {
  std::unordered_map<int32_t, int64_t> plainOffsets;
  for (const TPDFXRefEntry& record : records) {
    if (record.InUse && !record.Unknown && !record.Compressed)
      plainOffsets.emplace(record.Number, record.Offset);
  }
  std::unordered_set<int32_t> checked;
  std::unordered_set<int32_t> falseStreams;
  for (const TPDFXRefEntry& record : records) {
    if (!record.InUse || !record.Compressed || !checked.insert(record.StreamNumber).second) continue;
    const auto it = plainOffsets.find(record.StreamNumber);
    if (it == plainOffsets.end() || !ObjectStreamAt(data, it->second))
      falseStreams.insert(record.StreamNumber);
  }
  return falseStreams;
}

// Data start after "stream" at `streamAt`: padding, then one line end; npos without the line end.
size_t DataStart(std::string_view data, size_t streamAt) {
  size_t d = streamAt + kStreamKeyword.size();
  while (d < data.size() && detail::IsPadding(data[d])) ++d;
  if (d < data.size() && data[d] == '\r') return d + 1 < data.size() && data[d + 1] == '\n' ? d + 2 : d + 1;
  if (d < data.size() && data[d] == '\n') return d + 1;
  return std::string_view::npos;
}

// Data that end at `end` are followed by "endstream" after a line end and padding.
bool EndstreamFollows(std::string_view data, int64_t end) {
  if (end < 0 || static_cast<uint64_t>(end) > data.size()) return false;
  size_t e = static_cast<size_t>(end);
  const size_t limit = std::min(data.size(), e + kEndstreamReach);
  while (e < limit && (detail::IsHeaderWhite(data[e]))) ++e;
  return data.substr(e).starts_with(kEndstreamKeyword);
}

// Digits at `at` as a number (at most 18 of them); nullopt when none stand there.
std::optional<int64_t> DigitsAt(std::string_view data, size_t& at) {
  const size_t from = at;
  int64_t value = 0;
  while (at < data.size() && IsDigit(data[at]) && at - from < 18) value = value * 10 + (data[at++] - '0');
  if (at == from) return std::nullopt;
  return value;
}

void SkipWhite(std::string_view data, size_t& at) {
  while (at < data.size() && detail::IsHeaderWhite(data[at])) ++at;
}

// A dictionary's "Length": a direct number, or the number of the object a reference names.
struct LengthEntry {
  std::optional<int64_t> direct;
  std::optional<int64_t> reference;
};

LengthEntry ReadLength(std::string_view dict) {
  LengthEntry entry;
  for (size_t at = dict.find("/Length"); at != std::string_view::npos; at = dict.find("/Length", at + 1)) {
    size_t p = at + 7;
    if (p < dict.size() && !detail::IsTokenBoundary(dict[p])) continue;  // "/Length1" and the like
    SkipWhite(dict, p);
    const auto first = DigitsAt(dict, p);
    if (!first) return entry;
    size_t q = p;
    SkipWhite(dict, q);
    const auto second = DigitsAt(dict, q);
    SkipWhite(dict, q);
    if (second && q < dict.size() && dict[q] == 'R') {
      entry.reference = first;
    } else {
      entry.direct = first;
    }
    return entry;
  }
  return entry;
}

// Objects carved lexically: from a header to its "endobj", passing over literal strings, comments and
// stream data, so that header text inside them is no object. An object meeting another header before
// its "endobj" was cut there. Every byte is looked at once per carve, so a pass over a file is linear.
class TObjectCarver {
 public:
  // The data length a stream's "/Length <number> 0 R" names, for data starting at the given offset.
  using LengthOf = std::function<std::optional<int64_t>(int64_t number, int64_t dataStart)>;

  struct Extent {
    int64_t end = 0;  // past "endobj"; where it was cut otherwise
    bool whole = false;
    size_t streamAt = std::string_view::npos;  // its "stream" keyword
  };

  TObjectCarver(std::string_view data, detail::FileScanIndex& scan, LengthOf lengthOf)
      : data_(data), size_(static_cast<int64_t>(data.size())), scan_(scan), embedded_(data),
        lengthOf_(std::move(lengthOf)) {
    for (const unsigned char c : std::string_view("(%eso")) special_[c] = true;
  }

  // The next header at or after `from` where an object can start (comments hide the rest of their line).
  std::optional<TRawHeader> NextHeader(int64_t from) {
    while (from < size_) {
      // A candidate found from an earlier position serves while it is not passed.
      if (candidateFrom_ > from || (candidateJ_ >= 0 && candidate_.offset < from)) FindCandidate(from);
      if (candidateJ_ < 0) return std::nullopt;
      const void* hit = std::memchr(data_.data() + from, '%', static_cast<size_t>(candidate_.offset - from));
      if (!hit) return candidate_;
      const int64_t comment = static_cast<const char*>(hit) - data_.data();
      from = LineEnd(comment);
    }
    return std::nullopt;
  }

  // The body of an object starts at `body` (past its "obj").
  Extent Carve(int64_t body) {
    Extent extent;
    bool strings = true;  // off once a string of this object did not close: the object is damaged
    int64_t p = body;
    while ((p = NextActive(p)) < size_) {
      switch (data_[static_cast<size_t>(p)]) {
        case '(': {
          const int64_t close = strings ? StringEnd(p) : -1;
          strings = close >= 0;
          p = close >= 0 ? close + 1 : p + 1;
          break;
        }
        case '%':
          p = LineEnd(p);
          break;
        case 'e':
          if (data_.substr(static_cast<size_t>(p)).starts_with("endobj")) {
            extent.end = p + 6;
            extent.whole = true;
            return extent;
          }
          ++p;
          break;
        case 's': {
          const size_t d = IsStreamKeyword(p) ? DataStart(data_, static_cast<size_t>(p)) : std::string_view::npos;
          if (d == std::string_view::npos) {
            ++p;
            break;
          }
          extent.streamAt = static_cast<size_t>(p);
          const int64_t dataEnd = DataEnd(body, p, static_cast<int64_t>(d));
          if (dataEnd < 0) {
            // The data ran into another object, or into the end of the file.
            const int64_t cut = -dataEnd - 1;
            extent.end = cut;
            return extent;
          }
          p = dataEnd + static_cast<int64_t>(kEndstreamKeyword.size());
          break;
        }
        default: {  // 'o'
          TRawHeader header;
          if (RawHeaderAt(data_, p, header) && header.offset >= body) {
            extent.end = header.offset;
            return extent;
          }
          ++p;
        }
      }
    }
    extent.end = size_;
    return extent;
  }

 private:
  // The first byte at or after `p` that Carve may act on; size_ when none. Blocks of bytes are passed
  // at once where a letter is not followed by the second letter of the keyword it could start
  // ("endobj", "stream", "obj"), since Carve steps over those bytes anyway.
  int64_t NextActive(int64_t p) const {
#ifdef __SSE2__
    const char* const base = data_.data();
    const __m128i open = _mm_set1_epi8('('), comment = _mm_set1_epi8('%');
    const __m128i e = _mm_set1_epi8('e'), n = _mm_set1_epi8('n');
    const __m128i s = _mm_set1_epi8('s'), t = _mm_set1_epi8('t');
    const __m128i o = _mm_set1_epi8('o'), b = _mm_set1_epi8('b');
    for (; p + 17 <= size_; p += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + p));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + p + 1));
      const __m128i hit = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(x, open), _mm_cmpeq_epi8(x, comment)),
          _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(x, e), _mm_cmpeq_epi8(y, n)),
                                    _mm_and_si128(_mm_cmpeq_epi8(x, s), _mm_cmpeq_epi8(y, t))),
                       _mm_and_si128(_mm_cmpeq_epi8(x, o), _mm_cmpeq_epi8(y, b))));
      if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (p < size_ && !special_[static_cast<unsigned char>(data_[static_cast<size_t>(p)])]) ++p;
    return p;
  }

  int64_t LineEnd(int64_t from) const {
    const size_t at = data_.find_first_of("\r\n", static_cast<size_t>(from));
    return at == std::string_view::npos ? size_ : static_cast<int64_t>(at);
  }

  // The "obj" of the first raw header at or after `from`; candidateJ_ -1 when none.
  void FindCandidate(int64_t from) {
    candidateFrom_ = from;
    candidateJ_ = -1;
    for (int64_t j = from; j < size_;) {
      const void* hit = std::memchr(data_.data() + j, 'j', static_cast<size_t>(size_ - j));
      if (!hit) return;
      const int64_t at = static_cast<const char*>(hit) - data_.data();
      j = at + 1;
      TRawHeader header;
      if (at >= 2 && RawHeaderAt(data_, at - 2, header) && header.offset >= from) {
        candidate_ = header;
        candidateJ_ = at;
        return;
      }
    }
  }

  bool IsStreamKeyword(int64_t p) const {
    if (p == 0 || !data_.substr(static_cast<size_t>(p)).starts_with(kStreamKeyword)) return false;
    const char before = data_[static_cast<size_t>(p - 1)];
    return detail::IsHeaderWhite(before) || before == '>';
  }

  // The closing parenthesis of the literal string opening at `open`, within the object's "endobj"
  // (so that an unbalanced parenthesis of a damaged object cannot hide the file behind it); -1 if none.
  int64_t StringEnd(int64_t open) {
    // The strings of one object share its "endobj": found once, kept while it lies ahead.
    if (open < endobjFrom_ || (endobjAt_ >= 0 && endobjAt_ < open)) {
      endobjFrom_ = open;
      endobjAt_ = scan_.Find("endobj", open);
    }
    return LiteralStringEnd(data_, open, endobjAt_ < 0 ? size_ : endobjAt_);
  }

  // Where the "endstream" ending the data of the stream whose keyword is at `streamAt` starts; for data
  // that run into another object's header, -(that header's offset) - 1.
  int64_t DataEnd(int64_t body, int64_t streamAt, int64_t d) {
    const LengthEntry length = ReadLength(data_.substr(static_cast<size_t>(body), static_cast<size_t>(streamAt - body)));
    std::optional<int64_t> declared = length.direct;
    if (length.reference && lengthOf_) declared = lengthOf_(*length.reference, d);
    if (declared && *declared >= 0 && *declared <= size_ - d && EndstreamFollows(data_, d + *declared)) {
      return scan_.Find(kEndstreamKeyword, d + *declared);
    }
    // An attached file's own streams end before its stream does.
    if (const int64_t end = embedded_.At(d); end >= 0) return end;
    // Else the first "endstream", unless a header at a line start comes first: data whose Length
    // fails and that meet another object were cut.
    const int64_t first = scan_.Find(kEndstreamKeyword, d);
    const int64_t limit = first < 0 ? size_ : first;
    for (size_t at = data_.find("obj", static_cast<size_t>(d)); at != std::string_view::npos && static_cast<int64_t>(at) < limit;
         at = data_.find("obj", at + 3)) {
      TRawHeader header;
      if (RawHeaderAt(data_, static_cast<int64_t>(at), header) && header.offset > d &&
          (data_[static_cast<size_t>(header.offset - 1)] == '\n' || data_[static_cast<size_t>(header.offset - 1)] == '\r')) {
        return -header.offset - 1;
      }
    }
    return first < 0 ? -size_ - 1 : first;
  }

  std::string_view data_;
  int64_t size_;
  detail::FileScanIndex& scan_;
  TEmbeddedFileEnds embedded_;
  LengthOf lengthOf_;
  std::array<bool, 256> special_{};
  TRawHeader candidate_{0, 0, -1};
  int64_t candidateJ_ = -1;
  int64_t candidateFrom_ = INT64_MAX;
  int64_t endobjAt_ = -1;  // the first "endobj" at or after endobjFrom_, -1 for none
  int64_t endobjFrom_ = INT64_MAX;
};

// A section stands near `pos`: a table keyword, or the header of a cross-reference stream, where the
// reader looks for one.
bool SectionNear(std::string_view data, int64_t pos) {
  if (pos < 0) return false;
  const int64_t start = std::max<int64_t>(pos - kSectionLead, 0);
  const std::string_view w = detail::Slice(data, start, kSectionWindow);
  const size_t x = w.find("xref");
  if (x != std::string_view::npos && !(x >= 5 && w.substr(x - 5, 5) == "start")) return true;
  const size_t obj = w.find(" obj");
  if (obj == std::string_view::npos) return false;
  const std::string_view head = detail::Slice(data, start + static_cast<int64_t>(obj), kXRefTypeReach);
  return HoldsName(head.substr(0, head.find(kStreamKeyword)), "/XRef");
}

}  // namespace

uint8_t TPDFDocument::LoadFromStream(std::istream& stream, const std::u16string& password) {
  try {
    std::string bytes;
    stream.clear();
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    if (size > 0 && stream) {
      bytes.resize(static_cast<size_t>(size));
      stream.read(bytes.data(), size);
      bytes.resize(static_cast<size_t>(stream.gcount()));
    }
    return LoadFromBytes(std::move(bytes), password);
  } catch (...) {
    Clear();
    return 2;
  }
}

uint8_t TPDFDocument::LoadFromBytes(std::string bytes, const std::u16string& password) {
  IsBlank = false;
  try {
    FileSize = static_cast<int64_t>(bytes.size());
    FileData = std::move(bytes);
    ForgetFileScans();
    uint8_t status = Parse(password);
    if (status == 2) {
      // Junk before the header: drop it so that the table's offsets fit, and try once more. The first
      // attempt fails on its own when the header lies beyond the head or the table misses by the junk.
      const size_t p = FileData.find(kHeaderMark);
      if (p != std::string::npos && p > 0) {
        SeenNumbers.Clear();
        FileData.erase(0, p);
        ForgetFileScans();
        status = Parse(password);
      }
    }
    if (status == 1 || status == 2) Clear();
    return status;
  } catch (...) {
    Clear();
    return 2;
  }
}

uint8_t TPDFDocument::Parse(const std::u16string& password) {
  if (!ReadHeaderVersion()) return 2;
  if (!LoadCrossReference()) return 2;

  OpenFailed = false;
  TPDFObject* encrypt = Trailer->GetValue("Encrypt");
  if (As<TPDFDictionary>(encrypt) || As<TPDFIndRef>(encrypt)) {
    Authenticate(u"");
    EmptyUserPassword = UserAccepted;
    Authenticate(password);
    FullAccess = OwnerAccepted && UserAccepted;
    if (!UserAccepted && !OwnerAccepted) {
      OpenFailed = true;
      return 1;
    }
    // A table completed from the raw bytes could not look into the object streams while they were
    // still encrypted: it is read again, taking the same road now that they can be decrypted.
    if (rawHeaders_ && !rawHeaders_->objectStreamsRead && !rawHeaders_->objectStreams.empty()) {
      SeenNumbers.Clear();
      SectionOffsets.clear();
      if (!LoadCrossReference()) return 2;
    }
    if (!Trailer->GetValue("ID")) {
      RemoveEncryption();
      EnsureID();
    }
  }

  TPDFDictionary* root = PagesRoot();
  if (!root) {
    OpenFailed = true;
    return 2;
  }
  MakePageTree(root);
  PageTree->SelectPage(1);
  MarkLinearization();
  return 0;
}

bool TPDFDocument::ReadHeaderVersion() {
  const std::string_view head = Head(FileData);
  const size_t p = head.find(kHeaderMark);
  const size_t q = head.find(kPostScriptMark);
  auto accept = [&](size_t versionAt) {
    const std::string_view window = std::string_view(FileData).substr(versionAt, kVersionWindow);
    if (window.empty()) return false;
    std::string version = VersionRun(window);
    if (!IsNumberText(version)) return false;
    HeaderVersion = std::move(version);
    return true;
  };
  if (p != std::string_view::npos) return accept(p + kHeaderMark.size());
  if (q != std::string_view::npos) {
    const size_t after = q + kPostScriptMark.size();
    const size_t r = std::string_view(FileData).substr(after, kPostScriptWindow).find("PDF-");
    if (r != std::string_view::npos) return accept(after + r + 4);
  }
  return false;
}

bool TPDFDocument::LoadCrossReference() {
  TPDFXRefReader reader(FileData);
  reader.OnEntry = [this, &reader](int32_t number, int32_t third, int64_t second, char kind) {
    streamSection_ = reader.XRefStreamRead;
    if (streamSection_) streamSections_.insert(section_);
    AddXRefEntry(number, third, second, kind);
  };
  reader.OnTrailer = [this](std::string_view text) { SetTrailerText(text); };
  // Entries lost by a section are known once it has been read: when the next one starts, or at the end.
  auto noteLoss = [this, &reader] {
    if (!reader.EntriesLost) return;
    reader.EntriesLost = false;
    entriesLost_ = true;
    damagedSections_.insert(section_);
  };
  reader.OnSection = [this, &noteLoss, &reader](int64_t offset) {
    noteLoss();
    reader.XRefStreamRead = false;
    if (offset >= 0) {
      ++section_;
      sectionAt_.push_back(offset + sectionBase_);
    }
    AddSectionOffset(offset);
  };

  Trailer = nullptr;
  Rebuilt = false;
  fileHighest_ = 0;
  StartXRef = -1;
  freeListed_.clear();
  section_ = 0;
  damagedSections_.clear();
  streamSections_.clear();
  shiftedSections_.clear();
  sectionAt_.clear();
  cutEntries_.clear();
  unknownEntries_ = false;
  entriesLost_ = false;
  sectionBase_ = 0;
  // Records are appended as the reader reports them, without filling room ahead of them.
  XRef.clear();
  XRef.reserve(kInitialXRefRecords);
  XRefCount = 0;
  int64_t x = reader.FindStartXRef();
  sectionBase_ = AppendedFileBase(x);
  if (sectionBase_ > 0) {
    reader.BaseOffset = sectionBase_;
  } else {
    x = NewestSection(x);
  }
  bool ok = reader.ReadSection(x);
  noteLoss();
  if (ok) StartXRef = x + sectionBase_;
  XRef.resize(static_cast<size_t>(XRefCount));

  ApplyShiftFixUp();
  // Fails this attempt without a rebuild, so that the attempt with the junk dropped reads the table
  // (a rebuild would lose what only the table knows: objects in object streams, which copy is newest).
  if (TableMissesByJunk(FileData, XRef, ok && Trailer)) return false;
  // The objects are made once the list is final: a list completed from the raw bytes or rebuilt would
  // replace them unread.
  Objects.clear();
  RebuildNumberIndex();
  std::vector<ListedRecord> order = OrderRecords();
  if (ok && Trailer) {
    // What that order was made from: the records in use and their offsets.
    const std::vector<int64_t> ordered = RecordKeys();
    // Records naming as their holder a stream that is no object stream: checked once, used twice.
    const std::unordered_set<int32_t> falseStreams = FalseObjectStreams(FileData, XRef);
    const bool settled = VerifyEntries();
    if (!settled || TableLeavesGaps(falseStreams) || UpdatePastNewestSection()) {
      // Reading the file's object streams (or checking that their data can be decrypted) may resolve
      // references through the objects of the list read so far.
      const detail::RawHeaderIndex& index = RawHeaders();
      if (!index.objectStreamsRead && (!index.objectStreams.empty() || Trailer->GetValue("Encrypt"))) MakeObjects(order);
      CompleteFromRawIndex(falseStreams);
      // A completion that changed no record's use or offset (and added none) leaves the same order to
      // sort: only its swap pass runs again.
      if (RecordKeys() == ordered) {
        SwapEqualOffsets(order);
      } else {
        order = OrderRecords();
      }
    }
  }

  const auto zeroOffsets = std::count_if(XRef.begin(), XRef.end(), [](const TPDFXRefEntry& r) {
    return r.InUse && !r.Compressed && r.Offset == 0;
  });
  if (static_cast<size_t>(zeroOffsets) > kZeroOffsetLimit && static_cast<size_t>(zeroOffsets) == XRef.size()) {
    ok = false;
  }
  // Everything after this point needs a trailer that names the catalog; a read that left none counts
  // as failed, and the rebuild looks for the catalog in the file's other trailers.
  if (!Trailer || !Trailer->GetValue("Root")) ok = false;
  if (!ok) return RebuildFromRawScan();
  MakeObjects(order);
  return true;
}

bool TPDFDocument::TableLeavesGaps(const std::unordered_set<int32_t>& falseStreams) const {
  if (unknownEntries_ || entriesLost_ || !falseStreams.empty()) return true;
  // A table that does not account for every number below its Size lost entries somewhere.
  const auto* size = As<TPDFNumeric>(Trailer->GetValue("Size"));
  if (!size) return false;
  const int64_t below = std::min<int64_t>(size->AsInteger(), int64_t{kMaxFileNumber} + 1);
  // Even counting every line once, too few: no need to count them exactly.
  if (static_cast<int64_t>(freeListed_.size() + SeenNumbers.Size()) < below - 1) return true;
  std::vector<int32_t> free;
  for (const auto& [number, section] : freeListed_) {
    if (number < below && !SeenNumbers.Contains(number)) free.push_back(number);
  }
  std::sort(free.begin(), free.end());
  auto listed = static_cast<int64_t>(std::unique(free.begin(), free.end()) - free.begin());
  listed += static_cast<int64_t>(SeenNumbers.CountBetween(1, below));
  return listed < below - 1;
}

void TPDFDocument::CompleteFromRawIndex(const std::unordered_set<int32_t>& falseStreams) {
  RawHeaders();
  detail::RawHeaderIndex& index = *rawHeaders_;
  ReadRawObjectStreams(index);
  auto fill = [](TPDFXRefEntry& record, const detail::RawHeaderIndex::Copy& copy) {
    record.InUse = true;
    record.Unknown = false;
    record.Compressed = copy.compressed;
    record.Offset = copy.compressed ? 0 : copy.offset;
    record.Generation = copy.compressed ? 0 : copy.generation;
    record.StreamNumber = copy.streamNumber;
    record.StreamIndex = copy.streamIndex;
  };
  // Where each record's copy stands: its own offset, or that of the object stream holding it (the
  // offsets of the plain records are gathered on the first compressed one asked about).
  std::unordered_map<int32_t, int64_t> plainOffsets;
  bool plainGathered = false;
  auto standsAt = [&](const TPDFXRefEntry& record) -> int64_t {
    if (!record.Compressed) return record.Offset;
    if (!plainGathered) {
      plainGathered = true;
      for (const TPDFXRefEntry& plain : XRef) {
        if (plain.InUse && !plain.Unknown && !plain.Compressed) plainOffsets.emplace(plain.Number, plain.Offset);
      }
    }
    const auto it = plainOffsets.find(record.StreamNumber);
    return it == plainOffsets.end() ? -1 : it->second;
  };
  for (TPDFXRefEntry& record : XRef) {
    if (!record.InUse) continue;
    const bool untrusted =
        record.Unknown || (record.Compressed && falseStreams.contains(record.StreamNumber));
    const detail::RawHeaderIndex::Copy* found = index.lastCopy.Find(record.Number);
    if (!found) {
      if (untrusted) record.InUse = false;  // nowhere in the file
      continue;
    }
    const detail::RawHeaderIndex::Copy& copy = *found;
    if (untrusted) {
      fill(record, copy);
    } else if (cutEntries_.contains(record.Number)) {
      if (copy.whole && (copy.compressed || copy.offset != record.Offset)) fill(record, copy);
    } else if (copy.offset > standsAt(record) && StandsInALostUpdate(copy.offset, record.Section)) {
      fill(record, copy);
    }
  }
  // Objects the table does not list at all, unless a sound section lists them as free.
  std::unordered_set<int32_t> unlistedSet;
  index.lastCopy.ForEach([&](int32_t number, const detail::RawHeaderIndex::Copy&) {
    if (number > 0 && !SeenNumbers.Contains(number)) unlistedSet.insert(number);
  });
  for (const auto& [number, section] : freeListed_) {
    if (unlistedSet.empty()) break;
    const bool sound = streamSections_.contains(section) ? !damagedSections_.contains(section)
                                                         : !shiftedSections_.contains(section);
    if (sound) unlistedSet.erase(number);
  }
  std::vector<int32_t> unlisted(unlistedSet.begin(), unlistedSet.end());
  std::sort(unlisted.begin(), unlisted.end());
  for (int32_t number : unlisted) {
    TPDFXRefEntry record;
    record.Number = number;
    fill(record, index.lastCopy.At(number));
    SeenNumbers.Insert(number);
    XRef.push_back(record);
  }
  XRefCount = static_cast<int32_t>(XRef.size());
}

namespace {

// The header "number generation obj" standing at `offset` (white space there may come first), read as a
// whole token; nullopt when none stands there.
struct EntryHeader {
  int32_t number = 0;
  int32_t generation = 0;
  int64_t body = 0;  // past "obj"
};
constexpr int64_t kEntryLeadingWhite = 4;

std::optional<EntryHeader> HeaderAtEntry(std::string_view data, int64_t offset, bool whiteFirst = true) {
  if (offset < 0 || static_cast<uint64_t>(offset) >= data.size()) return std::nullopt;
  auto p = static_cast<size_t>(offset);
  for (int64_t k = 0; whiteFirst && k < kEntryLeadingWhite && p < data.size() && detail::IsHeaderWhite(data[p]); ++k) ++p;
  if (p > 0 && !detail::IsTokenBoundary(data[p - 1])) return std::nullopt;
  const size_t numberAt = p;
  const auto number = DigitsAt(data, p);
  if (!number || p - numberAt > 7 || p >= data.size() || !detail::IsHeaderWhite(data[p])) return std::nullopt;
  SkipWhite(data, p);
  const size_t generationAt = p;
  const auto generation = DigitsAt(data, p);
  if (!generation || p - generationAt > 5) return std::nullopt;
  SkipWhite(data, p);
  if (!data.substr(p).starts_with("obj")) return std::nullopt;
  p += 3;
  if (p < data.size() && !detail::IsTokenBoundary(data[p])) return std::nullopt;
  return EntryHeader{static_cast<int32_t>(*number), static_cast<int32_t>(*generation), static_cast<int64_t>(p)};
}

}  // namespace

bool TPDFDocument::VerifyEntries() {
  const std::string_view data = FileData;
  // A classic section whose entries land on other objects' headers is shifted (a line lost or added, a
  // subsection starting at the wrong number): none of its lines says where its numbers are.
  std::vector<std::pair<size_t, int64_t>> onOwnHeader;  // record, and where its body starts
  for (size_t i = 0; i < XRef.size(); ++i) {
    const TPDFXRefEntry& record = XRef[i];
    if (!record.InUse || record.Unknown || record.Compressed) continue;
    const std::optional<EntryHeader> header = HeaderAtEntry(data, record.Offset);
    if (header && header->number == record.Number && header->generation == record.Generation) {
      onOwnHeader.emplace_back(i, header->body);
      continue;
    }
    const std::optional<EntryHeader> other = HeaderAtEntry(data, record.Offset, false);
    if (other && other->number != record.Number && !streamSections_.contains(record.Section)) {
      shiftedSections_.insert(record.Section);
    }
  }
  if (!shiftedSections_.empty()) {
    for (TPDFXRefEntry& record : XRef) {
      if (record.InUse && shiftedSections_.contains(record.Section)) record.Unknown = true;
    }
    // Its free lines say nothing either: those numbers are looked for.
    for (const auto& [number, section] : freeListed_) {
      if (!shiftedSections_.contains(section) || number > kMaxFileNumber || !SeenNumbers.Insert(number)) continue;
      TPDFXRefEntry record;
      record.Number = number;
      record.InUse = true;
      record.Unknown = true;
      record.Section = section;
      XRef.push_back(record);
    }
    XRefCount = static_cast<int32_t>(XRef.size());
    unknownEntries_ = true;
  }

  // An object on its own header is verified when it reads whole to its "endobj"; one cut short by another
  // header is damaged, and a whole copy elsewhere serves in its place.
  std::unordered_map<int32_t, int64_t> offsets;
  auto lengthOf = [&](int64_t number, int64_t) -> std::optional<int64_t> {
    if (offsets.empty()) {
      for (const TPDFXRefEntry& record : XRef) {
        if (record.InUse && !record.Unknown && !record.Compressed) offsets.emplace(record.Number, record.Offset);
      }
    }
    const auto it = number <= INT32_MAX ? offsets.find(static_cast<int32_t>(number)) : offsets.end();
    if (it == offsets.end()) return std::nullopt;
    const std::optional<EntryHeader> header = HeaderAtEntry(FileData, it->second);
    if (!header) return std::nullopt;
    auto p = static_cast<size_t>(header->body);
    SkipWhite(FileData, p);
    return DigitsAt(FileData, p);
  };
  TObjectCarver carver(data, ScanIndex(), lengthOf);
  for (const auto& [i, body] : onOwnHeader) {
    const TPDFXRefEntry& record = XRef[i];
    if (record.Unknown) continue;
    if (!carver.Carve(body).whole) cutEntries_.insert(record.Number);
  }
  return cutEntries_.empty() && shiftedSections_.empty();
}

bool TPDFDocument::UpdatePastNewestSection() {
  if (sectionAt_.empty()) return false;
  const int64_t newest = *std::max_element(sectionAt_.begin(), sectionAt_.end());
  TObjectCarver carver(FileData, ScanIndex(), nullptr);
  std::optional<TRawHeader> header = carver.NextHeader(newest);
  // A cross-reference stream found near the offset its section was read from is that section.
  if (header && header->offset < newest + kSectionWindow) {
    const TObjectCarver::Extent extent = carver.Carve(static_cast<int64_t>(AfterObj(FileData, header->offset)));
    header = carver.NextHeader(std::max(extent.end, header->offset + 1));
  }
  if (!header) return false;
  // Objects the table itself places past its section (a writer that puts its table before its last
  // objects) are no lost update.
  std::unordered_map<int64_t, int32_t> listedAt;
  for (const TPDFXRefEntry& record : XRef) {
    if (record.InUse && !record.Compressed && record.Offset > newest) listedAt.emplace(record.Offset, record.Number);
  }
  while (header) {
    const auto listed = listedAt.find(header->offset);
    if (listed == listedAt.end() || listed->second != header->number) return true;
    const TObjectCarver::Extent extent = carver.Carve(static_cast<int64_t>(AfterObj(FileData, header->offset)));
    header = carver.NextHeader(std::max(extent.end, header->offset + 1));
  }
  return false;
}

bool TPDFDocument::StandsInALostUpdate(int64_t offset, int32_t section) const {
  // Past the newest section that was read: an update whose section was lost.
  if (!sectionAt_.empty() && offset > *std::max_element(sectionAt_.begin(), sectionAt_.end())) return true;
  // In the update of a newer section that lost entries: between that section and the one before it.
  for (int32_t newer = 1; newer < section && static_cast<size_t>(newer) <= sectionAt_.size(); ++newer) {
    if (!damagedSections_.contains(newer) && !shiftedSections_.contains(newer)) continue;
    const int64_t at = sectionAt_[static_cast<size_t>(newer - 1)];
    int64_t before = 0;
    for (const int64_t other : sectionAt_) {
      if (other < at) before = std::max(before, other);
    }
    if (offset > before && offset < at) return true;
  }
  return false;
}

int64_t TPDFDocument::NewestSection(int64_t x) const {
  const std::string_view data = FileData;
  // Behind the end marker that was read, or the last "startxref" when there is none.
  size_t from = FindLast(data, "%%EOF");
  if (from == std::string_view::npos) {
    const size_t startxref = FindLast(data, "startxref");
    from = startxref == std::string_view::npos ? 0 : startxref + 9;
  }
  if (from >= data.size()) return x;
  const std::string_view tail = data.substr(from);
  // The last table keyword standing at a line start behind the last "startxref".
  int64_t table = -1;
  for (size_t at = FindLast(tail, "xref"); at != std::string_view::npos; at = at == 0 ? at - 1 : FindLast(tail, "xref", at - 1)) {
    const size_t pos = from + at;
    const bool lineStart = pos == 0 || data[pos - 1] == '\n' || data[pos - 1] == '\r';
    const bool ends = pos + 4 < data.size() && detail::IsHeaderWhite(data[pos + 4]);
    if (lineStart && ends) {
      table = static_cast<int64_t>(pos);
      break;
    }
    if (at == 0) break;
  }
  // The last cross-reference stream behind it: the header in front of its "/XRef".
  int64_t stream = -1;
  for (size_t at = FindLast(tail, "/XRef"); at != std::string_view::npos; at = at == 0 ? std::string_view::npos : FindLast(tail, "/XRef", at - 1)) {
    const size_t pos = from + at;
    if (pos + 5 < data.size() && !detail::IsTokenBoundary(data[pos + 5])) continue;  // "/XRefStm"
    const size_t lead = pos > kXRefTypeReach ? pos - kXRefTypeReach : 0;
    const size_t obj = data.substr(lead, pos - lead).rfind(" obj");
    if (obj == std::string_view::npos) break;
    // Back over the generation and the number.
    size_t p = lead + obj;
    while (p > 0 && IsDigit(data[p - 1])) --p;
    while (p > 0 && detail::IsHeaderWhite(data[p - 1])) --p;
    while (p > 0 && IsDigit(data[p - 1])) --p;
    stream = static_cast<int64_t>(p);
    break;
  }
  const int64_t newest = std::max(table, stream);
  return newest >= static_cast<int64_t>(from) ? newest : x;
}

int64_t TPDFDocument::AppendedFileBase(int64_t x) const {
  const std::string_view data = FileData;
  // The usual case, a section where the offset says, needs no search for a second header.
  if (SectionNear(data, x)) return 0;
  const size_t header = FindLast(data, kHeaderMark);
  if (header == std::string_view::npos || header == 0) return 0;
  // Another file's end in front of the header, and the "startxref" that was read behind it.
  if (FindLast(data.substr(0, header), "%%EOF") == std::string_view::npos) return 0;
  const size_t startxref = FindLast(data, "startxref");
  if (startxref == std::string_view::npos || startxref < header) return 0;
  const auto base = static_cast<int64_t>(header);
  if (!SectionNear(data, x + base)) return 0;
  return base;
}
void TPDFDocument::ApplyShiftFixUp() {
  if (XRef.empty() || !Trailer) return;
  const auto* size = As<TPDFNumeric>(Trailer->GetValue("Size"));
  const TPDFXRefEntry& first = XRef.front();
  if (first.Number != 2 || !size || static_cast<double>(XRef.size()) != size->Value - 1) return;
  if (first.Offset < 0 || std::string_view(FileData).substr(std::min<size_t>(
                              static_cast<size_t>(first.Offset), FileData.size())).substr(0, 7) != "1 0 obj") {
    return;
  }
  // The table was written one number too high.
  for (TPDFXRefEntry& record : XRef) record.Number -= 1;
  if (fileHighest_ > 0) fileHighest_ -= 1;
}

bool TPDFDocument::RebuildFromRawScan() {
  KeepRawHeaders();
  detail::RawHeaderIndex& index = *rawHeaders_;
  XRef.clear();
  XRef.reserve(index.headers.size());
  for (const detail::RawHeaderIndex::Header& header : index.headers) {
    // A copy cut short by another header stands back for a whole one.
    if (!header.whole && index.lastCopy.At(header.number).whole) continue;
    TPDFXRefEntry record;
    record.Number = header.number;
    record.Generation = header.generation;
    record.Offset = header.offset;
    record.InUse = true;
    XRef.push_back(record);
  }
  XRefCount = static_cast<int32_t>(XRef.size());
  // Unlike a trailer from the reader, nothing is deleted from this one. Trailers count newest first by
  // where they stand, a cross-reference stream's dictionary being one: the newest that parses is the
  // trailer. A key it lacks comes from the newest older one that has it: a linearized file's last
  // section leaves Root and Info to its first-page section, and a damaged trailer loses keys.
  std::vector<std::pair<int64_t, bool>> trailers;  // offset, whether a cross-reference stream
  const std::string_view data = FileData;
  for (size_t at = FindLast(data, "trailer"); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : FindLast(data, "trailer", at - 1)) {
    trailers.emplace_back(static_cast<int64_t>(at), false);
  }
  for (const int64_t at : index.xrefStreams) trailers.emplace_back(at, true);
  std::sort(trailers.begin(), trailers.end(), std::greater<>());
  // A trailer inside a stream's data (that of a file attached uncompressed) is none of this file's.
  TEmbeddedFileEnds embeddedEnds(data);
  auto insideStreamData = [&](int64_t at) {
    const auto after = std::upper_bound(index.headers.begin(), index.headers.end(), at,
                                        [](int64_t pos, const detail::RawHeaderIndex::Header& h) { return pos < h.offset; });
    if (after == index.headers.begin()) return false;
    const size_t body = AfterObj(data, std::prev(after)->offset);
    const size_t streamAt = Find(data, kStreamKeyword, body, static_cast<size_t>(at));
    if (streamAt == std::string_view::npos || data.substr(body, streamAt - body).find("endobj") != std::string_view::npos)
      return false;
    const size_t d = DataStart(data, streamAt);
    if (d == std::string_view::npos || d > static_cast<size_t>(at)) return false;
    int64_t end = embeddedEnds.At(static_cast<int64_t>(d));
    if (end < 0) end = ScanIndex().Find(kEndstreamKeyword, static_cast<int64_t>(d));
    return end < 0 || at < end;
  };
  TPDFDictionary* trailer = nullptr;
  for (const auto& [at, stream] : trailers) {
    if (!stream && insideStreamData(at)) continue;
    TPDFDictionary* dict = stream ? XRefStreamTrailer(at)
                                  : As<TPDFDictionary>(Structure->ParseText(TrailerTextAt(data, static_cast<size_t>(at))));
    if (!dict || !trailer) {
      trailer = trailer ? trailer : dict;
      continue;
    }
    for (int32_t k = 0; k < dict->Count(); ++k) {
      const TPDFPair pair = dict->Pair(k);
      if (!pair.Key || !pair.Value || trailer->GetValue(pair.Key->Name)) continue;
      // Where an older section points is no part of the newest one.
      if (pair.Key->Name == "Prev" || pair.Key->Name == "XRefStm") continue;
      trailer->SetValue(pair.Key->Name, Structure->ParseText(pair.Value->ToString()));
    }
  }
  if (trailer) Trailer = trailer;
  Rebuilt = true;
  BuildObjectList();
  if (!index.objectStreams.empty() && Trailer) {
    // Objects whose copy standing last lies in an object stream are served from there.
    ReadRawObjectStreams(index);
    auto inStream = [&](int32_t number) {
      const detail::RawHeaderIndex::Copy* copy = index.lastCopy.Find(number);
      return copy && copy->compressed;
    };
    std::erase_if(XRef, [&](const TPDFXRefEntry& record) { return inStream(record.Number); });
    std::vector<int32_t> compressed;
    index.lastCopy.ForEach([&](int32_t number, const detail::RawHeaderIndex::Copy& copy) {
      if (copy.compressed) compressed.push_back(number);
    });
    std::sort(compressed.begin(), compressed.end());
    for (int32_t number : compressed) {
      const detail::RawHeaderIndex::Copy& copy = index.lastCopy.At(number);
      TPDFXRefEntry record;
      record.Number = number;
      record.InUse = true;
      record.Compressed = true;
      record.StreamNumber = copy.streamNumber;
      record.StreamIndex = copy.streamIndex;
      XRef.push_back(record);
    }
    XRefCount = static_cast<int32_t>(XRef.size());
    if (!compressed.empty()) BuildObjectList();
  }
  return Trailer != nullptr;
}

TPDFDictionary* TPDFDocument::XRefStreamTrailer(int64_t offset) {
  int64_t consumed = 0;
  const size_t body = AfterObj(FileData, offset);
  auto* dict = As<TPDFDictionary>(Structure->ParseObjectAt(FileData, static_cast<int64_t>(body) + 1, consumed));
  if (!dict) return nullptr;
  for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter", "DecodeParms"}) dict->Delete(key);
  return dict;
}

void TPDFDocument::KeepRawHeaders() {
  auto index = std::make_unique<detail::RawHeaderIndex>();
  const std::string_view data = FileData;
  const auto fileLength = static_cast<int64_t>(data.size());
  // Offsets of every header of a number, made when a Length reference first needs them: most files
  // give their streams' lengths directly and never pay for the analysis.
  std::unordered_map<int32_t, std::vector<int64_t>> copiesOf;
  auto lengthThrough = [&](int64_t number, int64_t dataStart) -> std::optional<int64_t> {
    if (copiesOf.empty()) {
      TPDFRawAnalyser analyser;
      analyser.Analyse(data);
      for (int32_t i = 0; i < analyser.Count; ++i) copiesOf[analyser.Number(i)].push_back(analyser.Offset(i));
    }
    if (number > INT32_MAX) return std::nullopt;
    const auto it = copiesOf.find(static_cast<int32_t>(number));
    if (it == copiesOf.end()) return std::nullopt;
    std::optional<int64_t> any;
    for (int64_t offset : it->second) {
      size_t p = AfterObj(data, offset);
      SkipWhite(data, p);
      const auto value = DigitsAt(data, p);
      if (!value) continue;
      if (EndstreamFollows(data, dataStart + *value)) return value;
      if (!any) any = value;
    }
    return any;
  };

  // Headers inside strings, comments and stream data belong to the object around them.
  TObjectCarver carver(data, ScanIndex(), lengthThrough);
  for (auto header = carver.NextHeader(0); header;) {
    const auto body = static_cast<int64_t>(AfterObj(data, header->offset));
    const TObjectCarver::Extent extent = carver.Carve(body);
    if (header->number >= 0 && header->number <= kMaxFileNumber) {
      index->headers.push_back({header->number, header->generation, header->offset, 0, extent.whole});
      if (extent.streamAt != std::string_view::npos) {
        const std::string_view dict = data.substr(static_cast<size_t>(body), extent.streamAt - static_cast<size_t>(body));
        if (HoldsName(dict, "/ObjStm")) index->objectStreams.push_back(index->headers.size() - 1);
        if (HoldsName(dict, "/XRef")) index->xrefStreams.push_back(header->offset);
      }
    }
    header = carver.NextHeader(std::max(extent.end, body));
  }

  for (size_t k = 0; k < index->headers.size(); ++k) {
    detail::RawHeaderIndex::Header& header = index->headers[k];
    const int64_t next = k + 1 < index->headers.size() ? index->headers[k + 1].offset : fileLength;
    header.span = next - header.offset;
    // Headers are in file order, so a later copy replaces an earlier one, unless only the earlier is whole.
    const auto [copy, added] = index->lastCopy.Slot(header.number);
    if (added || header.whole || !copy->whole) {
      *copy = {header.offset, header.span, header.generation, false, 0, 0, header.whole, true};
    }
    index->highest = std::max(index->highest, header.number);
  }
  fileHighest_ = std::max(fileHighest_, index->highest);
  rawHeaders_ = std::move(index);
}

namespace {

// The pairs of an object stream's header: none when "First" or "N" is no positive number or the data
// end before First.
TObjectStreamHeader RawObjectStreamPairs(TPDFStructure& structure, TPDFStream* stream) {
  if (!stream) return {};
  TPDFDictionary* dict = stream->Dictionary();
  const int64_t first = dict->GetInteger("First", 0);
  const int64_t count = dict->GetInteger("N", 0);
  if (first <= 0 || count <= 0) return {};
  const std::string header = DecodedDataPrefix(*stream, static_cast<size_t>(first));
  if (static_cast<uint64_t>(first) > header.size()) return {};
  return ReadObjectStreamHeader(structure, header, count);
}

}  // namespace

void TPDFDocument::ReadRawObjectStreams(detail::RawHeaderIndex& index) {
  // Encrypted data are read once decryption is set up; until then nothing is marked read.
  if (index.objectStreamsRead || !Trailer || (Trailer->GetValue("Encrypt") && !NeedsDecryption())) return;
  index.objectStreamsRead = true;
  for (const size_t h : index.objectStreams) {
    const detail::RawHeaderIndex::Header header = index.headers[h];
    // Only the copy its number resolves to can serve the objects it holds.
    const detail::RawHeaderIndex::Copy* own = index.lastCopy.Find(header.number);
    if (!own || own->compressed || own->offset != header.offset) continue;
    TPDFIndObj holder(this);
    holder.LoadMode = kLoadModeTolerant;
    holder.Number = header.number;
    holder.Generation = header.generation;
    holder.Offset = header.offset;
    holder.Span = header.span;
    TPDFObject* value = holder.Value();
    const TObjectStreamHeader pairs = RawObjectStreamPairs(*Structure, As<TPDFStream>(value));
    // The stream was read for its header alone.
    Structure->ReleaseTree(value);
    for (int64_t k = 0; k < static_cast<int64_t>(pairs.Pairs.size()); ++k) {
      const TObjectStreamPair& pair = pairs.Pairs[static_cast<size_t>(k)];
      if (pair.NumberKind == TObjectStreamPair::kOther) break;
      const int64_t n = pair.Number;
      if (pair.NumberKind != TObjectStreamPair::kInteger || n <= 0 || n > kMaxFileNumber) continue;
      const auto [copy, added] = index.lastCopy.Slot(static_cast<int32_t>(n));
      // A copy standing later, or one met before in this same stream, stays.
      if (!added && copy->offset >= header.offset && copy->whole) continue;
      *copy = {header.offset, 0, 0, true, header.number, static_cast<int32_t>(k), true, true};
      index.highest = std::max(index.highest, static_cast<int32_t>(n));
    }
  }
  fileHighest_ = std::max(fileHighest_, index.highest);
}

const detail::RawHeaderIndex& TPDFDocument::RawHeaders() {
  if (!rawHeaders_) KeepRawHeaders();
  return *rawHeaders_;
}

const detail::RawHeaderIndex::Copy* TPDFDocument::LastCopyOf(int32_t number) {
  RawHeaders();
  ReadRawObjectStreams(*rawHeaders_);
  return rawHeaders_->lastCopy.Find(number);
}

bool TPDFDocument::RelocateToLastCopy(TPDFIndObj& object) {
  // Objects made in memory have no header in the file. Objects of the table may have offset 0 and
  // span 0 too: several damaged entries read as offset 0.
  if (object.Unloaded || (!object.Compressed && object.Offset == 0 && object.Span == 0 && object.Modified)) {
    return false;
  }
  const detail::RawHeaderIndex::Copy* copy = LastCopyOf(object.Number);
  if (!copy) return false;
  if (copy->compressed) {
    if (object.Compressed && object.StreamNumber == copy->streamNumber && object.StreamIndex == copy->streamIndex)
      return false;
    object.Offset = 0;
    object.Span = 0;
    object.Generation = 0;
  } else {
    if (!object.Compressed && object.Offset == copy->offset && object.Generation == copy->generation &&
        object.Span == copy->span) {
      return false;
    }
    object.Offset = copy->offset;
    object.Span = copy->span;
    // The copy's own generation: a damaged entry may have changed the one the table gave.
    object.Generation = copy->generation;
  }
  object.Compressed = copy->compressed;
  object.StreamNumber = copy->streamNumber;
  object.StreamIndex = copy->streamIndex;
  return true;
}

bool TPDFDocument::ObjectStreamHasRoom(const TPDFIndObj& object) {
  TPDFIndObj* holder = FindObject(object.StreamNumber);
  auto* stream = holder && holder != &object ? As<TPDFStream>(holder->Value()) : nullptr;
  if (!stream) return false;
  TPDFDictionary* dict = stream->Dictionary();
  const auto* count = As<TPDFNumeric>(dict->GetValue("N", true));
  const bool typed = dict->TypeName() == "ObjStm";
  if (!typed && !(count && As<TPDFNumeric>(dict->GetValue("First", true)))) return false;
  return count && object.StreamIndex >= 0 && object.StreamIndex < count->AsInteger();
}

void TPDFDocument::AddXRefEntry(int32_t number, int32_t generationOrIndex, int64_t offsetOrStream, char kind) {
  if (number > HighestNumber) HighestNumber = number;
  if (number <= kMaxFileNumber) fileHighest_ = std::max(fileHighest_, number);
  if (kind == 'n') {
    offsetOrStream += sectionBase_;
    // An offset outside the file is no offset: the object is looked for.
    if (offsetOrStream < 0 || offsetOrStream >= static_cast<int64_t>(FileData.size())) kind = ' ';
  }
  if (kind == 'f') {
    // A clean free line of a classic table stands whatever other lines say; a free row of a stream whose
    // other rows are damaged may be damaged too.
    if (number > 0) freeListed_.emplace_back(number, section_);
    return;  // free entries claim nothing
  }
  if (kind == ' ') {
    unknownEntries_ = true;
    damagedSections_.insert(section_);
    if (number <= 0 || number > kMaxFileNumber) return;
  } else if (kind != 'n' && kind != 'c') {
    return;
  }
  // Negative numbers are never claimed, so each is kept.
  const bool newlyAdded = number < 0 || SeenNumbers.Insert(number);
  if (!newlyAdded) return;
  TPDFXRefEntry record;
  record.Number = number;
  record.InUse = true;
  record.Section = section_;
  if (kind == 'n') {
    record.Offset = offsetOrStream;
    record.Generation = generationOrIndex;
  } else if (kind == 'c') {
    record.Compressed = true;
    record.StreamNumber = static_cast<int32_t>(static_cast<uint32_t>(offsetOrStream));
    record.StreamIndex = generationOrIndex;
  } else {
    record.Unknown = true;
  }
  XRef.push_back(record);
  XRefCount = static_cast<int32_t>(XRef.size());
}

void TPDFDocument::SetTrailerText(std::string_view text) {
  if (Trailer) return;  // the newest trailer that parses wins
  auto* trailer = As<TPDFDictionary>(Structure->ParseText(text));
  if (!trailer) return;
  Trailer = trailer;
  for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) Trailer->Delete(key);
}

void TPDFDocument::AddSectionOffset(int64_t offset) {
  if (offset >= 0) {
    SectionOffsets.push_back(offset + sectionBase_);
    return;
  }
  if (offset == INT64_MIN) return;
  // The reader withdraws an offset that turned out not to start a section.
  std::replace(SectionOffsets.begin(), SectionOffsets.end(), -offset + sectionBase_, int64_t{0});
}

void TPDFDocument::BuildObjectList() { MakeObjects(OrderRecords()); }

std::vector<TPDFDocument::ListedRecord> TPDFDocument::OrderRecords() {
  using Entry = ListedRecord;
  // Entries at key 0 (objects in object streams, mostly) are gathered first, already in order; only
  // the rest need sorting, and often are in order already.
  std::vector<Entry> list;
  list.reserve(SectionOffsets.size() + XRef.size());
  for (const bool zero : {true, false}) {
    for (int64_t offset : SectionOffsets) {
      if ((SortKey(offset) == 0) == zero) list.push_back({SortKey(offset), -1});
    }
    for (size_t i = 0; i < XRef.size(); ++i) {
      const int64_t key = SortKey(XRef[i].Offset);
      if (XRef[i].InUse && (key == 0) == zero) list.push_back({key, static_cast<int32_t>(i)});
    }
  }
  const auto rest = std::find_if(list.begin(), list.end(), [](const Entry& e) { return e.key != 0; });
  const auto before = [](const Entry& a, const Entry& b) { return a.key != b.key ? a.key < b.key : a.tag < b.tag; };
  if (!std::is_sorted(rest, list.end(), before)) {
    // Tags are unique, so every sort gives the same order: offset and tag packed into one key sort
    // fastest, unless a section offset far outside the file leaves no room for the tag.
    int64_t highest = 0;
    for (auto e = rest; e != list.end(); ++e) highest = std::max(highest, e->key);
    const int tagBits = std::bit_width(XRef.size());
    const int keyBits = std::bit_width(static_cast<uint64_t>(highest));
    if (keyBits + tagBits <= 64) {
      std::vector<uint64_t> keys;
      keys.reserve(static_cast<size_t>(list.end() - rest));
      for (auto e = rest; e != list.end(); ++e)
        keys.push_back(static_cast<uint64_t>(e->key) << tagBits | static_cast<uint64_t>(e->tag + 1));
      detail::SortKeys(keys, keyBits + tagBits);
      const uint64_t tagMask = (uint64_t{1} << tagBits) - 1;
      auto e = rest;
      for (const uint64_t key : keys) *e++ = {static_cast<int64_t>(key >> tagBits), static_cast<int32_t>(key & tagMask) - 1};
    } else {
      std::sort(rest, list.end(), before);
    }
  }

  SwapEqualOffsets(list);
  return list;
}

void TPDFDocument::SwapEqualOffsets(const std::vector<ListedRecord>& list) {
  // Among equal offsets the lower number comes first, as far as one pass of neighbour swaps gets.
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    const ListedRecord& a = list[i];
    const ListedRecord& b = list[i + 1];
    if (a.key == b.key && a.tag >= 0 && b.tag >= 0 &&
        XRef[static_cast<size_t>(b.tag)].Number < XRef[static_cast<size_t>(a.tag)].Number) {
      std::swap(XRef[static_cast<size_t>(a.tag)], XRef[static_cast<size_t>(b.tag)]);
    }
  }
}

std::vector<int64_t> TPDFDocument::RecordKeys() const {
  std::vector<int64_t> keys;
  keys.reserve(XRef.size());
  for (const TPDFXRefEntry& record : XRef) keys.push_back(record.InUse ? SortKey(record.Offset) : -1);
  return keys;
}

void TPDFDocument::MakeObjects(const std::vector<ListedRecord>& list) {
  Objects.clear();
  const auto fileLength = static_cast<int64_t>(FileData.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].tag < 0) continue;
    const TPDFXRefEntry& record = XRef[static_cast<size_t>(list[i].tag)];
    int64_t next = fileLength;
    if (i + 1 < list.size()) {
      next = list[i + 1].key;
      if (next == SortKey(record.Offset) && i + 2 < list.size()) next = list[i + 2].key;
    }
    if (!record.InUse || record.Generation < 0) continue;
    auto object = std::make_unique<TPDFIndObj>(this);
    object->LoadMode = LoadMode;
    object->Offset = record.Offset;
    object->Span = next - record.Offset;
    object->Number = record.Number;
    object->Generation = record.Generation;
    object->Compressed = record.Compressed;
    object->StreamNumber = record.StreamNumber;
    object->StreamIndex = record.StreamIndex;
    Objects.push_back(std::move(object));
  }
  RebuildNumberIndex();
}

void TPDFDocument::MarkLinearization() {
  const std::string_view head = Head(FileData);
  if (head.find("/Linearized") == std::string_view::npos) {
    Linearized = false;
    return;
  }
  // The first " obj" in the head: generation digits right in front, the object number before them.
  const size_t objAt = head.find(" obj");
  if (objAt == std::string_view::npos) return;
  size_t generationStart = objAt;
  while (generationStart > 0 && IsDigit(head[generationStart - 1])) --generationStart;
  if (generationStart == objAt) return;
  size_t numberEnd = generationStart;
  while (numberEnd > 0 && !IsDigit(head[numberEnd - 1])) --numberEnd;
  size_t numberStart = numberEnd;
  while (numberStart > 0 && IsDigit(head[numberStart - 1])) --numberStart;
  if (numberStart == numberEnd) return;
  int64_t number = 0;
  for (size_t i = numberStart; i < numberEnd && number <= INT32_MAX; ++i) number = number * 10 + (head[i] - '0');
  if (number > INT32_MAX) return;

  TPDFIndObj* object = FindObject(static_cast<int32_t>(number));
  auto* dict = object ? As<TPDFDictionary>(object->Value()) : nullptr;
  if (!dict || dict->IndexOf("Linearized") < 0) return;
  // Only a parameter dictionary is emptied: its Linearized entry is a number, it has no Type, and it is
  // not the catalog. A catalog or page that merely holds the key keeps what the document needs.
  if (!As<TPDFNumeric>(dict->GetValue("Linearized")) || dict->IndexOf("Type") >= 0) return;
  if (const auto* root = Trailer ? As<TPDFIndRef>(Trailer->GetValue("Root")) : nullptr;
      root && root->Number == object->Number) {
    return;
  }
  Linearized = true;
  // Saved as an empty dictionary: the rewritten file is no longer linearized.
  dict->Clear();
}

}  // namespace pdf
