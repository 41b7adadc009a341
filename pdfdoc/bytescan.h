// Finding the next byte that needs attention in long runs of bytes that need none.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pdf::detail {

// Membership of `Bytes`, for the bytes a scan takes one at a time.
template <char... Bytes>
inline constexpr std::array<bool, 256> kByteSet = [] {
  std::array<bool, 256> table{};
  ((table[static_cast<unsigned char>(Bytes)] = true), ...);
  return table;
}();

// Index of the first byte at or after `from` that equals one of `Bytes`; text.size() when none.
// Sixteen bytes are compared at once where the processor allows.
template <char... Bytes>
inline size_t FirstOfBytes(std::string_view text, size_t from) {
  const size_t n = text.size();
  const char* const base = text.data();
#ifdef __SSE2__
  for (; from + 16 <= n; from += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + from));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8(Bytes)))), ...);
    if (const int mask = _mm_movemask_epi8(hit))
      return from + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (from < n && !kByteSet<Bytes...>[static_cast<unsigned char>(base[from])]) ++from;
  return from < n ? from : n;
}

}  // namespace pdf::detail
