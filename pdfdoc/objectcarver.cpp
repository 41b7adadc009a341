// The object carver: where a raw object ends, read lexically.
#include "pdfdoc/objectcarver.h"

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pdf::detail {

namespace {

// A dictionary's "Length": a direct number, or the number of the object a reference names.
struct LengthEntry {
  std::optional<int64_t> direct;
  std::optional<int64_t> reference;
};

LengthEntry ReadLength(std::string_view dict) {
  LengthEntry entry;
  for (size_t at = dict.find("/Length"); at != std::string_view::npos; at = dict.find("/Length", at + 1)) {
    size_t p = at + 7;
    if (p < dict.size() && !IsTokenBoundary(dict[p])) continue;  // "/Length1" and the like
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

}  // namespace

TObjectCarver::TObjectCarver(std::string_view data, TRawIndex& index, LengthOf lengthOf)
    : data_(data), size_(static_cast<int64_t>(data.size())), scan_(index.Scan()), embedded_(index.EmbeddedEnds()),
      strings_(index.Strings()),
      lengthOf_(std::move(lengthOf)) {
  for (const unsigned char c : std::string_view("(%eso")) special_[c] = true;
}

std::optional<TRawHeader> TObjectCarver::NextHeader(int64_t from) {
  while (from < size_) {
    // A candidate found from an earlier position serves while it is not passed.
    if (candidateFrom_ > from || (candidateJ_ >= 0 && candidate_.offset < from)) FindCandidate(from);
    if (candidateJ_ < 0) return std::nullopt;
    const void* hit = std::memchr(data_.data() + from, '%', static_cast<size_t>(candidate_.offset - from));
    if (!hit) return candidate_;
    const int64_t comment = static_cast<const char*>(hit) - data_.data();
    from = LineEnd(comment);
    if (OnPassed) OnPassed(comment, from);
  }
  return std::nullopt;
}

TObjectCarver::Extent TObjectCarver::Carve(int64_t body) {
  Extent extent;
  bool strings = true;  // off once a string of this object lost its ")": the object is damaged
  int64_t objectEnd = -1;
  int64_t p = body;
  while ((p = NextActive(p)) < size_) {
    switch (data_[static_cast<size_t>(p)]) {
      case '(': {
        const int64_t close = strings ? strings_.Close(p, objectEnd) : -1;
        strings = close >= 0;
        if (close >= 0 && OnPassed) OnPassed(p, close + 1);
        p = close >= 0 ? close + 1 : p + 1;
        break;
      }
      case '%': {
        const int64_t from = p;
        p = LineEnd(p);
        if (OnPassed) OnPassed(from, p);
        break;
      }
      case 'e':
        if (data_.substr(static_cast<size_t>(p)).starts_with("endobj") && !InName(data_, p)) {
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
        if (OnStream) OnStream(p, std::max<int64_t>(dataEnd, -1));
        if (dataEnd < 0) {
          // The data ran into another object, or into the end of the file.
          const int64_t cut = -dataEnd - 1;
          extent.end = cut;
          return extent;
        }
        if (OnPassed) OnPassed(static_cast<int64_t>(d), dataEnd);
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

int64_t TObjectCarver::NextActive(int64_t p) const {
  // Carves that start inside a run of bytes passed before (strings closing one after another in a run of
  // ")") pass it once: the long runs found are remembered, each as where it starts and the byte ending it.
  auto next = passed_.upper_bound(p);
  if (next != passed_.begin() && p <= std::prev(next)->second) return std::prev(next)->second;
  const int64_t limit = next == passed_.end() ? size_ : next->first;
  int64_t active = FirstActive(p, limit);
  if (next != passed_.end() && active == next->first) {
    active = next->second;
    passed_.erase(next);
  }
  // Bytes this close to the end are looked at one by one, differently from the rest: they are not kept.
  if (active - p >= kKeptRun && active <= size_ - kBlockReach) passed_.emplace(p, active);
  return active;
}

int64_t TObjectCarver::FirstActive(int64_t p, int64_t limit) const {
#ifdef __SSE2__
  const char* const base = data_.data();
  const __m128i open = _mm_set1_epi8('('), comment = _mm_set1_epi8('%');
  const __m128i e = _mm_set1_epi8('e'), n = _mm_set1_epi8('n');
  const __m128i s = _mm_set1_epi8('s'), t = _mm_set1_epi8('t');
  const __m128i o = _mm_set1_epi8('o'), b = _mm_set1_epi8('b');
  for (; p + kBlockReach <= size_ && p < limit; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + p));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + p + 1));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, open), _mm_cmpeq_epi8(x, comment)),
        _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(x, e), _mm_cmpeq_epi8(y, n)),
                                  _mm_and_si128(_mm_cmpeq_epi8(x, s), _mm_cmpeq_epi8(y, t))),
                     _mm_and_si128(_mm_cmpeq_epi8(x, o), _mm_cmpeq_epi8(y, b))));
    if (const int mask = _mm_movemask_epi8(hit)) return std::min(limit, p + __builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (p < limit && p < size_ && !special_[static_cast<unsigned char>(data_[static_cast<size_t>(p)])]) ++p;
  return std::min(p, limit);
}

int64_t TObjectCarver::LineEnd(int64_t from) const {
  const size_t at = data_.find_first_of("\r\n", static_cast<size_t>(from));
  return at == std::string_view::npos ? size_ : static_cast<int64_t>(at);
}

void TObjectCarver::FindCandidate(int64_t from) {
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

bool TObjectCarver::IsStreamKeyword(int64_t p) const {
  if (p == 0 || !data_.substr(static_cast<size_t>(p)).starts_with(kStreamKeyword)) return false;
  const char before = data_[static_cast<size_t>(p - 1)];
  return IsHeaderWhite(before) || before == '>';
}

int64_t TObjectCarver::DataEnd(int64_t body, int64_t streamAt, int64_t d) {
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

}  // namespace pdf::detail
