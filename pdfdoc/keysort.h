// Sorting of 64-bit keys in passes over their digits. The object list (by offset) and the number index
// (by number) sort every object of a file on each open; keys that pack the order and a unique tag
// into one word sort in a few linear passes where a comparison sort takes a pass per level.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pdf::detail {

// Sorts `keys`, all below 2^bits, ascending.
inline void SortKeys(std::vector<uint64_t>& keys, int bits) {
  constexpr int kDigitBits = 11;
  constexpr uint64_t kDigitMask = (uint64_t{1} << kDigitBits) - 1;
  // Below this many keys the counting arrays cost more than the comparisons.
  constexpr size_t kFewKeys = 1024;
  if (keys.size() < kFewKeys) {
    std::sort(keys.begin(), keys.end());
    return;
  }
  std::vector<uint64_t> moved(keys.size());
  std::vector<size_t> start(size_t{1} << kDigitBits);
  for (int shift = 0; shift < bits; shift += kDigitBits) {
    std::fill(start.begin(), start.end(), 0);
    for (const uint64_t key : keys) ++start[(key >> shift) & kDigitMask];
    // All keys share this digit: the pass would move nothing.
    if (start[(keys.front() >> shift) & kDigitMask] == keys.size()) continue;
    size_t sum = 0;
    for (size_t& s : start) {
      const size_t n = s;
      s = sum;
      sum += n;
    }
    for (const uint64_t key : keys) moved[start[(key >> shift) & kDigitMask]++] = key;
    keys.swap(moved);
  }
}

}  // namespace pdf::detail
