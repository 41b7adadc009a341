// Reaching and adding objects of a loaded document: the number index, the structure's callbacks, new
// indirect objects, the catalog, pages root and Info dictionary, and the keyed backing store.
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <optional>

#include "pdfdoc/document.h"
#include "pdfdoc/encoding.h"
#include "pdfdoc/keysort.h"
#include "pdfdoc/pagetree.h"

namespace pdf {

namespace {

// Shell's method with the gap shrinking by 2.2. It is not stable: with repeated numbers, which copy a
// lookup finds depends on exactly this sequence of moves, so it is kept as it is.
void ShellSortByNumber(std::vector<int32_t>& numbers, std::vector<int32_t>& positions) {
  const size_t count = numbers.size();
  size_t gap = count / 2;
  while (gap > 0) {
    for (size_t i = gap; i < count; ++i) {
      for (size_t j = i; j >= gap && numbers[j - gap] > numbers[j]; j -= gap) {
        std::swap(numbers[j - gap], numbers[j]);
        std::swap(positions[j - gap], positions[j]);
      }
    }
    gap = static_cast<size_t>(std::lround(static_cast<double>(gap) / 2.2));
  }
}

}  // namespace

void TPDFDocument::RebuildNumberIndex() {
  const size_t count = Objects.size();
  IndexNumbers.resize(count);
  IndexPositions.resize(count);
  for (size_t i = 0; i < count; ++i) {
    IndexNumbers[i] = Objects[i]->Number;
    IndexPositions[i] = static_cast<int32_t>(i);
  }
  // Without a table, repeated numbers are copies from incremental updates, which are appended: the
  // copy standing last in the file is found (Objects is in file order, new objects at its end).
  // A table's repeats keep the Shell sort's answer.
  const bool lastCopyFirst = Rebuilt;
  // Input already in order is left as it is by the Shell sort too.
  if (lastCopyFirst ? std::adjacent_find(IndexNumbers.begin(), IndexNumbers.end(), std::greater_equal<>()) ==
                          IndexNumbers.end()
                    : std::is_sorted(IndexNumbers.begin(), IndexNumbers.end()))
    return;
  // Number and position packed into one key: numbers counted from the lowest, positions (reversed
  // when the last copy comes first) in the low bits.
  const auto [low, high] = std::minmax_element(IndexNumbers.begin(), IndexNumbers.end());
  const int64_t lowest = *low;
  const int numberBits = std::bit_width(static_cast<uint64_t>(int64_t{*high} - lowest));
  const int positionBits = std::bit_width(count);
  std::vector<uint64_t> keys(count);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t position = lastCopyFirst ? count - 1 - i : i;
    keys[i] = static_cast<uint64_t>(IndexNumbers[i] - lowest) << positionBits | position;
  }
  detail::SortKeys(keys, numberBits + positionBits);
  const uint64_t positionMask = (uint64_t{1} << positionBits) - 1;
  auto numberOf = [&](uint64_t key) { return static_cast<int32_t>(static_cast<int64_t>(key >> positionBits) + lowest); };
  bool repeated = false;
  for (size_t i = 1; i < count && !repeated; ++i) repeated = keys[i] >> positionBits == keys[i - 1] >> positionBits;
  if (repeated && !lastCopyFirst) {
    ShellSortByNumber(IndexNumbers, IndexPositions);
    return;
  }
  // Without repeated numbers every sort gives the same order, so the faster one does.
  for (size_t i = 0; i < count; ++i) {
    const uint64_t position = keys[i] & positionMask;
    IndexNumbers[i] = numberOf(keys[i]);
    IndexPositions[i] = static_cast<int32_t>(lastCopyFirst ? count - 1 - position : position);
  }
}

TPDFIndObj* TPDFDocument::FindObject(int32_t number) const {
  // Numbers mostly run without gaps from the first, so the entry sits at its distance from the first; it is
  // taken there when no earlier copy of the number precedes it, else the search finds the first copy.
  size_t at = IndexNumbers.size();
  if (!IndexNumbers.empty() && number >= IndexNumbers.front()) {
    const auto guess = static_cast<size_t>(int64_t{number} - IndexNumbers.front());
    const bool first = guess == 0 || (guess < IndexNumbers.size() && IndexNumbers[guess - 1] != number);
    if (guess < IndexNumbers.size() && IndexNumbers[guess] == number && first) at = guess;
  }
  if (at == IndexNumbers.size()) {
    const auto it = std::lower_bound(IndexNumbers.begin(), IndexNumbers.end(), number);
    if (it == IndexNumbers.end() || *it != number) return nullptr;
    at = static_cast<size_t>(it - IndexNumbers.begin());
  }
  const auto position = static_cast<size_t>(IndexPositions[at]);
  return position < Objects.size() ? Objects[position].get() : nullptr;
}

TPDFObject* TPDFDocument::ResolveReference(int32_t number, int32_t /*generation*/) {
  TPDFIndObj* object = FindObject(number);
  return object ? object->Value() : nullptr;
}

void TPDFDocument::RegisterObject(TPDFObject* value, int32_t& number, int32_t& generation) {
  TPDFIndObj* object = AddIndirectObject(value, true);
  number = object->Number;
  generation = object->Generation;
}

TPDFIndObj* TPDFDocument::AddIndirectObject(TPDFObject* value, bool reindex) {
  auto* size = As<TPDFNumeric>(Trailer->GetValue("Size"));
  if (!size) {
    size = Structure->NewNumber(1);
    Trailer->SetValue("Size", size);
  }
  int64_t highest = 0;
  for (const auto& object : Objects) highest = std::max<int64_t>(highest, object->Number);
  // A Size above every number the table lists means the table lost entries: the raw bytes tell which
  // numbers the file holds.
  if (!rawHeaders_ && !FileData.empty() && size->AsInteger() - 1 > std::max<int64_t>(highest, fileHighest_)) {
    RawHeaders();
  }
  // Above every number of the file too, listed or not, so that no reference in it leads to the new object.
  highest = std::max<int64_t>(highest, fileHighest_);
  // Numbers are 32-bit; past the largest one they wrap, as they always have.
  const auto n = static_cast<int32_t>(static_cast<uint32_t>(highest + 1));

  auto object = std::make_unique<TPDFIndObj>(this);
  object->LoadMode = LoadMode;
  object->Number = n;
  object->Generation = 0;
  object->LoadedValue = value;
  if (value) value->SetObjectNumber(n, 0);
  object->Loaded = true;
  object->Modified = true;
  object->Offset = 0;
  object->Span = 0;
  TPDFIndObj* added = object.get();
  Objects.push_back(std::move(object));
  if (reindex) {
    // A number above all others goes last, where a rebuild would put it: no sort per added object. Only a
    // table's repeated numbers need the rebuild, whose Shell sort orders them by the count of entries.
    const bool current = IndexNumbers.size() + 1 == Objects.size();
    if (current && (IndexNumbers.empty() || n > IndexNumbers.back()) &&
        (Rebuilt || std::adjacent_find(IndexNumbers.begin(), IndexNumbers.end()) == IndexNumbers.end())) {
      IndexNumbers.push_back(n);
      IndexPositions.push_back(static_cast<int32_t>(Objects.size() - 1));
    } else {
      RebuildNumberIndex();
    }
  }

  HighestNumber = static_cast<int32_t>(static_cast<uint32_t>(int64_t{n} + 1));
  size->SetValue(static_cast<double>(int64_t{n} + 1));
  return added;
}

void TPDFDocument::DeleteObject(int32_t number, int32_t generation) {
  const auto it = std::find_if(Objects.begin(), Objects.end(), [&](const auto& object) {
    return object->Number == number && object->Generation == generation;
  });
  if (it != Objects.end()) Objects.erase(it);
  RebuildNumberIndex();
}

int32_t TPDFDocument::PageNumberOfRef(const TPDFIndRef* reference) {
  if (!reference || !PageTree) return 0;
  const int32_t count = PageTree->PageCount();
  for (int32_t n = 1; n <= count; ++n) {
    if (PageTree->FindPage(n) && PageTree->CurrentRefNumber == reference->Number &&
        PageTree->CurrentRefGeneration == reference->Generation) {
      return n;
    }
  }
  return 0;
}

TPDFDictionary* TPDFDocument::RepairMissingDictionary(const char* key) {
  if (auto* dict = As<TPDFDictionary>(Trailer->GetValue(key, true))) return dict;
  TPDFDictionary* dict = Structure->NewDictionary();
  TPDFIndObj* object = AddIndirectObject(dict, true);
  Trailer->SetValue(key, Structure->NewIndRef(object->Number, object->Generation));
  return dict;
}

TPDFDictionary* TPDFDocument::Catalog() { return RepairMissingDictionary("Root"); }

TPDFDictionary* TPDFDocument::InfoDictionary() { return RepairMissingDictionary("Info"); }

TPDFDictionary* TPDFDocument::PagesRoot() {
  auto* pages = As<TPDFDictionary>(Catalog()->GetValue("Pages", true));
  if (!pages) return nullptr;
  auto isPagesName = [](const TPDFObject* type) { return type->ToString() == "/Pages"; };
  const auto* type = As<TPDFName>(pages->GetValue("Type"));
  if (type && !isPagesName(type)) {
    // A wrong "Type": the last dictionary in the file that says it is a Pages node is the root.
    for (size_t i = 0; i < Objects.size(); ++i) {
      auto* dict = As<TPDFDictionary>(Objects[i]->Value());
      const auto* itsType = dict ? As<TPDFName>(dict->GetValue("Type")) : nullptr;
      if (itsType && isPagesName(itsType)) pages = dict;
    }
  }
  return pages;
}

std::string TPDFDocument::GetInfoRaw(std::string_view key) {
  TPDFObject* value = InfoDictionary()->GetValue(key, true);
  if (const auto* text = As<TPDFString>(value)) return text->Value();
  if (const auto* stream = As<TPDFStream>(value)) return stream->DecodedData();
  return {};
}

std::u16string TPDFDocument::GetInfo(std::string_view key) { return PDFTextDecode(GetInfoRaw(key)); }

void TPDFDocument::SetVersion(const std::string& version) {
  HeaderVersion = version;
  VersionChanged = true;
}

int32_t TPDFDocument::PageCount() { return PageTree ? PageTree->PageCount() : 0; }

void TPDFDocument::CorrectPageCount() {
  TPDFDictionary* root = PageTree ? PageTree->Root : nullptr;
  if (!root) return;
  const int64_t held = TPDFPageTree::PagesHeld(root);
  const auto* count = As<TPDFNumeric>(root->GetValue("Count", true));
  if (count ? count->Value == static_cast<double>(held) : held == 0) return;
  root->SetValue("Count", Structure->NewNumber(static_cast<double>(std::min<int64_t>(held, INT32_MAX))));
}

bool TPDFDocument::HasFont(const TPDFPlatformObject* object) const {
  return std::any_of(Fonts.begin(), Fonts.end(), [&](const auto& font) { return font.get() == object; });
}

bool TPDFDocument::NeedsDecryption() { return EncryptionState() == 1 && (UserAccepted || OwnerAccepted); }

namespace {

constexpr size_t kBackingRecordHeader = 8;  // key and length, int32 little-endian each

void PutInt32(std::string& out, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

int32_t GetInt32(const char* p) {
  uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<uint8_t>(p[i]);
  return static_cast<int32_t>(u);
}

}  // namespace

void TPDFDocument::WriteBacking(int32_t key, std::string_view bytes) {
  if (bytes.empty() || !BackingStream || bytes.size() > INT32_MAX) return;
  std::string record;
  PutInt32(record, key);
  PutInt32(record, static_cast<int32_t>(bytes.size()));
  record.append(bytes);
  BackingStream->clear();
  BackingStream->seekp(0, std::ios::end);
  BackingStream->write(record.data(), static_cast<std::streamsize>(record.size()));
  BackingStream->flush();
}

std::string TPDFDocument::ReadBacking(int32_t key) {
  if (!BackingStream) return {};
  std::fstream& file = *BackingStream;
  file.clear();
  file.seekg(0, std::ios::end);
  const int64_t size = file.tellg();
  if (size <= 0) return {};
  // Search from where the last match ended to the end, then once from the start.
  auto search = [&](int64_t from, int64_t to) -> std::optional<std::string> {
    int64_t pos = from;
    char header[kBackingRecordHeader];
    while (pos >= 0 && to - pos >= static_cast<int64_t>(kBackingRecordHeader)) {
      file.clear();
      file.seekg(pos);
      if (!file.read(header, kBackingRecordHeader)) return std::nullopt;
      const int32_t recordKey = GetInt32(header);
      const int32_t length = GetInt32(header + 4);
      const int64_t dataAt = pos + static_cast<int64_t>(kBackingRecordHeader);
      if (length < 0 || length > size - dataAt) return std::nullopt;
      if (recordKey == key) {
        std::string bytes(static_cast<size_t>(length), '\0');
        if (!file.read(bytes.data(), length)) return std::nullopt;
        BackingPosition = dataAt + length;
        return bytes;
      }
      pos = dataAt + length;
    }
    return std::nullopt;
  };
  if (auto found = search(BackingPosition, size)) return *found;
  if (auto found = search(0, size)) return *found;
  return {};
}

}  // namespace pdf
