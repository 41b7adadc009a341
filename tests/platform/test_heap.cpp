#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__GLIBC__)
size_t HeapSize() { return mallinfo2().arena; }
#endif

// A block freed while memory is held stays with the heap, through nested holders, and is given back
// when the last holder ends.
TEST(FreedMemoryHeld, KeepsFreedMemoryUntilTheLastHolderEnds) {
  if constexpr (!platform::kFreedMemoryCanBeHeld) GTEST_SKIP() << "the allocator is not glibc's own";
#if defined(__GLIBC__)
  constexpr size_t kBlock = size_t{16} << 20;
  const size_t before = HeapSize();
  std::optional<platform::FreedMemoryHeld> outer(std::in_place);
  {
    const platform::FreedMemoryHeld inner;
    void* block = std::malloc(kBlock);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBlock);
    std::free(block);
  }
  EXPECT_GE(HeapSize(), before + kBlock) << "freed while an outer holder lives";
  outer.reset();
  EXPECT_LT(HeapSize(), before + kBlock) << "given back after the last holder";
#endif
}

}  // namespace
