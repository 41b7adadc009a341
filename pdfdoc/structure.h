// TPDFStructure: the per-document factory and sole owner of every PDF value, and the parser's entry point.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdfdoc/object.h"

namespace pdf {

// Key names that are made once per structure and never freed by ReleaseObject.
extern const std::string_view SharedNames;
// Whether "[" + name + "]" occurs in SharedNames.
bool IsSharedName(std::string_view name);

class TPDFStructure {
 public:
  // Given the reference and its number and generation: the referenced value, or nullptr.
  using ResolveReferenceEvent = std::function<TPDFObject*(TPDFIndRef* ref, int32_t number, int32_t generation)>;
  // Adds `value` as a new indirect object and reports its number and generation.
  using RegisterObjectEvent = std::function<void(TPDFObject* value, int32_t& number, int32_t& generation)>;

  TPDFStructure();
  ~TPDFStructure();
  TPDFStructure(const TPDFStructure&) = delete;
  TPDFStructure& operator=(const TPDFStructure&) = delete;

  // Frees every value and resets the layout settings; the events stay set.
  void Clear();

  int32_t ObjectCount();
  TPDFObject* ObjectAt(int32_t i);  // creation order; nullptr out of range
  int32_t FreeSlots() const;

  TPDFName* NewName(std::string_view text);
  // A name flagged Shared; a name listed in SharedNames reuses the first tracked name with that text.
  TPDFName* NewKeyName(std::string_view text);
  TPDFNumeric* NewNumber(double value);
  TPDFBoolean* NewBoolean(bool flag);
  TPDFString* NewString(std::string bytes, bool hexForm);
  TPDFString* NewTextString(const std::u16string& text);
  TPDFIndRef* NewIndRef(int32_t number, int32_t generation);
  TPDFDictionary* NewDictionary();
  TPDFNull* NewNull();
  TPDFArray* NewEmptyArray();
  TPDFArray* NewArray(std::span<TPDFObject* const> objects);
  TPDFArray* NewArray(std::initializer_list<TPDFObject*> objects) {
    return NewArray(std::span<TPDFObject* const>(objects.begin(), objects.size()));
  }
  TPDFArray* NewNumberArray(std::span<const int32_t> values);
  TPDFArray* NewNumberArray(std::span<const double> values);
  TPDFStream* NewStream(std::string data, bool compress);
  TPDFStream* NewStream(const std::u16string& text, bool compress);
  // A stream holding exactly this dictionary and data; "Length" is not touched.
  TPDFStream* NewStreamFrom(std::string data, TPDFDictionary* dictionary);

  TPDFName* FindName(std::string_view text);
  // Frees a tracked value unless it is a shared name or some container still holds it.
  void ReleaseObject(TPDFObject* obj);
  // Frees `root` and every value inside it that nothing else holds, as ReleaseObject on each container
  // before its children would: a value still held from outside the tree stays, and with it its children.
  void ReleaseTree(TPDFObject* root);
  void ShiftAllReferences(int32_t delta, bool zeroGenerations);

  // The value at the start of `text`; never throws, a TPDFNull when nothing can be read.
  TPDFObject* ParseText(std::string_view text);
  // The value starting at the 1-based byte position `start`. `consumed` is the cursor's final position
  // minus `start` (white space and comments before the value included), 0 for an empty text.
  TPDFObject* ParseObjectAt(std::string_view text, int64_t start, int64_t& consumed);
  // Bytes of a hexadecimal string text "<...>".
  static std::string HexToBytes(std::string_view text);

  ResolveReferenceEvent OnResolveReference;
  RegisterObjectEvent OnRegisterObject;
  // Where the literal string opening at an offset of StringsText closes, -1 when it never does: asked by
  // the parser, for text inside StringsText, about strings that run far, so that strings which lost
  // their ")" cost no scan to the end each.
  std::string_view StringsText;
  std::function<int64_t(int64_t open)> StringCloser;
  // Asked, while set, with the offset in StringsText where such a far-running string closes, and whether
  // the string is the whole value: true when the value is to be read again cut shorter. The parse then
  // stops before reading the string, and ParseObjectAt gives nullptr with `consumed` -1.
  const std::function<bool(int64_t close, bool wholeValue)>* StringOverrun = nullptr;
  bool MultiLine = true;           // dictionary layout: one pair per line
  std::string NumberFormat;        // "0.0000", for other users of the structure
  int32_t Decimals = 4;            // decimals of a printed number

 private:
  friend class TPDFName;
  template <class T>
  T* Make();
  template <class Number>
  TPDFArray* MakeNumberArray(std::span<const Number> values);
  void TrackObject(TPDFObject* obj);
  void Compact();
  void FreeAll();
  // Ends a value's life and keeps its memory for the next value of its type.
  void Recycle(TPDFObject* obj);
  // Whether ReleaseObject would free `obj` now.
  bool Releasable(const TPDFObject* obj) const;
  // Takes a releasable value out of the tracked list and frees it; its holds are already given up.
  void Free(TPDFObject* obj);
  // Frees every value tracked from entry `first` on, which nothing made before them holds.
  void FreeFrom(size_t first);
  // Drops freed entries at the end of the tracked list, and compacts it once they are many.
  void DropFreedTail();

  std::vector<TPDFObject*> tracked_;  // creation order; freed entries are nullptr until Compact
  size_t freedEntries_ = 0;
  // Shared key names already handed out by NewKeyName; emptied when a name is renamed.
  std::unordered_map<std::string, TPDFName*> keyNames_;
  // Memory of freed values by type, reused by Make: a save parses and frees a value per token of every
  // object it writes.
  static constexpr size_t kValueTypes = 9;
  // Each list is threaded through the freed memory itself: its first word points at the next.
  std::array<void*, kValueTypes> spare_{};
  std::vector<TPDFObject*> releasing_;  // ReleaseTree's values still to free
  // Emptied storage of freed containers, handed to the next ones made: a parsed container otherwise
  // grows its storage from nothing, and a save parses one per container of every object it writes.
  std::vector<std::vector<TPDFPair>> sparePairs_;
  std::vector<std::vector<TPDFObject*>> spareItems_;
};

// Number text as the document accepts it for the header version: digits, at most one ".", "-" only first.
bool IsNumberText(std::string_view text);
// Leading blanks and "-" signs, integer digits, optional "." and fraction digits; the rest is ignored.
double StrToFloatSimple(std::string_view text);
// Unescapes a literal string given with its parentheses.
std::string UnescapeLiteral(std::string_view text);

}  // namespace pdf
