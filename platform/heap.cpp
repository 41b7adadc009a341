#include "platform/heap.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstdlib>

namespace platform {

namespace {

// The count and the settings it decides change under one lock: a holder does not go on before the
// settings are made, and one ending does not undo those of a holder that has just begun.
std::mutex g_lock;
int g_holders = 0;  // guarded by g_lock

#if defined(__GLIBC__)
// Held: blocks up to the largest threshold glibc accepts on 64-bit come from the heap, and
// the heap's free top is never cut back.
constexpr int kHeldMmapThreshold = 32 << 20;
constexpr int kHeldTrimThreshold = 1 << 30;
// glibc's starting values of both (mallopt(3)).
constexpr int kOwnMmapThreshold = 128 << 10;
constexpr int kOwnTrimThreshold = 128 << 10;
// Enough huge-page heap for the buffers of a large file's repair, below the held threshold.
constexpr size_t kHugePageTop = size_t{30} << 20;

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
  const std::lock_guard<std::mutex> lock(g_lock);
  if (g_holders++ > 0) return;
#if defined(__GLIBC__)
  if constexpr (kFreedMemoryCanBeHeld) {
    mallopt(M_MMAP_THRESHOLD, kHeldMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kHeldTrimThreshold);
    PrepareHeapTop(kHugePageTop);
  }
#endif
}

FreedMemoryHeld::~FreedMemoryHeld() {
  const std::lock_guard<std::mutex> lock(g_lock);
  if (--g_holders > 0) return;
#if defined(__GLIBC__)
  if constexpr (kFreedMemoryCanBeHeld) {
    mallopt(M_MMAP_THRESHOLD, kOwnMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kOwnTrimThreshold);
    malloc_trim(0);
  }
#endif
}

}  // namespace platform
