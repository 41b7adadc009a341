// The load road: header, cross-reference (read, fixed up or rebuilt), object list, decryption set-up,
// pages root, page tree and the linearization dictionary.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/indobj_p.h"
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
// Records the cross-reference array starts with; it doubles when fewer than kXRefSlack stay free.
constexpr size_t kInitialXRefRecords = 1000;
constexpr size_t kXRefSlack = 10;
// More records than this, all at offset 0, mean the table's offsets are worthless.
constexpr size_t kZeroOffsetLimit = 5;
// Object numbers a file may use; a table entry or header text above it is junk, and numbering new objects
// above it would run out of numbers.
constexpr int32_t kMaxFileNumber = 8'388'607;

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
        SeenNumbers.clear();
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
  reader.OnEntry = [this](int32_t number, int32_t third, int64_t second, char kind) {
    AddXRefEntry(number, third, second, kind);
  };
  reader.OnTrailer = [this](std::string_view text) { SetTrailerText(text); };
  reader.OnSection = [this](int64_t offset) { AddSectionOffset(offset); };

  Trailer = nullptr;
  Rebuilt = false;
  fileHighest_ = 0;
  StartXRef = -1;
  XRef.assign(kInitialXRefRecords, TPDFXRefEntry{});
  XRefCount = 0;
  const int64_t x = reader.FindStartXRef();
  bool ok = reader.ReadSection(x);
  if (ok) StartXRef = x;
  XRef.resize(static_cast<size_t>(XRefCount));

  ApplyShiftFixUp();
  // Fails this attempt without a rebuild, so that the attempt with the junk dropped reads the table
  // (a rebuild would lose what only the table knows: objects in object streams, which copy is newest).
  if (TableMissesByJunk(FileData, XRef, ok && Trailer)) return false;
  BuildObjectList();

  const auto zeroOffsets = std::count_if(XRef.begin(), XRef.end(),
                                         [](const TPDFXRefEntry& r) { return r.InUse && r.Offset == 0; });
  if (static_cast<size_t>(zeroOffsets) > kZeroOffsetLimit && static_cast<size_t>(zeroOffsets) == XRef.size()) {
    ok = false;
  }
  // Everything after this point needs a trailer; a read that left none counts as failed.
  if (!Trailer) ok = false;
  if (!ok) ok = RebuildFromRawScan();
  return ok;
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
  TPDFRawAnalyser analyser;
  analyser.Analyse(FileData);
  KeepRawHeaders(analyser);
  XRef.clear();
  XRef.reserve(static_cast<size_t>(analyser.Count));
  for (int32_t i = 0; i < analyser.Count; ++i) {
    TPDFXRefEntry record;
    record.Number = analyser.Number(i);
    record.Generation = analyser.Generation(i);
    record.Offset = analyser.Offset(i);
    record.InUse = true;
    XRef.push_back(record);
  }
  XRefCount = static_cast<int32_t>(XRef.size());
  // Unlike a trailer from the reader, nothing is deleted from this one.
  if (auto* trailer = As<TPDFDictionary>(Structure->ParseText(analyser.TrailerText))) Trailer = trailer;
  Rebuilt = true;
  BuildObjectList();
  return Trailer != nullptr;
}

void TPDFDocument::KeepRawHeaders(const TPDFRawAnalyser& analyser) {
  auto headers = std::make_unique<detail::RawHeaderIndex>();
  const auto fileLength = static_cast<int64_t>(FileData.size());
  // The analyser lists headers in file order, so a later copy replaces an earlier one.
  for (int32_t i = 0; i < analyser.Count; ++i) {
    const int32_t number = analyser.Number(i);
    if (number < 0 || number > kMaxFileNumber) continue;
    const int64_t next = i + 1 < analyser.Count ? analyser.Offset(i + 1) : fileLength;
    headers->lastCopy[number] = {analyser.Offset(i), next - analyser.Offset(i), analyser.Generation(i)};
    headers->highest = std::max(headers->highest, number);
  }
  fileHighest_ = std::max(fileHighest_, headers->highest);
  rawHeaders_ = std::move(headers);
}

const detail::RawHeaderIndex& TPDFDocument::RawHeaders() {
  if (!rawHeaders_) {
    TPDFRawAnalyser analyser;
    analyser.Analyse(FileData);
    KeepRawHeaders(analyser);
  }
  return *rawHeaders_;
}

bool TPDFDocument::RelocateToLastCopy(TPDFIndObj& object) {
  // Objects in object streams and objects made in memory have no header in the file. Objects of the
  // table may have offset 0 and span 0 too: several damaged entries read as offset 0.
  if (object.Compressed || object.Unloaded || (object.Offset == 0 && object.Span == 0 && object.Modified)) {
    return false;
  }
  const auto& copies = RawHeaders().lastCopy;
  const auto it = copies.find(object.Number);
  if (it == copies.end()) return false;
  object.Offset = it->second.offset;
  object.Span = it->second.span;
  // The copy's own generation: a damaged entry may have changed the one the table gave.
  object.Generation = it->second.generation;
  return true;
}

void TPDFDocument::AddXRefEntry(int32_t number, int32_t generationOrIndex, int64_t offsetOrStream, char kind) {
  if (number > HighestNumber) HighestNumber = number;
  if (number <= kMaxFileNumber) fileHighest_ = std::max(fileHighest_, number);
  if (kind != 'n' && kind != 'c') return;  // free entries claim nothing
  // Negative numbers are never claimed, so each is kept.
  const bool newlyAdded = number < 0 || SeenNumbers.insert(number).second;
  if (!newlyAdded) return;
  TPDFXRefEntry record;
  record.Number = number;
  record.InUse = true;
  if (kind == 'n') {
    record.Offset = offsetOrStream;
    record.Generation = generationOrIndex;
  } else {
    record.Compressed = true;
    record.StreamNumber = static_cast<int32_t>(static_cast<uint32_t>(offsetOrStream));
    record.StreamIndex = generationOrIndex;
  }
  if (static_cast<size_t>(XRefCount) >= XRef.size()) XRef.resize(std::max(XRef.size() * 2, kInitialXRefRecords));
  XRef[static_cast<size_t>(XRefCount)] = record;
  ++XRefCount;
  if (XRef.size() - static_cast<size_t>(XRefCount) < kXRefSlack) XRef.resize(XRef.size() * 2);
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
    SectionOffsets.push_back(offset);
    return;
  }
  if (offset == INT64_MIN) return;
  // The reader withdraws an offset that turned out not to start a section.
  std::replace(SectionOffsets.begin(), SectionOffsets.end(), -offset, int64_t{0});
}

void TPDFDocument::BuildObjectList() {
  struct Entry {
    int64_t key;
    int32_t tag;  // index into XRef, or -1 for a section offset
  };
  std::vector<Entry> list;
  list.reserve(SectionOffsets.size() + XRef.size());
  for (int64_t offset : SectionOffsets) list.push_back({SortKey(offset), -1});
  for (size_t i = 0; i < XRef.size(); ++i) {
    if (XRef[i].InUse) list.push_back({SortKey(XRef[i].Offset), static_cast<int32_t>(i)});
  }
  std::sort(list.begin(), list.end(),
            [](const Entry& a, const Entry& b) { return a.key != b.key ? a.key < b.key : a.tag < b.tag; });

  // Among equal offsets the lower number comes first, as far as one pass of neighbour swaps gets.
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    const Entry& a = list[i];
    const Entry& b = list[i + 1];
    if (a.key == b.key && a.tag >= 0 && b.tag >= 0 &&
        XRef[static_cast<size_t>(b.tag)].Number < XRef[static_cast<size_t>(a.tag)].Number) {
      std::swap(XRef[static_cast<size_t>(a.tag)], XRef[static_cast<size_t>(b.tag)]);
    }
  }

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
