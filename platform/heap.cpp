#include "platform/heap.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

namespace {

// Holders alive now; free memory is given back when the last one ends.
std::atomic<int> g_holders{0};

}  // namespace

FreedMemoryHeld::FreedMemoryHeld() {
  if (g_holders.fetch_add(1) > 0) return;
#if defined(__GLIBC__)
  if constexpr (kFreedMemoryCanBeHeld) {
    // Blocks up to the largest size the allocator allows come from its heap rather than from mappings of
    // their own, which are unmapped when freed; and the heap's free top is not cut back while held.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
#endif
}

FreedMemoryHeld::~FreedMemoryHeld() {
  if (g_holders.fetch_sub(1) > 1) return;
#if defined(__GLIBC__)
  if constexpr (kFreedMemoryCanBeHeld) {
    mallopt(M_TRIM_THRESHOLD, 128 << 10);  // the allocator's own default
    malloc_trim(0);
  }
#endif
}

}  // namespace platform
