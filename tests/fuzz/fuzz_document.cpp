// Whole files through the document's load road; a loaded document then has every object loaded and
// printed, as the writer would.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdfdoc/document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pdf::TPDFDocument doc;
  if (doc.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size), u"") != 0) return 0;
  doc.PageCount();
  doc.GetInfo("Title");
  for (size_t i = 0; i < doc.Objects.size(); ++i) doc.Objects[i]->ToText();
  return 0;
}
