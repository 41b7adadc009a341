#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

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

// The flags of the mapping that holds `address`, as /proc/self/smaps lists them; empty when not found.
std::string MappingFlags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return {};
}

// What a repair allocates while memory is held comes from a heap marked for huge pages.
TEST(FreedMemoryHeld, AllocatesFromAHeapMarkedForHugePages) {
  if constexpr (!platform::kFreedMemoryCanBeHeld) GTEST_SKIP() << "the allocator is not glibc's own";
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no huge pages here";
  const platform::FreedMemoryHeld held;
  void* block = std::malloc(size_t{8} << 20);
  ASSERT_NE(block, nullptr);
  const std::string flags = MappingFlags(static_cast<char*>(block) + (size_t{4} << 20));
  std::free(block);
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}

}  // namespace
