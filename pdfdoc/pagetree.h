// TPDFPageTree: the pages of a loaded document, under its pages root.
//
// This build carries a stand-in that holds the root and answers PageCount from the root's "Count". Page
// lookup (FindPage) finds nothing and SelectPage selects nothing, so no page is repaired or prepared.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pdfdoc/object.h"
#include "pdfdoc/platformobject.h"

namespace pdf {

class TPDFPageTree {
 public:
  // Loads and decrypts an object with everything it refers to.
  using LoadObjectEvent = std::function<void(TPDFObject* value)>;
  using DeleteObjectEvent = std::function<void(int32_t number, int32_t generation)>;
  // 1-based number of the page whose reference this is, 0 when none.
  using PageNumberEvent = std::function<int32_t(const TPDFIndRef* reference)>;
  using PageSelectedEvent = std::function<void(TPDFDictionary* page)>;

  // With a root, page 1 is selected.
  TPDFPageTree(TPDFDictionary* root, TPDFOwnedPlatformList* images, TPDFOwnedPlatformList* listedObjects,
               TPDFOwnedPlatformList* rendererObjects, TPDFPlatformList* auxiliaryObjects);
  TPDFPageTree(const TPDFPageTree&) = delete;
  TPDFPageTree& operator=(const TPDFPageTree&) = delete;

  // The root's "Count"; 0 without a root, without a number, or for a negative count.
  int32_t PageCount();
  // The dictionary of page n (1-based), or nullptr.
  TPDFDictionary* FindPage(int32_t n);
  void SelectPage(int32_t n);

  int32_t CurrentRefNumber = 0;
  int32_t CurrentRefGeneration = 0;
  TPDFIndRef* CurrentRef = nullptr;
  TPDFArray* CurrentKids = nullptr;
  int32_t ContentCount = 0;
  TPDFStructure* Structure = nullptr;
  TPDFDictionary* Root = nullptr;
  int32_t CurrentPage = 0;
  TPDFDictionary* CurrentParent = nullptr;
  TPDFDictionary* SelectedPage = nullptr;
  std::vector<TPDFStream*> ContentStreams;
  PageSelectedEvent OnPageSelected;
  LoadObjectEvent OnLoadObject;
  DeleteObjectEvent OnDeleteObject;
  bool ContentReady = false;
  TPDFOwnedPlatformList* Images;
  TPDFOwnedPlatformList* ListedObjects;
  TPDFOwnedPlatformList* RendererObjects;
  TPDFPlatformList* AuxiliaryObjects;
  bool SkipMarkerCheck = false;
  bool NoMarkerSizeLimit = false;
  std::vector<TPDFDictionary*> PageCache;  // page n at n - 1
  PageNumberEvent OnPageNumber;
};

}  // namespace pdf
