// A set of object numbers. A table lists up to hundreds of thousands of them on each open; numbers a
// file can use are kept as bits, any others (negative, or too high for a file) in a hash set.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace pdf::detail {

class TNumberSet {
 public:
  // True when `number` was not in the set.
  bool Insert(int32_t number) {
    if (!Dense(number)) {
      const bool added = others_.insert(number).second;
      size_ += added;
      return added;
    }
    const auto word = static_cast<size_t>(number) / 64;
    if (word >= bits_.size()) bits_.resize(std::min(std::max(word + 1, bits_.size() * 2), kWords));
    const uint64_t bit = uint64_t{1} << (static_cast<uint32_t>(number) % 64);
    if (bits_[word] & bit) return false;
    bits_[word] |= bit;
    ++size_;
    return true;
  }

  bool Contains(int32_t number) const {
    if (!Dense(number)) return others_.contains(number);
    const auto word = static_cast<size_t>(number) / 64;
    return word < bits_.size() && (bits_[word] >> (static_cast<uint32_t>(number) % 64) & 1) != 0;
  }

  void Clear() {
    bits_.clear();
    others_.clear();
    size_ = 0;
  }

  size_t Size() const { return size_; }

  // How many numbers of the set lie in [from, to).
  size_t CountBetween(int64_t from, int64_t to) const {
    size_t count = 0;
    for (const int32_t number : others_) count += number >= from && number < to;
    const int64_t low = std::max<int64_t>(from, 0);
    const int64_t high = std::min<int64_t>(to, static_cast<int64_t>(bits_.size()) * 64);
    for (int64_t n = low; n < high;) {
      const auto word = static_cast<size_t>(n / 64);
      uint64_t bits = bits_[word] >> (n % 64);
      const int64_t span = std::min<int64_t>(64 - n % 64, high - n);
      if (span < 64) bits &= (uint64_t{1} << span) - 1;
      count += static_cast<size_t>(std::popcount(bits));
      n += span;
    }
    return count;
  }

 private:
  // Numbers below this are kept as bits: every number a file may use.
  static constexpr int64_t kDenseLimit = int64_t{1} << 23;
  static constexpr size_t kWords = kDenseLimit / 64;
  static bool Dense(int32_t number) { return number >= 0 && number < kDenseLimit; }

  std::vector<uint64_t> bits_;
  std::unordered_set<int32_t> others_;
  size_t size_ = 0;
};

}  // namespace pdf::detail
