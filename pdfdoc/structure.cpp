#include "pdfdoc/structure.h"

#include <new>
#include <type_traits>

namespace pdf {

namespace {

// Freed entries are squeezed out of the tracked list once they make up this share of it (and at
// least kCompactMinimum), so that a run of releases costs linear time, not one shift each.
constexpr size_t kCompactMinimum = 1024;

// Under AddressSanitizer freed values go back to the allocator, so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReuseMemory = false;
#else
constexpr bool kReuseMemory = true;
#endif

// Storage kept for reuse is at most this many entries: a rare large container must not stay behind.
constexpr size_t kKeptEntries = 64;

// Empties a freed container's storage into `spare` when it is worth keeping.
template <class Entry>
void KeepStorage(std::vector<Entry>& storage, std::vector<std::vector<Entry>>& spare) {
  if (storage.capacity() == 0 || storage.capacity() > kKeptEntries) return;
  storage.clear();
  spare.push_back(std::move(storage));
}

// Gives a new container the storage last kept, if any.
template <class Entry>
void ReuseStorage(std::vector<Entry>& storage, std::vector<std::vector<Entry>>& spare) {
  if (spare.empty()) return;
  storage.swap(spare.back());
  spare.pop_back();
}

// The slot of a value type in the spare lists.
constexpr size_t SpareSlot(char tag) {
  switch (tag) {
    case TPDFName::kTag: return 0;
    case TPDFNull::kTag: return 1;
    case TPDFBoolean::kTag: return 2;
    case TPDFNumeric::kTag: return 3;
    case TPDFString::kTag: return 4;
    case TPDFIndRef::kTag: return 5;
    case TPDFDictionary::kTag: return 6;
    case TPDFArray::kTag: return 7;
    default: return 8;  // TPDFStream
  }
}

// Ends a value's life without the virtual call: every value type is final.
void Destroy(TPDFObject* obj) {
  switch (obj->TypeTag) {
    case TPDFName::kTag: static_cast<TPDFName*>(obj)->~TPDFName(); break;
    case TPDFNull::kTag: static_cast<TPDFNull*>(obj)->~TPDFNull(); break;
    case TPDFBoolean::kTag: static_cast<TPDFBoolean*>(obj)->~TPDFBoolean(); break;
    case TPDFNumeric::kTag: static_cast<TPDFNumeric*>(obj)->~TPDFNumeric(); break;
    case TPDFString::kTag: static_cast<TPDFString*>(obj)->~TPDFString(); break;
    case TPDFIndRef::kTag: static_cast<TPDFIndRef*>(obj)->~TPDFIndRef(); break;
    case TPDFDictionary::kTag: static_cast<TPDFDictionary*>(obj)->~TPDFDictionary(); break;
    case TPDFArray::kTag: static_cast<TPDFArray*>(obj)->~TPDFArray(); break;
    case TPDFStream::kTag: static_cast<TPDFStream*>(obj)->~TPDFStream(); break;
    default: obj->~TPDFObject(); break;
  }
}

}  // namespace

const std::string_view SharedNames =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font][Contents][BaseFont][PDF]"
    "[Text][ImageB][ImageC][ImageI][Resources][ProcSet][ExtGState][Type1][TrueType][WinAnsiEncoding][Filter]"
    "[FlateDecode][Annot][URI][Goto][XYZ][iSDL][PDFLayer]";

bool IsSharedName(std::string_view name) {
  std::string bracketed;
  bracketed.reserve(name.size() + 2);
  bracketed.push_back('[');
  bracketed.append(name);
  bracketed.push_back(']');
  return SharedNames.find(bracketed) != std::string_view::npos;
}

TPDFStructure::TPDFStructure() { Clear(); }

TPDFStructure::~TPDFStructure() { FreeAll(); }

void TPDFStructure::FreeAll() {
  // Children are not asked to drop their holds: everything goes at once.
  for (TPDFObject* obj : tracked_) delete obj;
  tracked_.clear();
  freedEntries_ = 0;
  keyNames_.clear();
  sparePairs_ = {};
  spareItems_ = {};
  for (void*& spare : spare_) {
    while (spare) {
      void* next = *static_cast<void**>(spare);
      ::operator delete(spare);
      spare = next;
    }
  }
}

void TPDFStructure::Clear() {
  NumberFormat = "0.0000";
  Decimals = 4;
  MultiLine = true;
  FreeAll();
  tracked_.shrink_to_fit();
}

void TPDFStructure::TrackObject(TPDFObject* obj) {
  obj->slot_ = tracked_.size();
  tracked_.push_back(obj);
}

void TPDFStructure::Compact() {
  if (freedEntries_ == 0) return;
  size_t used = 0;
  for (TPDFObject* obj : tracked_) {
    if (!obj) continue;
    obj->slot_ = used;
    tracked_[used++] = obj;
  }
  tracked_.resize(used);
  freedEntries_ = 0;
}

int32_t TPDFStructure::ObjectCount() {
  Compact();
  return static_cast<int32_t>(tracked_.size());
}

TPDFObject* TPDFStructure::ObjectAt(int32_t i) {
  Compact();
  return i >= 0 && static_cast<size_t>(i) < tracked_.size() ? tracked_[i] : nullptr;
}

int32_t TPDFStructure::FreeSlots() const {
  return static_cast<int32_t>(tracked_.capacity() - tracked_.size() + freedEntries_);
}

template <class T>
T* TPDFStructure::Make() {
  static_assert(SpareSlot(T::kTag) < kValueTypes);
  static_assert(sizeof(T) >= sizeof(void*));
  void*& spare = spare_[SpareSlot(T::kTag)];
  void* memory = spare;
  if (memory) {
    spare = *static_cast<void**>(memory);
  } else {
    memory = ::operator new(sizeof(T));
  }
  // Made as `new T` would make it, so that FreeAll's delete fits either way.
  T* obj = new (memory) T(this);
  if (tracked_.size() < tracked_.capacity()) [[likely]] {
    // Room left: the push cannot throw, and this runs once per value parsed.
    obj->slot_ = tracked_.size();
    tracked_.push_back(obj);
  } else {
    try {
      TrackObject(obj);
    } catch (...) {
      delete obj;
      throw;
    }
  }
  if constexpr (std::is_same_v<T, TPDFDictionary>) ReuseStorage(obj->pairs_, sparePairs_);
  if constexpr (std::is_same_v<T, TPDFArray>) ReuseStorage(obj->items_, spareItems_);
  return obj;
}

void TPDFStructure::Recycle(TPDFObject* obj) {
  if (!kReuseMemory) {
    delete obj;
    return;
  }
  void*& spare = spare_[SpareSlot(obj->TypeTag)];
  try {
    if (auto* dict = As<TPDFDictionary>(obj)) KeepStorage(dict->pairs_, sparePairs_);
    if (auto* array = As<TPDFArray>(obj)) KeepStorage(array->items_, spareItems_);
  } catch (...) {
    // Not kept: the storage goes with the value.
  }
  Destroy(obj);
  void* memory = obj;
  *static_cast<void**>(memory) = spare;
  spare = memory;
}

TPDFName* TPDFStructure::NewName(std::string_view text) {
  TPDFName* name = Make<TPDFName>();
  name->Name.assign(text);
  name->Modified = true;
  return name;
}

TPDFName* TPDFStructure::NewKeyName(std::string_view text) {
  TPDFName* name = nullptr;
  const bool listed = IsSharedName(text);
  if (listed) {
    const auto it = keyNames_.find(std::string(text));
    name = it != keyNames_.end() ? it->second : FindName(text);
  }
  if (!name) name = NewName(text);
  name->Shared = true;
  if (listed) keyNames_[name->Name] = name;
  return name;
}

TPDFNumeric* TPDFStructure::NewNumber(double value) {
  TPDFNumeric* number = Make<TPDFNumeric>();
  number->Value = value;
  number->Modified = true;
  return number;
}

TPDFBoolean* TPDFStructure::NewBoolean(bool flag) {
  TPDFBoolean* boolean = Make<TPDFBoolean>();
  boolean->Value = flag;
  return boolean;
}

TPDFString* TPDFStructure::NewString(std::string bytes, bool hexForm) {
  TPDFString* str = Make<TPDFString>();
  str->Bytes = std::move(bytes);
  str->HexForm = hexForm;
  str->Modified = true;
  return str;
}

TPDFString* TPDFStructure::NewTextString(const std::u16string& text) {
  TPDFString* str = Make<TPDFString>();
  str->SetText(text);
  return str;
}

TPDFIndRef* TPDFStructure::NewIndRef(int32_t number, int32_t generation) {
  TPDFIndRef* ref = Make<TPDFIndRef>();
  ref->Number = number;
  ref->Generation = generation;
  return ref;
}

TPDFDictionary* TPDFStructure::NewDictionary() { return Make<TPDFDictionary>(); }

TPDFNull* TPDFStructure::NewNull() { return Make<TPDFNull>(); }

TPDFArray* TPDFStructure::NewEmptyArray() { return Make<TPDFArray>(); }

TPDFArray* TPDFStructure::NewArray(std::span<TPDFObject* const> objects) {
  TPDFArray* array = NewEmptyArray();
  array->Reserve(static_cast<int32_t>(objects.size()));
  for (TPDFObject* obj : objects) array->Add(obj);
  return array;
}

template <class Number>
TPDFArray* TPDFStructure::MakeNumberArray(std::span<const Number> values) {
  TPDFArray* array = NewEmptyArray();
  array->Reserve(static_cast<int32_t>(values.size()));
  for (Number v : values) array->Add(NewNumber(v));
  return array;
}

TPDFArray* TPDFStructure::NewNumberArray(std::span<const int32_t> values) { return MakeNumberArray(values); }

TPDFArray* TPDFStructure::NewNumberArray(std::span<const double> values) { return MakeNumberArray(values); }

TPDFStream* TPDFStructure::NewStream(std::string data, bool compress) {
  TPDFStream* stream = NewStreamFrom({}, NewDictionary());
  stream->SetData(std::move(data), compress);
  return stream;
}

TPDFStream* TPDFStructure::NewStream(const std::u16string& text, bool compress) {
  TPDFStream* stream = NewStreamFrom({}, NewDictionary());
  stream->SetText(text, compress);
  return stream;
}

TPDFStream* TPDFStructure::NewStreamFrom(std::string data, TPDFDictionary* dictionary) {
  TPDFStream* stream = Make<TPDFStream>();
  TPDFObject::Hold(dictionary);
  stream->dictionary_ = dictionary;
  stream->Data = std::move(data);
  return stream;
}

TPDFName* TPDFStructure::FindName(std::string_view text) {
  for (TPDFObject* obj : tracked_) {
    TPDFName* name = As<TPDFName>(obj);
    if (name && name->Name == text) return name;
  }
  return nullptr;
}

bool TPDFStructure::Releasable(const TPDFObject* obj) const {
  if (!obj || obj->Owner != this || obj->slot_ == TPDFObject::kUntracked) return false;
  if (const TPDFName* name = As<TPDFName>(obj)) {
    if (name->Shared) return false;
  }
  return obj->holders_ == 0;  // else some container still holds it
}

void TPDFStructure::Free(TPDFObject* obj) {
  // keyNames_ holds shared names only, which never get here: a freed name needs no lookup there.
  tracked_[obj->slot_] = nullptr;
  ++freedEntries_;
  Recycle(obj);
}

void TPDFStructure::FreeFrom(size_t first) {
  for (size_t i = first; i < tracked_.size(); ++i) {
    if (tracked_[i]) Free(tracked_[i]);
  }
  DropFreedTail();
}

void TPDFStructure::ReleaseObject(TPDFObject* obj) {
  if (!Releasable(obj)) return;
  obj->DropHolds();
  Free(obj);
  if (freedEntries_ >= kCompactMinimum && freedEntries_ * 2 >= tracked_.size()) Compact();
}

void TPDFStructure::ReleaseTree(TPDFObject* root) {
  if (!Releasable(root)) return;
  // A child is freed once the last container holding it is: a value met twice inside the tree waits for
  // its second holder, and a loop keeps itself held, so nothing is visited after it is freed.
  std::vector<TPDFObject*>& pending = releasing_;
  pending.assign(1, root);
  const auto drop = [&](TPDFObject* child) {
    if (child && --child->holders_ == 0 && Releasable(child)) pending.push_back(child);
  };
  while (!pending.empty()) {
    TPDFObject* obj = pending.back();
    pending.pop_back();
    if (auto* dict = As<TPDFDictionary>(obj)) {
      for (const TPDFPair& pair : dict->pairs_) {
        drop(pair.Key);
        drop(pair.Value);
      }
    } else if (auto* array = As<TPDFArray>(obj)) {
      for (TPDFObject* item : array->items_) drop(item);
    } else if (auto* stream = As<TPDFStream>(obj)) {
      drop(stream->dictionary_);
    }
    Free(obj);
  }
  DropFreedTail();
}

void TPDFStructure::DropFreedTail() {
  // A tree parsed and freed straight away (as a save does per object) leaves its entries at the end:
  // dropping them there keeps the list at the live count without a pass over it.
  while (freedEntries_ > 0 && !tracked_.empty() && !tracked_.back()) {
    tracked_.pop_back();
    --freedEntries_;
  }
  if (freedEntries_ >= kCompactMinimum && freedEntries_ * 2 >= tracked_.size()) Compact();
}

void TPDFStructure::ShiftAllReferences(int32_t delta, bool zeroGenerations) {
  for (TPDFObject* obj : tracked_) {
    if (TPDFIndRef* ref = As<TPDFIndRef>(obj)) {
      ref->Number = ShiftedNumber(ref->Number, delta);
      if (zeroGenerations) ref->Generation = 0;
    }
  }
}

TPDFObject* TPDFStructure::ParseText(std::string_view text) {
  int64_t consumed = 0;
  return ParseObjectAt(text, 1, consumed);
}

}  // namespace pdf
