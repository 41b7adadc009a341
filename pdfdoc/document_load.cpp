// The load road: header, cross-reference (read, fixed up or rebuilt), object list, decryption set-up,
// pages root, page tree and the linearization dictionary. Where the table's objects really stand is the
// locator's (document_locate.cpp).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/indobj_p.h"
#include "pdfdoc/keysort.h"
#include "pdfdoc/object.h"
#include "pdfdoc/objectcarver.h"
#include "pdfdoc/pagetree.h"
#include "pdfdoc/xrefreader.h"

namespace pdf {

namespace {

using detail::HoldsName;
using detail::kMaxFileNumber;
using detail::kSectionWindow;
using detail::kStreamKeyword;
using detail::kXRefTypeReach;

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

constexpr std::string_view kHeaderMark = "%PDF-";
constexpr std::string_view kPostScriptMark = "%!PS-Adobe-";
std::string_view Head(const std::string& data) { return std::string_view(data).substr(0, kHeadSize); }

// The version text at the start of `window`: the run of digits and points.
std::string VersionRun(std::string_view window) {
  size_t n = 0;
  while (n < window.size() && (detail::IsDigit(window[n]) || window[n] == '.')) ++n;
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

// A section's window starts this many bytes before its offset.
constexpr int64_t kSectionLead = 10;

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
  if (EncryptNamesNoObject()) {
    Trailer->Delete("Encrypt");
    EncryptParsed = false;
    encrypt = nullptr;
  }
  if (As<TPDFDictionary>(encrypt) || As<TPDFIndRef>(encrypt)) {
    // Objects read while the table was being completed may have read the dictionary through records
    // that were still unknown: it is read again from the final table.
    EncryptParsed = false;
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
  NoteLostXRefStms(reader.XRefStmLost);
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
  if (ok && Trailer) LocateListedObjects(order);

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
    while (p > 0 && detail::IsDigit(data[p - 1])) --p;
    while (p > 0 && detail::IsHeaderWhite(data[p - 1])) --p;
    while (p > 0 && detail::IsDigit(data[p - 1])) --p;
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
void TPDFDocument::NoteLostXRefStms(const std::vector<int64_t>& tables) {
  for (const int64_t table : tables) {
    for (size_t k = 0; k < sectionAt_.size(); ++k) {
      if (sectionAt_[k] != table + sectionBase_) continue;
      // The table lost the entries its stream held; its free lines stood only to be overridden by them.
      const auto section = static_cast<int32_t>(k + 1);
      entriesLost_ = true;
      damagedSections_.insert(section);
      std::erase_if(freeListed_, [section](const auto& listed) { return listed.second == section; });
    }
  }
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
  if (Trailer) {
    // The newest trailer that parses wins, but an older one's Encrypt still holds for the objects it
    // encrypted while no newer trailer names one.
    if (text.find("/Encrypt") != std::string_view::npos && !Trailer->GetValue("Encrypt")) TakeOlderEncrypt(text);
    return;
  }
  auto* trailer = As<TPDFDictionary>(Structure->ParseText(text));
  if (!trailer) return;
  Trailer = trailer;
  for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) Trailer->Delete(key);
}

bool TPDFDocument::EncryptNamesNoObject() {
  // A security handler's dictionary is never in an object stream: the headers in the file are all it can be.
  const auto* ref = Trailer ? As<TPDFIndRef>(Trailer->GetValue("Encrypt")) : nullptr;
  return ref && !FindObject(ref->Number) && !RawHeaders().lastCopy.Find(ref->Number);
}

void TPDFDocument::TakeOlderEncrypt(std::string_view text) {
  auto* older = As<TPDFDictionary>(Structure->ParseText(text));
  if (!older) return;
  if (const TPDFObject* encrypt = older->GetValue("Encrypt")) {
    Trailer->SetValue("Encrypt", Structure->ParseText(encrypt->ToString()));
    // The file key was made with the ID of the trailer that named the handler.
    if (const TPDFObject* id = older->GetValue("ID"); id && !Trailer->GetValue("ID"))
      Trailer->SetValue("ID", Structure->ParseText(id->ToString()));
  }
  Structure->ReleaseTree(older);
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
  while (generationStart > 0 && detail::IsDigit(head[generationStart - 1])) --generationStart;
  if (generationStart == objAt) return;
  size_t numberEnd = generationStart;
  while (numberEnd > 0 && !detail::IsDigit(head[numberEnd - 1])) --numberEnd;
  size_t numberStart = numberEnd;
  while (numberStart > 0 && detail::IsDigit(head[numberStart - 1])) --numberStart;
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
