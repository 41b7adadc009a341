#include "pdfdoc/pagetree.h"

#include <algorithm>
#include <cstdint>

#include "pdfdoc/structure.h"

namespace pdf {

TPDFPageTree::TPDFPageTree(TPDFDictionary* root, TPDFOwnedPlatformList* images,
                           TPDFOwnedPlatformList* listedObjects, TPDFOwnedPlatformList* rendererObjects,
                           TPDFPlatformList* auxiliaryObjects)
    : Images(images),
      ListedObjects(listedObjects),
      RendererObjects(rendererObjects),
      AuxiliaryObjects(auxiliaryObjects) {
  if (!root) return;
  Structure = root->Owner;
  Root = root;
  SelectPage(1);
}

int32_t TPDFPageTree::PageCount() {
  int64_t n = 0;
  if (Root) {
    if (auto* count = As<TPDFNumeric>(Root->GetValue("Count", true))) n = count->AsInteger();
  }
  return static_cast<int32_t>(std::clamp<int64_t>(n, 0, INT32_MAX));
}

TPDFDictionary* TPDFPageTree::FindPage(int32_t /*n*/) { return nullptr; }

void TPDFPageTree::SelectPage(int32_t /*n*/) {
  ContentReady = false;
  if (OnPageSelected) OnPageSelected(SelectedPage);
}

}  // namespace pdf
