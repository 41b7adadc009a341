#pragma once
// How the process keeps the memory it frees. One repair reads the file, writes, reads back and saves
// it again, each step allocating and freeing buffers of the file's size; handed back to the system
// after each step, that memory is faulted in afresh by the next one, which costs more than the work on
// it. Held for the length of a repair, it is reused instead, and given back once the repair is done;
// the heap the repair works in is also asked for in huge pages, so that what it touches first faults
// in 2 MB at a time rather than 4 KB.
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

namespace platform {

// Whether holding changes anything here: it sets glibc's allocator, which the sanitizers replace.
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kFreedMemoryCanBeHeld = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kFreedMemoryCanBeHeld = false;
#else
inline constexpr bool kFreedMemoryCanBeHeld = true;
#endif
#else
inline constexpr bool kFreedMemoryCanBeHeld = true;
#endif

// While one lives, memory the process frees stays with it; when the last one ends, free memory is
// given back and the allocator gets its own settings back. On glibc those are the values it starts
// with: blocks of 128 KiB or more are mappings of their own, unmapped when freed, and free memory
// above 128 KiB at the heap's top is given back. glibc has no way to read its settings, and none to
// switch its adaptive mmap threshold (which rises to the largest mapping freed so far) back on once
// they were set, so the starting values are the nearest to "untouched" there is. Holders may begin
// and end on any thread: the count and the settings change together.
class FreedMemoryHeld {
 public:
  FreedMemoryHeld();
  ~FreedMemoryHeld();
  FreedMemoryHeld(const FreedMemoryHeld &) = delete;
  FreedMemoryHeld &operator=(const FreedMemoryHeld &) = delete;
};

}  // namespace platform
