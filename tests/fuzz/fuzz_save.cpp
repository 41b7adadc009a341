// Whatever loads must save as the repair road saves (a new ModDate, so the packet is loaded and written),
// and the saved bytes must load again with the same page count. The reload is checked only when the table
// can list every object: of two objects with one number only one can be reached, and a number below 1
// not at all.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "pdfdoc/document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pdf::TPDFDocument doc;
  if (doc.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size), u"") != 0) return 0;
  const int32_t pages = doc.PageCount();
  bool listable = true;
  std::unordered_set<int32_t> numbers;
  for (const auto& object : doc.Objects) {
    listable = listable && object->Number > 0 && numbers.insert(object->Number).second;
  }

  doc.SetInfo("ModDate", u"D:20240101000000Z");
  std::string saved = doc.SaveToString(false);
  if (saved.empty()) {
    std::fprintf(stderr, "save failed\n");
    std::abort();
  }
  if (!listable) return 0;
  pdf::TPDFDocument again;
  const uint8_t status = again.LoadFromBytes(std::move(saved), u"");
  if (status != 0 || again.PageCount() != pages) {
    std::fprintf(stderr, "reload: status %d, %d pages instead of %d\n", status, again.PageCount(), pages);
    std::abort();
  }
  return 0;
}
