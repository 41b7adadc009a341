#include "pdfdoc/pagetree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "pdfdoc/structure.h"

namespace pdf {

namespace {

constexpr std::string_view kMarkerKey = "LC";
constexpr std::string_view kMarkerName = "iSDL";

TPDFObject* Resolved(TPDFObject* value) {
  if (auto* ref = As<TPDFIndRef>(value)) return ref->Resolve();
  return value;
}

// Item i of a box array; anything but a number counts as 0.
double BoxItem(const TPDFArray* box, int32_t i) {
  const auto* number = As<TPDFNumeric>(box->Items(i));
  return number ? number->Value : 0;
}

// A dictionary with Kids is a Pages node unless it says it is a Page, as is one typed Pages without Kids;
// every other dictionary in a Kids array is a page, typed or not. Readers count pages this way.
bool IsPagesNode(const TPDFDictionary* node) {
  const std::string type = node->TypeName();
  if (type == "Page") return false;
  return type == "Pages" || node->GetValue("Kids") != nullptr;
}

}  // namespace

TPDFPageTree::TPDFPageTree(TPDFDictionary* root, TPDFOwnedPlatformList* images,
                           TPDFOwnedPlatformList* listedObjects, TPDFOwnedPlatformList* rendererObjects,
                           TPDFPlatformList* auxiliaryObjects)
    : Painter(std::make_unique<TPDFPainter>()),
      Images(images),
      ListedObjects(listedObjects),
      RendererObjects(rendererObjects),
      AuxiliaryObjects(auxiliaryObjects),
      Annotations(std::make_unique<TPDFAnnotationList>()),
      Fonts(std::make_unique<TPDFFontCollection>()),
      RendererFonts(std::make_unique<TPDFFontCollection>()) {
  if (root) {
    Structure = root->Owner;
    Root = root;
  }
  Painter->Decimals = Structure ? Structure->Decimals : 4;
  WorkOutDefaultSize();
  if (Root) SelectPage(1);
}

int32_t TPDFPageTree::PageCount() {
  int64_t n = 0;
  if (Root) {
    if (auto* count = As<TPDFNumeric>(Root->GetValue("Count", true))) n = count->AsInteger();
  }
  const auto pages = static_cast<int32_t>(std::clamp<int64_t>(n, 0, INT32_MAX));
  PageCache.resize(static_cast<size_t>(std::min(pages, kMaxCachedPages)), nullptr);
  return pages;
}

void TPDFPageTree::SetCurrentRef(TPDFArray* kids, TPDFIndRef* ref) {
  CurrentKids = kids;
  CurrentRef = ref;
  CurrentRefNumber = ref->Number;
  CurrentRefGeneration = ref->Generation;
}

TPDFDictionary* TPDFPageTree::FindPage(int32_t n) {
  const int32_t count = PageCount();
  if (n < 1 || n > count) return nullptr;
  CurrentParent = Root;
  auto* kids = As<TPDFArray>(Root->GetValue("Kids", true));
  if (!kids) return nullptr;
  // The nodes' own Count entries are not trusted to skip them: a damaged one would make page n another
  // page than readers show, or none.
  int64_t counter = 0;
  TPDFDictionary* result = WalkKids(kids, n, counter);
  if (static_cast<size_t>(n - 1) < PageCache.size()) PageCache[n - 1] = result;
  return result;
}

TPDFDictionary* TPDFPageTree::WalkKids(TPDFArray* kids, int32_t n, int64_t& counter) {
  const PageFound found = WalkPages(Structure, CurrentParent, kids, n - counter);
  counter += found.before;
  if (!found.kids) return nullptr;
  ++counter;
  CurrentParent = found.parent;
  if (auto* ref = As<TPDFIndRef>(found.kids->Items(found.index))) {
    SetCurrentRef(found.kids, ref);
  } else {
    CurrentKids = found.kids;
    CurrentRef = nullptr;
    CurrentRefNumber = CurrentRefGeneration = 0;
  }
  return found.page;
}

int64_t TPDFPageTree::PagesHeld(TPDFDictionary* root) {
  auto* kids = As<TPDFArray>(root->GetValue("Kids", true));
  return kids ? WalkPages(root->Owner, root, kids, 0).before : 0;
}

TPDFPageTree::PageFound TPDFPageTree::WalkPages(TPDFStructure* structure, TPDFDictionary* parent,
                                                TPDFArray* kids, int64_t n) {
  // New objects need a number from the document; a structure without one is only counted.
  const bool repair = structure && structure->OnRegisterObject;
  struct Level {
    TPDFArray* kids;
    TPDFDictionary* node;
    int32_t next;
    int64_t start;  // pages counted before this node
  };
  // The nodes above the kids being walked: a node met again among its own descendants is a loop and
  // holds no page there. A node listed twice elsewhere counts twice, as readers count it; its pages are
  // counted once per walk and then taken as counted, so shared nodes cannot multiply the work.
  std::vector<Level> path{{kids, parent, 0, 0}};
  std::unordered_set<const TPDFDictionary*> ancestors{parent};
  std::unordered_map<const TPDFDictionary*, int64_t> held;
  PageFound found;
  int64_t& counter = found.before;
  int64_t visits = 0;
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next >= level.kids->Count()) {
      ancestors.erase(level.node);
      held.emplace(level.node, counter - level.start);
      path.pop_back();
      continue;
    }
    if (++visits > kMaxTreeVisits) break;
    const int32_t i = level.next++;
    TPDFObject* entry = level.kids->Items(i);
    auto* ref = As<TPDFIndRef>(entry);
    auto* node = As<TPDFDictionary>(ref ? ref->Resolve() : entry);
    if (!node) {
      // A reference that leads nowhere becomes a blank page, which then is the page it stands for; any
      // other entry is no kid.
      if (!ref) continue;
      if (repair) node = ReplaceWithBlankPage(*structure, level.kids, i, level.node);
    } else if (!ref && repair) {
      // A dictionary written into Kids becomes an object of its own: some readers take only references there.
      level.kids->SetItem(i, Register(*structure, node));
    }
    if (node && IsPagesNode(node)) {
      if (ancestors.contains(node)) continue;
      if (const auto it = held.find(node); it != held.end() && (n == 0 || counter + it->second < n)) {
        counter = std::min(counter + it->second, kMaxPagesHeld);
        continue;
      }
      if (auto* sub = As<TPDFArray>(node->GetValue("Kids", true))) {
        ancestors.insert(node);
        path.push_back({sub, node, 0, counter});
      }
      continue;
    }
    if (n > 0 && counter + 1 == n) {
      found.kids = level.kids;
      found.parent = level.node;
      found.index = i;
      found.page = node;
      return found;
    }
    counter = std::min(counter + 1, kMaxPagesHeld);
  }
  return found;
}

TPDFIndRef* TPDFPageTree::Register(TPDFStructure& structure, TPDFObject* value) {
  int32_t number = 0;
  int32_t generation = 0;
  if (structure.OnRegisterObject) structure.OnRegisterObject(value, number, generation);
  return structure.NewIndRef(number, generation);
}

TPDFIndRef* TPDFPageTree::AddObject(TPDFObject* value) { return Register(*Structure, value); }

TPDFDictionary* TPDFPageTree::ReplaceWithBlankPage(TPDFStructure& s, TPDFArray* kids, int32_t i,
                                                  const TPDFDictionary* parent) {
  TPDFDictionary* page = s.NewDictionary();
  page->SetValue("Type", s.NewName("Page"));
  page->SetValue("Parent", s.NewIndRef(parent->ObjectNumber, parent->Generation));
  page->SetValue("Resources", s.NewDictionary());
  const int32_t box[] = {0, 0, static_cast<int32_t>(kDefaultWidth), static_cast<int32_t>(kDefaultHeight)};
  page->SetValue("MediaBox", s.NewNumberArray(box));
  page->SetValue("CropBox", s.NewNumberArray(box));
  page->SetValue("Rotate", s.NewNumber(0));
  // The old entry is left to the structure, which frees it with the document: a caller may still hold it
  // (CurrentRef of an earlier lookup, or the reference PageNumberOfRef is looking for).
  kids->SetItem(i, Register(s, page));
  return page;
}

TPDFStream* TPDFPageTree::NewMarkerStream() {
  TPDFStream* stream = Structure->NewStream(std::string(), false);
  stream->Dictionary()->SetValue(kMarkerKey, Structure->NewName(kMarkerName));
  return stream;
}

void TPDFPageTree::SelectPage(int32_t n) {
  CachedWidth.reset();
  CachedSecondSize.reset();
  if (n < 1 || n > PageCount()) n = CurrentPage;
  ContentReady = false;
  TPDFDictionary* page = n >= 1 && static_cast<size_t>(n) < PageCache.size() ? PageCache[n - 1] : nullptr;
  if (!page) page = FindPage(n);
  SelectedPage = page;
  if (page) {
    CurrentPage = n;
    ContentStreams.clear();
    if (auto* annots = As<TPDFArray>(page->GetValue("Annots", true))) {
      Annotations->Load(annots);
    } else {
      Annotations->Clear();
    }
    if (TPDFArray* contents = ContentsArray(page)) PrepareContentStreams(contents);
  }
  if (OnPageSelected) OnPageSelected(SelectedPage);
}

TPDFArray* TPDFPageTree::ContentsArray(TPDFDictionary* page) {
  TPDFObject* contents = page->GetValue("Contents");
  if (!contents) {
    TPDFArray* array = Structure->NewArray({AddObject(NewMarkerStream())});
    page->SetValue("Contents", array);
    return array;
  }
  if (auto* ref = As<TPDFIndRef>(contents)) {
    if (auto* array = As<TPDFArray>(ref->Resolve())) return array;
    TPDFArray* array = Structure->NewArray({ref});
    page->SetValue("Contents", array);
    return array;
  }
  // A direct stream or anything else is left as it is.
  return As<TPDFArray>(contents);
}

void TPDFPageTree::PrepareContentStreams(TPDFArray* contents) {
  const auto* last = As<TPDFStream>(Resolved(contents->Items(contents->Count() - 1)));
  bool needMarker = !last;
  if (last && !SkipMarkerCheck) {
    const auto* mark = As<TPDFName>(last->Dictionary()->GetValue(kMarkerKey, true));
    needMarker = !mark || mark->Name != kMarkerName;
  }
  if (last && !NoMarkerSizeLimit && last->Data.size() > kMaxMarkerBytes) needMarker = true;
  if (needMarker) contents->Add(AddObject(NewMarkerStream()));

  for (int32_t i = 0; i < contents->Count(); ++i) {
    TPDFObject* item = contents->Items(i);
    auto* stream = As<TPDFStream>(Resolved(item));
    if (!stream) {
      stream = Structure->NewStream(std::string(), false);
      // The element is left to the structure as a replaced kid is: a damaged file may use one array as
      // both Kids and Contents, and CurrentRef may be this element.
      contents->SetItem(i, AddObject(stream));
    }
    ContentStreams.push_back(stream);
  }
  Painter->Reset();
  Painter->DrawAfter(ContentStreams.back());
  ContentCount = static_cast<int32_t>(ContentStreams.size());
  ContentReady = true;
}

void TPDFPageTree::WorkOutDefaultSize() {
  DefaultPageWidth = kDefaultWidth;
  DefaultPageHeight = kDefaultHeight;
  const auto* box = Root ? As<TPDFArray>(Root->GetValue("MediaBox", true)) : nullptr;
  if (!box) return;
  DefaultPageWidth = std::fabs(BoxItem(box, 2) - BoxItem(box, 0));
  DefaultPageHeight = std::fabs(BoxItem(box, 3) - BoxItem(box, 1));
}

double TPDFPageTree::PageWidth() {
  if (CachedWidth) return *CachedWidth;
  if (!SelectedPage) {
    WorkOutDefaultSize();
    return DefaultPageWidth;
  }
  // Parent links of a damaged file may form a loop.
  std::unordered_set<const TPDFDictionary*> met;
  for (TPDFDictionary* node = SelectedPage; node && met.insert(node).second;
       node = As<TPDFDictionary>(node->GetValue("Parent", true))) {
    if (const auto* box = As<TPDFArray>(node->GetValue("MediaBox", true))) {
      CachedWidth = std::fabs(BoxItem(box, 2) - BoxItem(box, 0));
      return *CachedWidth;
    }
  }
  WorkOutDefaultSize();
  const double box[] = {0, 0, DefaultPageWidth, DefaultPageHeight};
  SelectedPage->SetValue("MediaBox", Structure->NewNumberArray(box));
  CachedWidth = DefaultPageWidth;
  return *CachedWidth;
}

TPDFPlatformObject* TPDFPageTree::RenderInto(int32_t mode, TPDFPlatformObject* target) {
  if ((mode != 3 && mode != 4) || !RendererObjects) return nullptr;
  RendererObjects->push_back(RenderPage(SelectedPage, mode, RendererFonts.get(), target));
  return RendererObjects->back().get();
}

}  // namespace pdf
