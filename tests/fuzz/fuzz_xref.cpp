// Reads the cross-reference of arbitrary file bytes the way a load does: FindStartXRef, then
// ReadSection there. Every entry, trailer and section report is consumed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdfdoc/xrefreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  pdf::TPDFXRefReader reader(file);
  volatile int64_t sink = 0;
  reader.OnEntry = [&](int32_t number, int32_t third, int64_t second, char kind) {
    sink = sink + number + third + second + kind;
  };
  reader.OnTrailer = [&](std::string_view text) { sink = sink + static_cast<int64_t>(text.size()); };
  reader.OnSection = [&](int64_t offset) { sink = sink + offset; };
  reader.ReadSection(reader.FindStartXRef());
  return 0;
}
