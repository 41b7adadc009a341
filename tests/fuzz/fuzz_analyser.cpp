// Runs the raw object analyser over arbitrary file bytes and checks that what it reports lies in the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdfdoc/rawanalyser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  pdf::TPDFRawAnalyser analyser;
  analyser.Analyse(file);
  if (analyser.Numbers.size() != static_cast<size_t>(analyser.Count) ||
      analyser.Generations.size() != analyser.Numbers.size() || analyser.Offsets.size() != analyser.Numbers.size())
    std::abort();
  for (int32_t i = 0; i < analyser.Count; ++i) {
    const int64_t offset = analyser.Offset(i);
    if (offset <= 0 || static_cast<size_t>(offset) >= size || file[static_cast<size_t>(offset)] < '0' ||
        file[static_cast<size_t>(offset)] > '9')
      std::abort();
  }
  if (!analyser.TrailerText.empty() && file.find(analyser.TrailerText) == std::string_view::npos) std::abort();
  return 0;
}
