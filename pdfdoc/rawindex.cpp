/*
 * Builds, on first request, an index of a file's objects by carving each object from its "N G obj"
 * header, plus the offsets of "trailer", "startxref" and "xref" keywords that no carved object
 * passed over. It also records where each stream's data ends. Objects are kept as 24-byte packed
 * records. A parallel array of high 32-bit halves is added only for files too large for 32-bit
 * offsets. Stream Lengths given as references are resolved through a raw header scan, which runs
 * only when a reference first needs it.
 */
#include "pdfdoc/rawindex.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "pdfdoc/objectcarver.h"

namespace pdf {

using detail::AfterObj;
using detail::DigitsAt;
using detail::EndstreamFollows;
using detail::SkipWhite;

TRawIndex::TRawIndex(std::string_view file) : file_(file), strings_(file), embedded_(file), scan_(file) {}

TRawIndex::~TRawIndex() = default;

// Only numbers from 0 to kMaxFileNumber count as ones the file can use.
bool TRawIndex::Object::HasFileNumber() const { return number >= 0 && number <= detail::kMaxFileNumber; }

// The high halves array exists only in wide mode, one entry per packed record, so the same index
// reads both.
void TRawIndex::ObjectList::Reserve(size_t count, bool wide) {
  wide_ = wide;
  packed_.reserve(count);
  if (wide_) high_.reserve(count);
}

void TRawIndex::ObjectList::Add(const Object& object) {
  const auto low = [](int64_t at) { return static_cast<uint32_t>(static_cast<uint64_t>(at)); };
  const auto upper = [](int64_t at) { return static_cast<uint32_t>(static_cast<uint64_t>(at) >> 32); };
  // In narrow mode the file is smaller than kNoStream, so that value can stand for no stream. In
  // wide mode -1 splits into two all-ones halves, and joining them gives back -1.
  const uint32_t streamAt = object.streamAt < 0 && !wide_ ? kNoStream : low(object.streamAt);
  static_assert(sizeof(Packed) == 24);
  static_assert(detail::kHeaderReach + 3 <= UINT16_MAX, "the distance from a header's number past its obj");
  // The body is stored as its distance from the header's number, which the static_assert keeps
  // within 16 bits.
  packed_.push_back({low(object.offset), low(object.end), streamAt, object.number, object.generation,
                     static_cast<uint16_t>(object.body - object.offset), object.whole});
  if (wide_) high_.push_back({upper(object.offset), upper(object.end), upper(object.streamAt)});
}

void TRawIndex::ObjectList::Fit() {
  // Shrinks only when under half the reserved room is used: 1000 reserved and 400 objects shrinks,
  // 600 objects does not.
  if (packed_.size() >= packed_.capacity() / 2) return;
  packed_.shrink_to_fit();
  high_.shrink_to_fit();
}

TRawIndex::Object TRawIndex::ObjectList::operator[](size_t k) const {
  const Packed& p = packed_[k];
  Object object;
  object.number = p.number;
  object.generation = p.generation;
  object.whole = p.whole;
  if (wide_) {
    const High& h = high_[k];
    const auto join = [](uint32_t upper, uint32_t low) {
      return static_cast<int64_t>(static_cast<uint64_t>(upper) << 32 | low);
    };
    object.offset = join(h.offset, p.offset);
    object.end = join(h.end, p.end);
    object.streamAt = join(h.streamAt, p.streamAt);
  } else {
    object.offset = p.offset;
    object.end = p.end;
    object.streamAt = p.streamAt == kNoStream ? -1 : int64_t{p.streamAt};
  }
  object.body = object.offset + p.body;
  return object;
}

const TRawIndex::ObjectList& TRawIndex::Objects() {
  if (!read_) ReadStructure();
  return objects_;
}

const std::vector<int64_t>& TRawIndex::Keywords(Keyword keyword) {
  if (!read_) ReadStructure();
  return keywords_[keyword];
}

std::optional<int64_t> TRawIndex::StreamDataEnd(int64_t streamAt) {
  if (!read_) ReadStructure();
  // Pairing with the smallest second value makes lower_bound land on the first entry for streamAt,
  // which needs streamDataEnds_ sorted by stream offset.
  const std::pair<int64_t, int64_t> key(streamAt, std::numeric_limits<int64_t>::min());
  const auto it = std::lower_bound(streamDataEnds_.begin(), streamDataEnds_.end(), key);
  if (it == streamDataEnds_.end() || it->first != streamAt) return std::nullopt;
  return it->second;
}

int64_t TRawIndex::LastKeywordBefore(Keyword keyword, int64_t before) {
  const std::vector<int64_t>& at = Keywords(keyword);
  const auto it = std::lower_bound(at.begin(), at.end(), before);
  // Gives the last keyword strictly before `before`: with keywords at 10 and 50 and before = 50,
  // lower_bound stops at 50 and 10 is returned; -1 when none precedes.
  return it == at.begin() ? -1 : *std::prev(it);
}

void TRawIndex::ReadStructure() {
  // Set first, so a call back into the index while carving does not start a second read.
  read_ = true;
  const std::string_view data = file_;
  // Offsets of every header of a number, made when a Length reference first needs them: most files
  // give their streams' lengths directly and never pay for the analysis.
  std::unordered_map<int32_t, std::vector<int64_t>> copiesOf;
  // Among every header copy of the Length object, prefers the value after which an "endstream"
  // follows the data. With data at 1000 and copies holding 40 and 52, an "endstream" at 1052 picks
  // 52. Otherwise it uses the first copy that gives digits.
  auto lengthThrough = [&](int64_t number, int64_t dataStart) -> std::optional<int64_t> {
    if (copiesOf.empty()) {
      TPDFRawAnalyser analyser;
      analyser.Analyse(data);
      for (int32_t i = 0; i < analyser.Count; ++i) copiesOf[analyser.Number(i)].push_back(analyser.Offset(i));
    }
    // Numbers beyond int32 range cannot be keys of copiesOf.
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

  // The keywords wherever they stand, then those inside what the reading passes over taken out.
  static constexpr std::string_view kWords[kKeywords] = {"trailer", "startxref", "xref"};
  std::array<std::vector<int64_t>, kKeywords> found;
  for (size_t k = 0; k < kKeywords; ++k) {
    for (size_t at = data.find(kWords[k]); at != std::string_view::npos; at = data.find(kWords[k], at + 1)) {
      // Skips the "xref" inside "startxref", which is found on its own.
      if (k == kXref && at >= 5 && data.substr(at - 5, 5) == "start") continue;
      found[k].push_back(static_cast<int64_t>(at));
    }
  }
  std::array<std::vector<bool>, kKeywords> passed;
  for (size_t k = 0; k < kKeywords; ++k) passed[k].assign(found[k].size(), false);

  // Room for every header at once: each has an "obj" no "end" comes before, so their count bounds the
  // objects'. Growing by doubling would hold the old and the new array at once, half of it unused.
  size_t headerWords = 0;
  // Jumps between 'j' bytes with memchr, counting "obj" not ending "endobj".
  for (size_t at = 0; at < data.size(); ++at) {
    const void* j = std::memchr(data.data() + at, 'j', data.size() - at);
    if (j == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(j) - data.data());
    headerWords += at >= 2 && data.substr(at - 2, 3) == "obj" && (at < 5 || data.substr(at - 5, 3) != "end");
  }
  objects_.Reserve(headerWords, data.size() >= ObjectList::kNoStream);

  detail::TObjectCarver carver(data, *this, lengthThrough);
  // Marks every keyword in [from, to) as lying inside what the carver passed over.
  carver.OnPassed = [&](int64_t from, int64_t to) {
    for (size_t k = 0; k < kKeywords; ++k) {
      const std::vector<int64_t>& at = found[k];
      for (auto it = std::lower_bound(at.begin(), at.end(), from); it != at.end() && *it < to; ++it)
        passed[k][static_cast<size_t>(it - at.begin())] = true;
    }
  };
  carver.OnStream = [&](int64_t streamAt, int64_t dataEnd) { streamDataEnds_.emplace_back(streamAt, dataEnd); };
  // The next header is searched from past the body even when the carved end falls short of it, so
  // the loop always moves forward.
  for (auto header = carver.NextHeader(0); header;) {
    const auto body = static_cast<int64_t>(AfterObj(data, header->offset));
    const detail::TObjectCarver::Extent extent = carver.Carve(body);
    objects_.Add({header->number, header->generation, header->offset, body, extent.end,
                        extent.streamAt == std::string_view::npos ? -1 : static_cast<int64_t>(extent.streamAt),
                        extent.whole});
    header = carver.NextHeader(std::max(extent.end, body));
  }
  objects_.Fit();
  // Those passed over are taken out in place: the list of every keyword becomes the index's own.
  for (size_t k = 0; k < kKeywords; ++k) {
    std::vector<int64_t>& at = found[k];
    size_t kept = 0;
    for (size_t i = 0; i < at.size(); ++i) {
      // Compacts in place, keeping order, so the kept keywords stay sorted for lower_bound.
      if (!passed[k][i]) at[kept++] = at[i];
    }
    at.resize(kept);
    keywords_[k] = std::move(at);
  }
}

}  // namespace pdf
