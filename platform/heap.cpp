#include "platform/heap.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstdlib>

namespace platform {

namespace {

// Holders alive now; free memory is given back when the last one ends.
std::atomic<int> g_holders{0};

#if defined(__GLIBC__)
// The part of the heap a repair works in is backed by huge pages where the system offers them: the
// memory it touches then faults in 2 MB at a time instead of 4 KB. The block is taken from the heap's
// top, marked and freed; it stays as the heap's free top for the allocations that follow.
void PrepareHeapTop(size_t bytes) {
  void* block = std::malloc(bytes);
  if (block == nullptr) return;
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  std::free(block);
}
#endif

}  // namespace

FreedMemoryHeld::FreedMemoryHeld() {
  if (g_holders.fetch_add(1) > 0) return;
#if defined(__GLIBC__)
  if constexpr (kFreedMemoryCanBeHeld) {
    // Blocks up to the largest size the allocator allows come from its heap rather than from mappings of
    // their own, which are unmapped when freed; and the heap's free top is not cut back while held.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    PrepareHeapTop(size_t{30} << 20);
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
