// The locator: where the objects a table lists really stand. Entries are checked against the headers
// they point at, objects are carved to see whether they are whole, and the raw index of every header and
// object-stream member completes or replaces a table that cannot be trusted.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/indobj_p.h"
#include "pdfdoc/object.h"
#include "pdfdoc/objectcarver.h"
#include "pdfdoc/objectstream.h"
#include "pdfdoc/rawanalyser.h"
#include "pdfdoc/rawindex.h"
#include "pdfdoc/xrefreader.h"

namespace pdf {

namespace {

using detail::AfterObj;
using detail::DigitsAt;
using detail::Find;
using detail::HoldsName;
using detail::kMaxFileNumber;
using detail::kSectionWindow;
using detail::kStreamKeyword;
using detail::SkipWhite;
using detail::TObjectCarver;

// Bytes after an object stream's header in which its "stream" keyword stands: its dictionary is short.
constexpr size_t kObjectStreamDictReach = 4096;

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

// One line of a section: the offset of the section that lists it, its number, and for a line in use
// the offset and generation it gives.
struct SectionLine {
  int64_t section = 0;
  int32_t number = 0;
  int64_t offset = 0;
  int32_t generation = 0;
};

// The lines of one kind ('f' free, 'n' in use) of the sections beside the trailers found by a rebuild
// (offset, and whether a cross-reference stream, in descending order of offset). A classic trailer's
// section is the table standing between it and the trailer before it.
std::vector<SectionLine> LinesOfSections(TRawIndex& raw, const std::vector<std::pair<int64_t, bool>>& trailers,
                                         char wanted, const std::vector<char>* numbers = nullptr) {
  const std::string_view data = raw.File();
  std::vector<SectionLine> lines;
  TPDFXRefReader reader(data);
  int64_t section = -1;
  reader.OnSection = [&section](int64_t offset) {
    if (offset >= 0) section = offset;
  };
  reader.OnEntry = [&](int32_t number, int32_t third, int64_t second, char kind) {
    if (kind != wanted || number <= 0) return;
    if (numbers && (static_cast<size_t>(number) >= numbers->size() || !(*numbers)[static_cast<size_t>(number)])) return;
    lines.push_back({section, number, second, third});
  };
  for (size_t k = 0; k < trailers.size(); ++k) {
    int64_t at = trailers[k].first;
    if (!trailers[k].second) {
      const int64_t before = k + 1 < trailers.size() ? trailers[k + 1].first : -1;
      const int64_t x = raw.LastKeywordBefore(TRawIndex::kXref, at);
      if (x < 0 || x < before) continue;
      at = x;
    }
    try {
      // Sections read before (reached by a newer one's chain) are not read again.
      reader.ReadSection(at);
    } catch (...) {
    }
  }
  return lines;
}

}  // namespace

void TPDFDocument::LocateListedObjects(std::vector<ListedRecord>& order) {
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
  const auto tokens = detail::HeaderTokensAt(data, p);
  if (!tokens || tokens->numberEnd - tokens->numberAt > 7 || tokens->generationEnd - tokens->generationAt > 5) {
    return std::nullopt;
  }
  size_t at = tokens->numberAt;
  const auto number = DigitsAt(data, at);
  at = tokens->generationAt;
  const auto generation = DigitsAt(data, at);
  p = tokens->objAt + 3;
  return EntryHeader{static_cast<int32_t>(*number), static_cast<int32_t>(*generation), static_cast<int64_t>(p)};
}

}  // namespace

bool TPDFDocument::VerifyEntries() {
  const std::string_view data = FileData;
  // A classic section whose entries land on other objects' headers is shifted (a line lost or added, a
  // subsection starting at the wrong number): its lines that land elsewhere say nothing about their
  // numbers; those that land on their own headers still do.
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
    std::vector<bool> own(XRef.size(), false);
    for (const auto& [i, body] : onOwnHeader) own[i] = true;
    for (size_t i = 0; i < XRef.size(); ++i) {
      TPDFXRefEntry& record = XRef[i];
      if (record.InUse && !own[i] && shiftedSections_.contains(record.Section)) record.Unknown = true;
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
  TObjectCarver carver(data, RawIndex(), lengthOf);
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
  TObjectCarver carver(FileData, RawIndex(), nullptr);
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

namespace {

// Look-alike copies of a number: headers standing after other tokens of their line (inside another
// object's value, where a block of the file written twice left them), after the copy a section lists and
// verifies, and before that section. The section, written after both, names the listed one. Of the
// sections listing a number on its own whole copy, the newest counts.
std::unordered_set<int64_t> CopiesASectionPassesOver(std::string_view data,
                                                     const std::vector<detail::RawHeaderIndex::Header>& headers,
                                                     const std::vector<SectionLine>& lines) {
  // The listed copy must read whole from its own header: one the doubled block cut short is not verified.
  auto verified = [&](const SectionLine& line) {
    const std::optional<EntryHeader> header = HeaderAtEntry(data, line.offset);
    if (!header || header->number != line.number || header->generation != line.generation) return false;
    const auto at = std::lower_bound(headers.begin(), headers.end(), line.offset,
                                     [](const detail::RawHeaderIndex::Header& h, int64_t pos) { return h.offset < pos; });
    return at != headers.end() && at->offset <= line.offset + kEntryLeadingWhite && at->number == line.number &&
           at->whole;
  };
  std::unordered_map<int32_t, SectionLine> newest;
  for (const SectionLine& line : lines) {
    const auto it = newest.find(line.number);
    if (it != newest.end() && it->second.section >= line.section) continue;
    if (verified(line)) newest[line.number] = line;
  }
  // A look-alike stands after other tokens of its line, inside the value the doubled block interrupted;
  // writers start a header on its own line or after "endobj", as a genuine later copy does.
  auto afterOtherTokens = [&data](int64_t offset) {
    auto p = static_cast<size_t>(offset);
    while (p > 0 && (data[p - 1] == ' ' || data[p - 1] == '\t')) --p;
    return p > 0 && data[p - 1] != '\n' && data[p - 1] != '\r' && !data.substr(0, p).ends_with("endobj");
  };
  std::unordered_set<int64_t> passed;
  for (const detail::RawHeaderIndex::Header& header : headers) {
    const auto it = newest.find(header.number);
    if (it != newest.end() && header.offset > it->second.offset + kEntryLeadingWhite &&
        header.offset < it->second.section && afterOtherTokens(header.offset))
      passed.insert(header.offset);
  }
  return passed;
}

}  // namespace

bool TPDFDocument::RebuildFromRawScan() {
  KeepRawHeaders();
  detail::RawHeaderIndex& index = *rawHeaders_;
  // Unlike a trailer from the reader, nothing is deleted from this one. Trailers count newest first by
  // where they stand, a cross-reference stream's dictionary being one: the newest that parses is the
  // trailer. A key it lacks comes from the newest older one that has it: a linearized file's last
  // section leaves Root and Info to its first-page section, and a damaged trailer loses keys.
  std::vector<std::pair<int64_t, bool>> trailers;  // offset, whether a cross-reference stream
  const std::string_view data = FileData;
  // A trailer inside a string, a comment or a stream's data (that of a file attached uncompressed) is
  // none of this file's.
  for (const int64_t at : RawIndex().Keywords(TRawIndex::kTrailer)) trailers.emplace_back(at, false);
  for (const int64_t at : index.xrefStreams) trailers.emplace_back(at, true);
  std::sort(trailers.begin(), trailers.end(), std::greater<>());
  // Where a number has several copies, those the sections pass over stand back for the listed one.
  std::unordered_set<int64_t> passedOver;
  // Numbers with more than one header (1: one seen, 2: more); only their lines are read.
  std::vector<char> repeated(static_cast<size_t>(index.highest) + 1, 0);
  bool anyRepeated = false;
  for (const detail::RawHeaderIndex::Header& header : index.headers) {
    char& seen = repeated[static_cast<size_t>(header.number)];
    anyRepeated = anyRepeated || seen != 0;
    seen = seen == 0 ? 1 : 2;
  }
  for (char& seen : repeated) seen = seen == 2;
  if (anyRepeated && !trailers.empty()) {
    passedOver = CopiesASectionPassesOver(data, index.headers, LinesOfSections(RawIndex(), trailers, 'n', &repeated));
    std::unordered_set<int32_t> affected;
    for (const detail::RawHeaderIndex::Header& header : index.headers)
      if (passedOver.contains(header.offset)) affected.insert(header.number);
    std::unordered_set<int32_t> chosen;
    for (const detail::RawHeaderIndex::Header& header : index.headers) {
      if (!affected.contains(header.number) || passedOver.contains(header.offset)) continue;
      const auto [copy, added] = index.lastCopy.Slot(header.number);
      if (chosen.insert(header.number).second || header.whole || !copy->whole)
        *copy = {header.offset, header.span, header.generation, false, 0, 0, header.whole, true};
    }
  }
  XRef.clear();
  XRef.reserve(index.headers.size());
  for (const detail::RawHeaderIndex::Header& header : index.headers) {
    // A copy cut short by another header stands back for a whole one.
    if (!header.whole && index.lastCopy.At(header.number).whole) continue;
    if (passedOver.contains(header.offset)) continue;
    TPDFXRefEntry record;
    record.Number = header.number;
    record.Generation = header.generation;
    record.Offset = header.offset;
    record.InUse = true;
    XRef.push_back(record);
  }
  XRefCount = static_cast<int32_t>(XRef.size());
  TPDFDictionary* trailer = nullptr;
  // A key of an older trailer is not taken when a newer section frees the object it names: the update
  // that freed it dropped the key on purpose. The sections are read once such a key comes up.
  std::optional<std::vector<SectionLine>> freeLines;
  auto freedAfter = [&](int64_t at, int32_t number) {
    if (!freeLines) freeLines = LinesOfSections(RawIndex(), trailers, 'f');
    return std::any_of(freeLines->begin(), freeLines->end(),
                       [&](const SectionLine& line) { return line.section > at && line.number == number; });
  };
  for (const auto& [at, stream] : trailers) {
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
      if (const auto* ref = As<TPDFIndRef>(pair.Value); ref && freedAfter(at, ref->Number)) continue;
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
  // Headers inside strings, comments and stream data belong to the object around them.
  const TRawIndex::ObjectList& objects = RawIndex().Objects();
  index->headers.reserve(objects.size());
  for (const TRawIndex::Object& object : objects) {
    if (!object.HasFileNumber()) continue;
    index->headers.push_back({object.number, object.generation, object.offset, 0, object.whole});
    if (object.streamAt >= 0) {
      const std::string_view dict = data.substr(static_cast<size_t>(object.body), static_cast<size_t>(object.streamAt - object.body));
      if (HoldsName(dict, "/ObjStm")) index->objectStreams.push_back(index->headers.size() - 1);
      if (HoldsName(dict, "/XRef")) index->xrefStreams.push_back(object.offset);
    }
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
  if (index.objectStreamsRead || !Trailer ||
      (Trailer->GetValue("Encrypt") && !NeedsDecryption() && !EncryptNamesNoObject()))
    return;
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

int64_t TPDFDocument::HeaderBetween(int64_t from, int64_t to) {
  const std::vector<detail::RawHeaderIndex::Header>& headers = RawHeaders().headers;
  const auto after = std::upper_bound(headers.begin(), headers.end(), from,
                                      [](int64_t pos, const detail::RawHeaderIndex::Header& h) { return pos < h.offset; });
  return after != headers.end() && after->offset < to ? after->offset : -1;
}

int64_t TPDFDocument::ObjectStartBetween(int64_t from, int64_t to, int64_t listed) {
  if (const int64_t header = HeaderBetween(from, to); header >= 0) return header;
  if (listed <= from || listed >= to) return -1;
  if (listedAtRecords_ != Objects.size() || listedAt_.empty()) {
    listedAt_.clear();
    for (const auto& object : Objects) {
      if (!object->Compressed && object->Offset > 0) listedAt_.emplace_back(object->Offset, object->Number);
    }
    std::sort(listedAt_.begin(), listedAt_.end());
    listedAtRecords_ = Objects.size();
  }
  // An entry pointing into this object by mistake names an object whose header stands elsewhere.
  const auto it = std::lower_bound(listedAt_.begin(), listedAt_.end(), std::pair<int64_t, int32_t>{listed, INT32_MIN});
  if (it == listedAt_.end() || it->first != listed) return -1;
  // Looking the copies up may read object streams, and so load objects that come back here.
  const int32_t number = it->second;
  return LastCopyOf(number) ? -1 : listed;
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

}  // namespace pdf
