#include "pdfdoc/rawindex.h"

#include <algorithm>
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

const std::vector<TRawIndex::Object>& TRawIndex::Objects() {
  if (!read_) ReadStructure();
  return objects_;
}

const std::vector<int64_t>& TRawIndex::Keywords(Keyword keyword) {
  if (!read_) ReadStructure();
  return keywords_[keyword];
}

std::optional<int64_t> TRawIndex::StreamDataEnd(int64_t streamAt) {
  if (!read_) ReadStructure();
  const std::pair<int64_t, int64_t> key(streamAt, std::numeric_limits<int64_t>::min());
  const auto it = std::lower_bound(streamDataEnds_.begin(), streamDataEnds_.end(), key);
  if (it == streamDataEnds_.end() || it->first != streamAt) return std::nullopt;
  return it->second;
}

int64_t TRawIndex::LastKeywordBefore(Keyword keyword, int64_t before) {
  const std::vector<int64_t>& at = Keywords(keyword);
  const auto it = std::lower_bound(at.begin(), at.end(), before);
  return it == at.begin() ? -1 : *std::prev(it);
}

void TRawIndex::ReadStructure() {
  read_ = true;
  const std::string_view data = file_;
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

  // The keywords wherever they stand, then those inside what the reading passes over taken out.
  static constexpr std::string_view kWords[kKeywords] = {"trailer", "startxref", "xref"};
  std::array<std::vector<int64_t>, kKeywords> found;
  for (size_t k = 0; k < kKeywords; ++k) {
    for (size_t at = data.find(kWords[k]); at != std::string_view::npos; at = data.find(kWords[k], at + 1)) {
      if (k == kXref && at >= 5 && data.substr(at - 5, 5) == "start") continue;
      found[k].push_back(static_cast<int64_t>(at));
    }
  }
  std::array<std::vector<bool>, kKeywords> passed;
  for (size_t k = 0; k < kKeywords; ++k) passed[k].assign(found[k].size(), false);

  detail::TObjectCarver carver(data, *this, lengthThrough);
  carver.OnPassed = [&](int64_t from, int64_t to) {
    for (size_t k = 0; k < kKeywords; ++k) {
      const std::vector<int64_t>& at = found[k];
      for (auto it = std::lower_bound(at.begin(), at.end(), from); it != at.end() && *it < to; ++it)
        passed[k][static_cast<size_t>(it - at.begin())] = true;
    }
  };
  carver.OnStream = [&](int64_t streamAt, int64_t dataEnd) { streamDataEnds_.emplace_back(streamAt, dataEnd); };
  for (auto header = carver.NextHeader(0); header;) {
    const auto body = static_cast<int64_t>(AfterObj(data, header->offset));
    const detail::TObjectCarver::Extent extent = carver.Carve(body);
    objects_.push_back({header->number, header->generation, header->offset, body, extent.end,
                        extent.streamAt == std::string_view::npos ? -1 : static_cast<int64_t>(extent.streamAt),
                        extent.whole});
    header = carver.NextHeader(std::max(extent.end, body));
  }
  for (size_t k = 0; k < kKeywords; ++k) {
    for (size_t i = 0; i < found[k].size(); ++i) {
      if (!passed[k][i]) keywords_[k].push_back(found[k][i]);
    }
  }
}

}  // namespace pdf
