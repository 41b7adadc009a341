/*
 * Prints PDF objects as text and edits the tree they form. Every object appends its text to one
 * shared output string: leaves write themselves directly, while dictionaries, arrays and streams
 * write their children in turn. Containers hold the children they are given and drop them when
 * they are replaced or removed. Releasing an object goes through Owner->ReleaseObject, and
 * containers release their children first. Each edit sets Modified, and a container reports itself
 * modified when any of its children is.
 */
#include "pdfdoc/object.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "pdfdoc/bytescan.h"
#include "pdfdoc/encoding.h"
#include "pdfdoc/structure.h"

namespace pdf {

namespace {

// A printed array gets a line feed once its current line passes this many bytes.
constexpr size_t kArrayLineBytes = 80;

// Whole numbers below this, printed with at most kWholeFastDecimals decimals, print as plain integers.
constexpr double kWholeFastLimit = 1e14;
// Together with kWholeFastLimit it bounds the fast path: 1e14 scaled by 10^4 is 1e18, which is
// still inside the 64-bit integer range.
constexpr int kWholeFastDecimals = 4;
// The longest shortest-form fixed text of a double: sign, 309 integer digits, point, and the 327 fraction
// digits of the smallest subnormal, with room to spare.
constexpr size_t kMaxFixedText = 700;

// Upper-case digits, shared by the #xx escapes of names and the bytes of hex strings.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes the high nibble first, then the low one: 0x3A becomes "3A".
void AppendHexByte(std::string& out, unsigned char byte) {
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0F]);
}

// Control bytes, the blank, 0x7F and above, and every delimiter need #xx. The '#' itself is
// included so that a literal '#' is not read back as the start of an escape.
constexpr bool NameByteNeedsEscape(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '/': case '(': case ')': case '#': case '%': case '[': case '{': case '}': case ']': case '<': case '>':
      return true;
    default:
      return false;
  }
}

// Built at compile time, so each byte of a name costs one lookup.
constexpr std::array<bool, 256> kNameEscapes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = NameByteNeedsEscape(static_cast<unsigned char>(c));
  return table;
}();

// Bytes a literal string writes with a backslash.
constexpr std::array<char, 256> kLiteralEscapes = [] {
  std::array<char, 256> table{};
  // Zero means the byte is written as is; otherwise the entry is the character written after the
  // backslash. For example, a line feed becomes "\n" and '(' becomes "\(".
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['('] = '(';
  table[')'] = ')';
  table['\\'] = '\\';
  return table;
}();

// Appends the bytes from `begin` to `end` by their count: a string's append of an iterator range goes
// through its general replace, which costs as much again.
void AppendChars(std::string& out, const char* begin, const char* end) {
  out.append(begin, static_cast<size_t>(end - begin));
}

void AppendInteger(std::string& out, int64_t value) {
  // The longest int64, "-9223372036854775808", takes 20 bytes, so the conversion always fits in
  // this buffer.
  char buffer[24];
  AppendChars(out, buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// A null child writes nothing, so a dictionary entry with no value prints its key and a blank
// only.
void AppendOptional(std::string& out, const TPDFObject* obj) {
  if (obj) obj->AppendText(out);
}

}  // namespace

// ---- TPDFObject ----

std::string TPDFObject::ToString() const {
  std::string out;
  AppendText(out);
  return out;
}

// The base form only hands itself to the owner; containers override it to release their children
// first.
void TPDFObject::Release() { Owner->ReleaseObject(this); }

// Leaves carry no references and hold no children.
void TPDFObject::ShiftReferences(int32_t) {}

bool TPDFObject::ContainsChild(const TPDFObject*) const { return false; }

void TPDFObject::SetObjectNumber(int32_t number, int32_t generation) {
  ObjectNumber = number;
  Generation = generation;
  HasObjectNumber = true;
}

// ---- leaves ----

void TPDFName::AppendText(std::string& out) const {
  out.push_back('/');
  // Plain bytes between escapes are copied as one run each. For example, the name "A B" prints as
  // "/A#20B".
  size_t run = 0;
  for (size_t i = 0; i < Name.size(); ++i) {
    const auto c = static_cast<unsigned char>(Name[i]);
    if (!kNameEscapes[c]) continue;
    out.append(Name, run, i - run);
    const char escape[] = {'#', kHexDigits[c >> 4], kHexDigits[c & 0x0F]};
    out.append(escape, sizeof escape);
    run = i + 1;
  }
  out.append(Name, run);
}

void TPDFName::SetName(std::string_view text) {
  Name.assign(text);
  Modified = true;
  Owner->keyNames_.clear();  // the first name with a given text may have changed
}

void TPDFNull::AppendText(std::string& out) const { out += "null"; }

void TPDFBoolean::AppendText(std::string& out) const { out += Value ? "true" : "false"; }

void TPDFNumeric::AppendText(std::string& out) const {
  // Most numbers in a file are whole: their real-number text is the integer itself, printed here
  // without the general conversion's cost. Below kWholeFastLimit the scaled value stays exact. An
  // integer read with more digits than a double holds is printed as read.
  const bool whole =
      Owner->Decimals <= kWholeFastDecimals && std::fabs(Value) < kWholeFastLimit && Value == std::trunc(Value);
  // The second test covers an integer kept exactly in Integer. Value 12.0 with Decimals 2 takes
  // the first test and prints "12". A zero Integer counts as unset.
  if (whole || (Integer != 0 && static_cast<double>(Integer) == Value)) {
    AppendInteger(out, whole ? static_cast<int64_t>(Value) : Integer);
    return;
  }
  // Past the 64-bit range other readers take a number without a point as an integer they cannot hold, and
  // lose it; every double that large is whole, so its shortest digits and ".0" make a real they read.
  if (std::isfinite(Value) && std::fabs(Value) >= 0x1p63) {
    char buffer[kMaxFixedText];
    AppendChars(out, buffer, std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed).ptr);
    out += ".0";
    return;
  }
  // The fixed decimals, as long as they give back the value; a value they would change (a producer's
  // 0.01204 becoming 0.012) is written with the fewest digits that read back as it.
  const size_t mark = out.size();
  // The text AppendRealReadsBack writes stays when it reports success. If not, the text is read
  // back, and it is kept when it is non-finite or gives Value again. Otherwise it is replaced from
  // mark with the shortest fixed form, unless that conversion fails.
  if (AppendRealReadsBack(out, Value, Owner->Decimals)) return;
  if (!std::isfinite(Value) || StrToFloatSimple(std::string_view(out).substr(mark)) == Value) return;
  char buffer[kMaxFixedText];
  const std::to_chars_result shortest = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed);
  if (shortest.ec == std::errc()) {
    out.resize(mark);
    AppendChars(out, buffer, shortest.ptr);
  }
}

void TPDFNumeric::SetValue(double value) {
  Value = value;
  Modified = true;
}

// Value is set first and Integer after, so the exact integer survives rounding. 2^53+1 is stored
// as Value 2^53, and because the double of Integer equals Value, AppendText and AsInteger use
// Integer.
void TPDFNumeric::SetInteger(int64_t value) {
  SetValue(static_cast<double>(value));
  Integer = value;
}

// Ties round to even, so 2.5 gives 2 and 3.5 gives 4. NaN and values outside the int64 range give
// 0.
int64_t TPDFNumeric::AsInteger() const {
  if (Integer != 0 && static_cast<double>(Integer) == Value) return Integer;
  const double rounded = std::nearbyint(Value);  // default rounding mode: ties to even
  if (!(rounded >= -0x1p63 && rounded < 0x1p63)) return 0;
  return static_cast<int64_t>(rounded);
}

void TPDFString::AppendText(std::string& out) const {
  // The hex form writes two digits per byte: the bytes 0x01 'A' print as "<0141>".
  if (HexForm) {
    out.push_back('<');
    for (unsigned char c : Bytes) AppendHexByte(out, c);
    out.push_back('>');
    return;
  }
  out.push_back('(');
  // Every parenthesis is escaped, so unbalanced parentheses in the bytes cannot end the string
  // early. Runs of bytes between escapes are copied whole.
  size_t run = 0;
  for (size_t i = 0;; ++i) {
    // The bytes kLiteralEscapes holds.
    i = detail::FirstOfBytes<'\b', '\t', '\n', '\f', '\r', '(', ')', '\\'>(Bytes, i);
    if (i >= Bytes.size()) break;
    const char escaped = kLiteralEscapes[static_cast<unsigned char>(Bytes[i])];
    out.append(Bytes, run, i - run);
    const char escape[] = {'\\', escaped};
    out.append(escape, sizeof escape);
    run = i + 1;
  }
  out.append(Bytes, run);
  out.push_back(')');
}

void TPDFString::SetValue(std::string bytes) {
  Bytes = std::move(bytes);
  Modified = true;
}

// The two numbers take at most 22 bytes with their signs, plus three for " " and " R", so 32 is
// enough. Output looks like "12 0 R".
void TPDFIndRef::AppendText(std::string& out) const {
  // Each number takes at most 11 bytes.
  char buffer[32];
  char* end = std::to_chars(buffer, buffer + 11, Number).ptr;
  *end++ = ' ';
  end = std::to_chars(end, end + 11, Generation).ptr;
  *end++ = ' ';
  *end++ = 'R';
  AppendChars(out, buffer, end);
}

// Only the number moves; the generation stays as it is.
void TPDFIndRef::ShiftReferences(int32_t delta) { Number = ShiftedNumber(Number, delta); }

// Without an OnResolveReference handler every reference resolves to null.
TPDFObject* TPDFIndRef::Resolve() {
  if (!Owner->OnResolveReference) return nullptr;
  return Owner->OnResolveReference(this, Number, Generation);
}

void TPDFIndRef::Assign(const TPDFIndRef* other) {
  // A null source leaves this reference and its Modified flag unchanged.
  if (!other) return;
  Number = other->Number;
  Generation = other->Generation;
  Modified = true;
}

// ---- TPDFDictionary ----

bool TPDFDictionary::IsModified() const {
  // Only values are asked, not keys.
  if (Modified) return true;
  return std::any_of(pairs_.begin(), pairs_.end(),
                     [](const TPDFPair& p) { return p.Value && p.Value->IsModified(); });
}

void TPDFDictionary::AppendText(std::string& out) const {
  // More than one pair, or MultiLine, puts each entry on its own line: "<<\n/A 1\n/B 2\n>>\n". A
  // single pair stays on one line as "<< /A 1 >>\n", and an empty dictionary prints "<< >>\n".
  const bool lineEach = pairs_.size() > 1 || Owner->MultiLine;
  out += lineEach ? "<<\n" : "<< ";
  for (const TPDFPair& pair : pairs_) {
    const size_t mark = out.size();
    try {
      if (pair.Key) pair.Key->AppendText(out);
      out.push_back(' ');
      AppendOptional(out, pair.Value);
      // A nested value that already ends its line, such as a dictionary ending in ">>\n", gets no
      // second line feed.
      if (out.back() != '\n' && lineEach) out.push_back('\n');
    } catch (...) {
      // One entry that cannot be written must not lose the rest of the dictionary.
      out.resize(mark);
      out += "% bug \n";
    }
  }
  if (!lineEach && pairs_.size() == 1) out.push_back(' ');
  out += ">>\n";
}

void TPDFDictionary::Release() {
  // Keys and values are released, but pairs_ itself is not emptied here.
  for (const TPDFPair& pair : pairs_) {
    if (pair.Key) pair.Key->Release();
    if (pair.Value) pair.Value->Release();
  }
  Modified = true;
  Owner->ReleaseObject(this);
}

// Keys are names and carry no references, so only values are shifted.
void TPDFDictionary::ShiftReferences(int32_t delta) {
  for (const TPDFPair& pair : pairs_)
    if (pair.Value) pair.Value->ShiftReferences(delta);
  Modified = true;
}

// Looks at direct keys and values only, not at deeper levels.
bool TPDFDictionary::ContainsChild(const TPDFObject* obj) const {
  return std::any_of(pairs_.begin(), pairs_.end(),
                     [obj](const TPDFPair& p) { return p.Key == obj || p.Value == obj; });
}

void TPDFDictionary::DropHolds() {
  for (const TPDFPair& pair : pairs_) {
    Drop(pair.Key);
    Drop(pair.Value);
  }
}

TPDFPair TPDFDictionary::Pair(int32_t i) const {
  // An index out of range gives an empty pair.
  if (i < 0 || i >= Count()) return {};
  return pairs_[i];
}

int32_t TPDFDictionary::IndexOf(std::string_view key) const {
  // Linear search, so with a repeated key the first pair wins.
  for (size_t i = 0; i < pairs_.size(); ++i)
    if (pairs_[i].Key && pairs_[i].Key->Name == key) return static_cast<int32_t>(i);
  return -1;
}

TPDFObject* TPDFDictionary::GetValue(std::string_view key, bool resolve) const {
  const int32_t i = IndexOf(key);
  if (i < 0) return nullptr;
  TPDFObject* value = pairs_[i].Value;
  // Resolves at most one reference; the object it points to is returned as found.
  if (resolve) {
    if (TPDFIndRef* ref = As<TPDFIndRef>(value)) return ref->Resolve();
  }
  return value;
}

void TPDFDictionary::SetPairAt(size_t index, TPDFName* key, TPDFObject* value) {
  TPDFPair& pair = pairs_[index];
  // The new key and value are held before the old ones are dropped, so a pair set again to the
  // same objects is never without a hold in between.
  Hold(key);
  Hold(value);
  Drop(pair.Key);
  Drop(pair.Value);
  pair = {key, value};
}

void TPDFDictionary::AppendPair(TPDFName* key, TPDFObject* value) {
  Hold(key);
  Hold(value);
  pairs_.push_back({key, value});
}

// Appends without checking for keys already present and leaves Modified unchanged. Storage is
// reserved once for all the new pairs.
void TPDFDictionary::AdoptPairs(std::span<const TPDFPair> pairs) {
  pairs_.reserve(pairs_.size() + pairs.size());
  for (const TPDFPair& pair : pairs) {
    Hold(pair.Key);
    Hold(pair.Value);
    pairs_.push_back(pair);
  }
}

void TPDFDictionary::SetPair(TPDFName* key, TPDFObject* value) {
  // A null key skips the lookup and is always appended. An existing key is replaced in place, so
  // the order of pairs stays the same.
  const int32_t i = key ? IndexOf(key->Name) : -1;
  if (i >= 0)
    SetPairAt(i, key, value);
  else
    AppendPair(key, value);
  Modified = true;
}

void TPDFDictionary::SetValue(std::string_view key, TPDFObject* value) {
  // A dictionary is never stored as its own value, but Modified is set either way.
  if (value != this) SetPair(Owner->NewKeyName(key), value);
  Modified = true;
}

void TPDFDictionary::Delete(std::string_view key) {
  const int32_t i = IndexOf(key);
  if (i < 0) return;
  const TPDFPair pair = pairs_[i];
  // Only a dictionary or array value is released here. The key is released unless IsSharedName
  // says it is shared.
  if (pair.Value && (pair.Value->TypeTag == TPDFDictionary::kTag || pair.Value->TypeTag == TPDFArray::kTag))
    pair.Value->Release();
  if (!IsSharedName(key)) Owner->ReleaseObject(pair.Key);
  // Release above may not touch pairs_ (children are still held), so i is still the pair's index.
  ErasePair(i);
}

// Unlike Delete, this releases nothing; it only drops the holds on the pair and erases it.
void TPDFDictionary::Remove(std::string_view key) {
  const int32_t i = IndexOf(key);
  if (i >= 0) ErasePair(i);
}

void TPDFDictionary::ErasePair(size_t index) {
  Drop(pairs_[index].Key);
  Drop(pairs_[index].Value);
  pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(index));
  Modified = true;
}

void TPDFDictionary::Clear() {
  // Each key and value is released first; ClearPairs then drops the holds and empties the list.
  for (const TPDFPair& pair : pairs_) {
    Owner->ReleaseObject(pair.Key);
    Owner->ReleaseObject(pair.Value);
  }
  ClearPairs();
  Modified = true;
}

void TPDFDictionary::ClearPairs() {
  DropHolds();
  pairs_.clear();
}

void TPDFDictionary::RenameKey(std::string_view oldName, std::string_view newName) {
  const std::string from(oldName);  // oldName may view a key that is renamed below
  for (const TPDFPair& pair : pairs_) {
    if (pair.Key && pair.Key->Name == from) {
      // Every key with the old name is renamed, not only the first.
      pair.Key->SetName(newName);
      Modified = true;
    }
  }
}

std::string TPDFDictionary::TypeName() const {
  // Type is read without resolving, so a Type given by reference yields an empty string.
  const TPDFName* name = As<TPDFName>(GetValue("Type"));
  return name ? name->Name : std::string();
}

int64_t TPDFDictionary::GetInteger(std::string_view key, int64_t defaultValue) const {
  // Resolves one reference; a value that is not a number gives defaultValue.
  const TPDFNumeric* number = As<TPDFNumeric>(GetValue(key, true));
  return number ? number->AsInteger() : defaultValue;
}

std::string TPDFDictionary::GetText(std::string_view key) const {
  const TPDFObject* value = GetValue(key, true);
  if (const TPDFName* name = As<TPDFName>(value)) return name->Name;
  if (const TPDFString* str = As<TPDFString>(value)) return str->Bytes;
  // An array gives its printed text: [1 2] yields "[ 1 2 ]".
  if (const TPDFArray* array = As<TPDFArray>(value)) return array->ToString();
  return {};
}

void TPDFDictionary::CopyPairs(const TPDFDictionary* source, bool onlyAbsent) {
  if (!source) return;
  // Within one owner the same objects are shared and held again. A source from another owner is
  // printed, parsed by this owner, and copied from the parsed copy.
  if (source->Owner == Owner) {
    if (onlyAbsent) {
      for (const TPDFPair& pair : source->pairs_)
        if (!pair.Key || IndexOf(pair.Key->Name) < 0) AppendPair(pair.Key, pair.Value);
    } else if (source != this) {
      const std::vector<TPDFPair> copy = source->pairs_;
      ClearPairs();
      for (const TPDFPair& pair : copy) AppendPair(pair.Key, pair.Value);
    }
  } else if (TPDFDictionary* parsed = As<TPDFDictionary>(Owner->ParseText(source->ToString()))) {
    CopyPairs(parsed, onlyAbsent);
  }
  Modified = true;
}

// Replaces all pairs with the source's pairs.
void TPDFDictionary::Assign(const TPDFDictionary* source) { CopyPairs(source, false); }

// Adds only the keys this dictionary lacks.
void TPDFDictionary::Merge(const TPDFDictionary* source) { CopyPairs(source, true); }

// ---- TPDFArray ----

bool TPDFArray::IsModified() const {
  if (Modified) return true;
  return std::any_of(items_.begin(), items_.end(), [](const TPDFObject* o) { return o && o->IsModified(); });
}

void TPDFArray::AppendText(std::string& out) const {
  // lineMark starts before "[", so the first line counts the bracket. A line feed follows the
  // first item that takes the current line past kArrayLineBytes.
  size_t lineMark = out.size();
  out += "[ ";
  for (const TPDFObject* item : items_) {
    // The common items written without a virtual call.
    if (const TPDFNumeric* number = As<TPDFNumeric>(item))
      number->AppendText(out);
    else if (const TPDFIndRef* ref = As<TPDFIndRef>(item))
      ref->AppendText(out);
    else
      AppendOptional(out, item);
    if (out.back() != '\n') out.push_back(' ');
    if (out.size() - lineMark > kArrayLineBytes) {
      out.push_back('\n');
      lineMark = out.size();
    }
  }
  out.push_back(']');
}

void TPDFArray::Release() {
  // Items are released, but items_ is not emptied here.
  for (TPDFObject* item : items_) Owner->ReleaseObject(item);
  Modified = true;
  Owner->ReleaseObject(this);
}

void TPDFArray::ShiftReferences(int32_t delta) {
  for (TPDFObject* item : items_) {
    if (item) item->ShiftReferences(delta);
    Modified = true;
  }
}

bool TPDFArray::ContainsChild(const TPDFObject* obj) const {
  return std::find(items_.begin(), items_.end(), obj) != items_.end();
}

void TPDFArray::DropHolds() {
  for (TPDFObject* item : items_) Drop(item);
}

// An index out of range gives null.
TPDFObject* TPDFArray::Items(int32_t i) const { return i >= 0 && i < Count() ? items_[i] : nullptr; }

void TPDFArray::SetItem(int32_t i, TPDFObject* obj) {
  if (i < 0 || i >= Count()) return;
  Hold(obj);
  Drop(items_[i]);
  items_[i] = obj;
  Modified = true;
}

// Releases the old item, then sets the new one; SetItem on its own releases nothing.
void TPDFArray::Replace(int32_t i, TPDFObject* obj) {
  if (i < 0 || i >= Count()) return;
  Owner->ReleaseObject(items_[i]);
  SetItem(i, obj);
}

void TPDFArray::Add(TPDFObject* obj) {
  Hold(obj);
  items_.push_back(obj);
  Modified = true;
}

void TPDFArray::AdoptItems(std::span<TPDFObject* const> items) {
  items_.reserve(items_.size() + items.size());
  for (TPDFObject* item : items) {
    Hold(item);
    items_.push_back(item);
  }
}

void TPDFArray::Reserve(int32_t n) {
  if (n > Spare()) items_.reserve(items_.size() + n);
}

void TPDFArray::Insert(int32_t i, TPDFObject* obj) {
  // i equal to Count is accepted and appends the item.
  if (i < 0 || i > Count()) return;
  Hold(obj);
  items_.insert(items_.begin() + i, obj);
  Modified = true;
}

void TPDFArray::Delete(int32_t i) {
  if (i < 0 || i >= Count()) return;
  TPDFObject* item = items_[i];
  Owner->ReleaseObject(item);
  Drop(item);
  items_.erase(items_.begin() + i);
  Modified = true;
}

void TPDFArray::Move(int32_t from, int32_t to) {
  if (from < 0 || from >= Count() || to < 0 || to >= Count()) return;
  // Both rotations move one item and shift the rest. For [a b c d], Move(0,2) gives [b c a d] and
  // Move(3,1) gives [a d b c].
  if (from < to)
    std::rotate(items_.begin() + from, items_.begin() + from + 1, items_.begin() + to + 1);
  else if (from > to)
    std::rotate(items_.begin() + to, items_.begin() + from, items_.begin() + from + 1);
  Modified = true;
}

void TPDFArray::Remove(const TPDFObject* obj, bool byText) {
  if (!obj) return;
  // An object that is not found gives an index equal to Count, which Delete ignores. With byText
  // the first item printing the same text is deleted.
  const int32_t i = byText ? IndexOfText(obj)
                           : static_cast<int32_t>(std::find(items_.begin(), items_.end(), obj) - items_.begin());
  Delete(i);
}

// Compares printed text, so equal values from different objects match: a number 5 matches any
// other 5.
int32_t TPDFArray::IndexOfText(const TPDFObject* obj) const {
  if (!obj) return -1;
  const std::string text = obj->ToString();
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] && items_[i]->ToString() == text) return static_cast<int32_t>(i);
  return -1;
}

bool TPDFArray::ContainsText(std::string_view text) const {
  return std::any_of(items_.begin(), items_.end(),
                     [text](const TPDFObject* o) { return o && o->ToString() == text; });
}

bool TPDFArray::AllNumbers() const {
  return std::all_of(items_.begin(), items_.end(),
                     [](const TPDFObject* o) { return o && o->TypeTag == TPDFNumeric::kTag; });
}

void TPDFArray::Clear() {
  for (TPDFObject* item : items_) Owner->ReleaseObject(item);
  DropHolds();
  items_.clear();
  // Frees the storage as well as the items.
  items_.shrink_to_fit();
  Modified = true;
}

// ---- TPDFStream ----

void TPDFStream::AppendText(std::string& out) const {
  // The data is written unchanged between "stream\n" and "\nendstream".
  if (dictionary_) dictionary_->AppendText(out);
  out += "stream\n";
  out += Data;
  out += "\nendstream";
}

void TPDFStream::Release() {
  TPDFDictionary* dict = dictionary_;
  if (dict && !IsHeld()) {
    // The stream goes too, so its dictionary may be freed with it.
    Drop(dict);
    dictionary_ = nullptr;
  }
  // A stream that stays held keeps its dictionary: freeing it would leave the stream pointing at freed memory.
  if (dict) dict->Release();
  Owner->ReleaseObject(this);
}

void TPDFStream::ShiftReferences(int32_t delta) {
  if (dictionary_) dictionary_->ShiftReferences(delta);
  Modified = true;
}

bool TPDFStream::ContainsChild(const TPDFObject* obj) const {
  return dictionary_ && dictionary_->ContainsChild(obj);
}

void TPDFStream::DropHolds() { Drop(dictionary_); }

void TPDFStream::SetDictionary(TPDFDictionary* dict) {
  TPDFDictionary* old = dictionary_;
  Hold(dict);
  Drop(old);
  dictionary_ = dict;
  // The old dictionary is released only when it differs from the new one, so setting the same
  // dictionary again keeps it alive.
  if (old != dict) Owner->ReleaseObject(old);
  Modified = true;
}

void TPDFStream::SetRawData(std::string bytes) {
  Data = std::move(bytes);
  const double length = static_cast<double>(Data.size());
  // Length is set to the data's byte count. An existing numeric Length is updated in place; a
  // missing Length, or one given by reference, is replaced by a new number.
  if (TPDFNumeric* number = dictionary_ ? As<TPDFNumeric>(dictionary_->GetValue("Length")) : nullptr)
    number->SetValue(length);
  else if (dictionary_)
    dictionary_->SetValue("Length", Owner->NewNumber(length));
  Modified = true;
}

}  // namespace pdf
