// TPDFPageTree: the pages of a loaded document, under its pages root.
//
// The page count is the root's "Count" as read; the tree is walked only to find a page. Lookups repair what
// they meet (a kid that leads nowhere becomes a new blank page), and selecting a page prepares its content
// streams: "Contents" becomes an array of streams ending in a small empty stream marked /LC /iSDL, which
// later drawing would append to. Both change the document.
//
// Pages are counted and found as readers do: a dictionary in Kids with Kids of its own is a Pages node,
// any other is a page, typed or not and direct or not; a kid listed twice is two pages; the nodes' own
// Count entries are not trusted. A node among its own ancestors (a Kids cycle) holds no page there.
// Walks never recurse, so arbitrarily deep trees cost no stack.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

  // The marker stream is replaced rather than reused once its data grow past this.
  static constexpr size_t kMaxMarkerBytes = 500000;
  // PageCache slots kept at most: a damaged "Count" of two billion must not reserve 16 GB. Pages past it
  // are looked up again each time.
  static constexpr int32_t kMaxCachedPages = 1 << 20;
  // Kids entries one walk visits at most: far above the pages and nodes of any real document, it bounds
  // the work a damaged tree can cause.
  static constexpr int64_t kMaxTreeVisits = int64_t{1} << 22;
  // Pages counted at most: shared nodes can claim more pages than any count can say.
  static constexpr int64_t kMaxPagesHeld = INT32_MAX;
  static constexpr double kDefaultWidth = 612;
  static constexpr double kDefaultHeight = 792;

  // With a root, page 1 is selected.
  TPDFPageTree(TPDFDictionary* root, TPDFOwnedPlatformList* images, TPDFOwnedPlatformList* listedObjects,
               TPDFOwnedPlatformList* rendererObjects, TPDFPlatformList* auxiliaryObjects);
  TPDFPageTree(const TPDFPageTree&) = delete;
  TPDFPageTree& operator=(const TPDFPageTree&) = delete;

  // The root's "Count"; 0 without a root, without a number, or for a negative count. Resizes PageCache.
  int32_t PageCount();
  // The pages under `root`, whatever the "Count" entries say. Repairs the tree as a lookup does, so that
  // every reader finds those pages: a kid that leads nowhere becomes a blank page, and a dictionary
  // written directly into Kids becomes an object of its own.
  static int64_t PagesHeld(TPDFDictionary* root);
  // The dictionary of page n (1-based), or nullptr; remembered in PageCache.
  TPDFDictionary* FindPage(int32_t n);
  // The counted walk over `kids` (the Kids of CurrentParent) for page n; `counter` holds the pages counted
  // before `kids`.
  TPDFDictionary* WalkKids(TPDFArray* kids, int32_t n, int64_t& counter);
  // Selects page n (the current page when n is out of range) and prepares its content streams.
  void SelectPage(int32_t n);
  // Width of the selected page's "MediaBox", found on the page or inherited; a page without one gets the
  // default size.
  double PageWidth();
  // A renderer run over the selected page for modes 3 and 4; its result is kept in RendererObjects.
  TPDFPlatformObject* RenderInto(int32_t mode, TPDFPlatformObject* target);

  int32_t CurrentRefNumber = 0;
  int32_t CurrentRefGeneration = 0;
  double DefaultPageWidth = kDefaultWidth;
  double DefaultPageHeight = kDefaultHeight;
  TPDFIndRef* CurrentRef = nullptr;
  TPDFArray* CurrentKids = nullptr;
  int32_t ContentCount = 0;
  TPDFStructure* Structure = nullptr;
  TPDFDictionary* Root = nullptr;
  int32_t CurrentPage = 0;
  TPDFDictionary* CurrentParent = nullptr;
  TPDFDictionary* SelectedPage = nullptr;
  std::vector<TPDFStream*> ContentStreams;
  std::unique_ptr<TPDFPainter> Painter;
  PageSelectedEvent OnPageSelected;
  LoadObjectEvent OnLoadObject;
  DeleteObjectEvent OnDeleteObject;
  bool ContentReady = false;
  TPDFOwnedPlatformList* Images;
  TPDFOwnedPlatformList* ListedObjects;
  TPDFOwnedPlatformList* RendererObjects;
  TPDFPlatformList* AuxiliaryObjects;
  std::optional<double> CachedWidth;       // PageWidth until the next selection
  std::optional<double> CachedSecondSize;  // platform use; cleared with the width
  bool SkipMarkerCheck = false;
  std::unique_ptr<TPDFAnnotationList> Annotations;
  bool NoMarkerSizeLimit = false;
  std::vector<TPDFDictionary*> PageCache;  // page n at n - 1
  PageNumberEvent OnPageNumber;
  std::unique_ptr<TPDFFontCollection> Fonts;
  std::unique_ptr<TPDFFontCollection> RendererFonts;

 private:
  void SetCurrentRef(TPDFArray* kids, TPDFIndRef* ref);
  // Registers `value` as a new indirect object and gives a reference to it.
  static TPDFIndRef* Register(TPDFStructure& structure, TPDFObject* value);
  TPDFIndRef* AddObject(TPDFObject* value);
  // Puts a new blank page, child of `parent`, in place of kids entry i.
  static TPDFDictionary* ReplaceWithBlankPage(TPDFStructure& structure, TPDFArray* kids, int32_t i,
                                              const TPDFDictionary* parent);
  // Where a walk found its page: entry `index` of `kids`, whose node is `parent`; `kids` is nullptr when
  // there is none. `before` is the number of pages before it (all pages, when none was sought).
  struct PageFound {
    int64_t before = 0;
    TPDFArray* kids = nullptr;
    TPDFDictionary* parent = nullptr;
    int32_t index = 0;
    TPDFDictionary* page = nullptr;  // nullptr for a kid leading nowhere that could not be repaired
  };
  // Walks the pages under `kids` (the Kids of `parent`) in reader order to page n, or over all of them for
  // n = 0, repairing broken and direct kids when `structure` can number new objects.
  static PageFound WalkPages(TPDFStructure* structure, TPDFDictionary* parent, TPDFArray* kids, int64_t n);
  TPDFStream* NewMarkerStream();
  // The array "Contents" is to become, or nullptr when it is left as it is.
  TPDFArray* ContentsArray(TPDFDictionary* page);
  void PrepareContentStreams(TPDFArray* contents);
  // 612 by 792, or the root's "MediaBox" when it has one.
  void WorkOutDefaultSize();
};

}  // namespace pdf
