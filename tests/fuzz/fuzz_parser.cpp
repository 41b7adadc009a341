// Arbitrary bytes through the value parser, then through every printer the parsed value reaches.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdfdoc/structure.h"

namespace {

// Numbers beyond 15 significant digits print with more digits than a double carries, so their text does
// not survive a second round.
bool HasWideNumber(const pdf::TPDFObject* obj) {
  if (const auto* n = pdf::As<pdf::TPDFNumeric>(obj)) return !(std::fabs(n->Value) < 1e11);
  if (const auto* a = pdf::As<pdf::TPDFArray>(obj)) {
    for (int32_t i = 0; i < a->Count(); ++i)
      if (HasWideNumber(a->Items(i))) return true;
  }
  if (const auto* d = pdf::As<pdf::TPDFDictionary>(obj)) {
    for (int32_t i = 0; i < d->Count(); ++i)
      if (HasWideNumber(d->Pair(i).Value)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  pdf::TPDFStructure structure;
  // The first byte picks the start position, so values in the middle of a buffer are reached too.
  const int64_t start = size > 0 ? 1 + data[0] % (size + 1) : 1;
  int64_t consumed = 0;
  pdf::TPDFObject* value = structure.ParseObjectAt(text, start, consumed);
  if (!value || consumed < 0 || (consumed > 0 && start - 1 + consumed > static_cast<int64_t>(size))) __builtin_trap();
  const std::string printed = value->ToString();
  // What we print must read back to the same text (the blank lets a bare "/" end as an empty name).
  pdf::TPDFObject* again = structure.ParseText(printed + " ");
  if (!HasWideNumber(value) && again->ToString() != printed) __builtin_trap();
  value->IsModified();
  value->ShiftReferences(3);
  value->Release();
  return 0;
}
