#include "pdfdoc/pagetree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// "Page" or "Pages" as the node says; a node without a Type that has Kids is a Pages node.
std::string NodeType(const TPDFDictionary* node) {
  std::string type = node->TypeName();
  if (type.empty() && node->GetValue("Kids")) type = "Pages";
  return type;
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

  TPDFDictionary* result = nullptr;
  TPDFArray* walkOver = kids;
  bool walk = true;
  // A flat tree whose kids match the count: kid n is page n.
  if (kids->Count() == count) {
    walk = false;
    if (auto* ref = As<TPDFIndRef>(kids->Items(n - 1))) {
      SetCurrentRef(kids, ref);
      TPDFObject* node = ref->Resolve();
      if (auto* dict = As<TPDFDictionary>(node)) {
        if (dict->TypeName() == "Page" || dict->GetValue("Contents")) {
          result = dict;
        } else {
          walk = true;
        }
      } else if (auto* array = As<TPDFArray>(node)) {
        walkOver = array;
        walk = true;
      }
    }
  }
  if (walk) {
    int64_t counter = 0;
    result = WalkKids(walkOver, n, counter);
  }
  if (static_cast<size_t>(n - 1) < PageCache.size()) PageCache[n - 1] = result;
  return result;
}

TPDFDictionary* TPDFPageTree::WalkKids(TPDFArray* kids, int32_t n, int64_t& counter) {
  // Every node met in this walk; meeting one again means a cycle or a shared node, whose pages are
  // already counted.
  std::unordered_set<const TPDFObject*> met{CurrentParent};
  // Descending replaces the array walked: a node's pages are found in its kids or not at all, so the walk
  // never returns upwards and needs no stack.
  for (int32_t i = 0; i < kids->Count(); ++i) {
    auto* ref = As<TPDFIndRef>(kids->Items(i));
    if (!ref) continue;
    SetCurrentRef(kids, ref);
    auto* node = As<TPDFDictionary>(ref->Resolve());
    if (!node) {
      // The blank page counts as the page it now is, so this lookup and later ones agree.
      TPDFDictionary* blank = ReplaceWithBlankPage(kids, i);
      met.insert(blank);
      if (counter + 1 == n) return blank;
      ++counter;
      continue;
    }
    if (!met.insert(node).second) continue;
    const std::string type = NodeType(node);
    if (type == "Pages") {
      // A negative count is no count.
      const int64_t c = std::max<int64_t>(node->GetInteger("Count", 0), 0);
      if (n > counter + c) {
        counter += c;
        continue;
      }
      auto* sub = As<TPDFArray>(node->GetValue("Kids", true));
      if (!sub) continue;
      CurrentParent = node;
      kids = sub;
      i = -1;
    } else if (type == "Page") {
      if (counter + 1 == n) return node;
      ++counter;
    }
  }
  return nullptr;
}

int64_t TPDFPageTree::PagesHeld(TPDFDictionary* root) {
  int64_t pages = 0;
  std::unordered_set<const TPDFObject*> met{root};
  // Kids arrays still to walk, with the position reached in each; no recursion, as in WalkKids.
  std::vector<std::pair<TPDFArray*, int32_t>> pending;
  if (auto* kids = As<TPDFArray>(root->GetValue("Kids", true))) pending.emplace_back(kids, 0);
  while (!pending.empty()) {
    auto& [kids, i] = pending.back();
    if (i >= kids->Count()) {
      pending.pop_back();
      continue;
    }
    auto* ref = As<TPDFIndRef>(kids->Items(i++));
    if (!ref) continue;
    auto* node = As<TPDFDictionary>(ref->Resolve());
    if (!node) {
      ++pages;
      continue;
    }
    if (!met.insert(node).second) continue;
    const std::string type = NodeType(node);
    if (type == "Page") {
      ++pages;
    } else if (type == "Pages") {
      if (auto* sub = As<TPDFArray>(node->GetValue("Kids", true))) pending.emplace_back(sub, 0);
    }
  }
  return pages;
}

TPDFIndRef* TPDFPageTree::AddObject(TPDFObject* value) {
  int32_t number = 0;
  int32_t generation = 0;
  if (Structure->OnRegisterObject) Structure->OnRegisterObject(value, number, generation);
  return Structure->NewIndRef(number, generation);
}

TPDFDictionary* TPDFPageTree::ReplaceWithBlankPage(TPDFArray* kids, int32_t i) {
  TPDFStructure& s = *Structure;
  TPDFDictionary* page = s.NewDictionary();
  page->SetValue("Type", s.NewName("Page"));
  page->SetValue("Parent", s.NewIndRef(CurrentParent->ObjectNumber, CurrentParent->Generation));
  page->SetValue("Resources", s.NewDictionary());
  const int32_t box[] = {0, 0, static_cast<int32_t>(kDefaultWidth), static_cast<int32_t>(kDefaultHeight)};
  page->SetValue("MediaBox", s.NewNumberArray(box));
  page->SetValue("CropBox", s.NewNumberArray(box));
  page->SetValue("Rotate", s.NewNumber(0));
  TPDFIndRef* ref = AddObject(page);
  // The old entry is left to the structure, which frees it with the document: a caller may still hold it
  // (CurrentRef of an earlier lookup, or the reference PageNumberOfRef is looking for).
  kids->SetItem(i, ref);
  SetCurrentRef(kids, ref);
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
