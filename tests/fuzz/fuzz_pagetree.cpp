// Whole files through the load road, then page lookups, selections and widths over the first pages and
// the last one, as a viewer paging through the document would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdfdoc/document.h"
#include "pdfdoc/pagetree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int32_t kPagesVisited = 32;  // bounds the work a huge claimed Count can cause
  pdf::TPDFDocument doc;
  if (doc.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size), u"") != 0) return 0;
  pdf::TPDFPageTree& tree = *doc.PageTree;
  const int32_t count = tree.PageCount();
  for (int32_t n = 1; n <= std::min(count, kPagesVisited); ++n) {
    tree.SelectPage(n);
    tree.PageWidth();
    if (count <= kPagesVisited && tree.CurrentRef) doc.PageNumberOfRef(tree.CurrentRef);
  }
  tree.FindPage(count);
  tree.SelectPage(count);
  for (size_t i = 0; i < doc.Objects.size(); ++i) doc.Objects[i]->ToText();
  return 0;
}
