#include "platform/heap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__GLIBC__)
size_t HeapSize() { return mallinfo2().arena; }

constexpr size_t kLargeBlock = size_t{20} << 20;  // past the allocator's own threshold, within the held one

// Whether a block of `bytes` gets a mapping of its own. glibc rounds such a block up to whole pages; one
// from the heap is rounded up to 16 bytes. Read per block, so that threads do not see each other's.
bool GetsAMappingOfItsOwn(size_t bytes) {
  void* block = std::malloc(bytes);
  const size_t usable = malloc_usable_size(block);
  std::free(block);
  return usable >= bytes + 1024;
}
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

// The settings do not outlive the last holder: a large block is again a mapping of its own, given back
// to the system when freed, rather than heap memory kept.
TEST(FreedMemoryHeld, GivesTheAllocatorItsOwnSettingsBackWhenTheLastHolderEnds) {
  if constexpr (!platform::kFreedMemoryCanBeHeld) GTEST_SKIP() << "the allocator is not glibc's own";
#if defined(__GLIBC__)
  std::optional<platform::FreedMemoryHeld> outer(std::in_place);
  EXPECT_FALSE(GetsAMappingOfItsOwn(kLargeBlock)) << "held";
  { const platform::FreedMemoryHeld inner; }
  EXPECT_FALSE(GetsAMappingOfItsOwn(kLargeBlock)) << "an inner holder ending leaves the outer one's settings";
  outer.reset();
  EXPECT_TRUE(GetsAMappingOfItsOwn(kLargeBlock)) << "after the last holder";
#endif
}

// Holders beginning and ending on several threads at once: each finds the settings made while it lives,
// and the last one leaves them as they were found, with or without a holder that outlives them all.
TEST(FreedMemoryHeld, ThreadsBeginningAndEndingHoldersLeaveTheSettingsAsTheyFoundThem) {
  if constexpr (!platform::kFreedMemoryCanBeHeld) GTEST_SKIP() << "the allocator is not glibc's own";
#if defined(__GLIBC__)
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  auto churn = [] {
    std::atomic<int> unheld{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&unheld] {
        for (int round = 0; round < kRounds; ++round) {
          const platform::FreedMemoryHeld held;
          if (GetsAMappingOfItsOwn(kLargeBlock)) ++unheld;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    return unheld.load();
  };
  EXPECT_EQ(churn(), 0) << "blocks given their own mapping while a holder lived";
  EXPECT_TRUE(GetsAMappingOfItsOwn(kLargeBlock));

  std::optional<platform::FreedMemoryHeld> outer(std::in_place);
  EXPECT_EQ(churn(), 0);
  EXPECT_FALSE(GetsAMappingOfItsOwn(kLargeBlock)) << "the outer holder's settings stay";
  outer.reset();
  EXPECT_TRUE(GetsAMappingOfItsOwn(kLargeBlock));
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
