// PDF values: TPDFObject and its nine subclasses.
//
// Every value is made and owned by one TPDFStructure (an arena): containers hold plain pointers to their
// children and never free them. Values are freed only by TPDFStructure::ReleaseObject, Clear and the
// structure's destructor. A value may sit in several containers at once (shared key names, shallow copies).
// Out-of-range indices never throw: getters give nullptr, setters do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {

class TPDFStructure;
class TPDFObjectStream;
class TPDFIndRef;
class TPDFName;
class TPDFDictionary;

namespace detail {
class ObjectParser;
}

class TPDFObject {
 public:
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;
  virtual ~TPDFObject() = default;

  // Leaf values report their own flag; containers also ask their children.
  virtual bool IsModified() const { return Modified; }
  // The value's PDF text (line feeds only). AppendText writes the same text onto `out`.
  std::string ToString() const;
  virtual void AppendText(std::string& out) const = 0;
  // Hands the value to its structure's ReleaseObject; containers first release their children.
  virtual void Release();
  // Adds `delta` to the object number of every reference inside the value.
  virtual void ShiftReferences(int32_t delta);
  // Whether `obj` is one of the value's direct children (identity).
  virtual bool ContainsChild(const TPDFObject* obj) const;

  void SetObjectNumber(int32_t number, int32_t generation);
  void SetModified(bool flag) { Modified = flag; }
  // Container slots that point at this value.
  int32_t Holders() const { return holders_; }

  TPDFStructure* Owner;
  bool HasObjectNumber = false;  // the value of an indirect object
  int32_t ObjectNumber = 0;
  int32_t Generation = 0;
  bool Modified = false;
  const char TypeTag;  // N D 0 B n s A S I

 protected:
  TPDFObject(TPDFStructure* owner, char tag) : Owner(owner), TypeTag(tag) {}

  // Containers count how often they hold each child, so that ReleaseObject can refuse a held value
  // without asking every tracked object.
  static void Hold(TPDFObject* child) {
    if (child) ++child->holders_;
  }
  static void Drop(TPDFObject* child) {
    if (child) --child->holders_;
  }
  bool IsHeld() const { return holders_ > 0; }
  // Called just before the structure frees a container: gives up its holds on its children.
  virtual void DropHolds() {}

 private:
  friend class TPDFStructure;
  static constexpr size_t kUntracked = SIZE_MAX;
  size_t slot_ = kUntracked;  // index in the structure's tracked list
  int32_t holders_ = 0;       // container slots that point at this value
};

// A reference number moved by `delta`, wrapping like the 32-bit field it lives in.
inline int32_t ShiftedNumber(int32_t number, int32_t delta) {
  return static_cast<int32_t>(static_cast<uint32_t>(number) + static_cast<uint32_t>(delta));
}

// Null-safe checked downcast by type tag: As<TPDFDictionary>(obj) is nullptr unless obj is a dictionary.
template <class T>
T* As(TPDFObject* obj) {
  return obj && obj->TypeTag == T::kTag ? static_cast<T*>(obj) : nullptr;
}
template <class T>
const T* As(const TPDFObject* obj) {
  return obj && obj->TypeTag == T::kTag ? static_cast<const T*>(obj) : nullptr;
}

class TPDFName final : public TPDFObject {
 public:
  static constexpr char kTag = 'N';
  void AppendText(std::string& out) const override;
  void SetName(std::string_view text);

  std::string Name;     // without the solidus, #xx escapes decoded
  bool Shared = false;  // a key name that ReleaseObject never frees

 private:
  friend class TPDFStructure;
  explicit TPDFName(TPDFStructure* owner) : TPDFObject(owner, kTag) {}
};

class TPDFNull final : public TPDFObject {
 public:
  static constexpr char kTag = '0';
  void AppendText(std::string& out) const override;

 private:
  friend class TPDFStructure;
  explicit TPDFNull(TPDFStructure* owner) : TPDFObject(owner, kTag) {}
};

class TPDFBoolean final : public TPDFObject {
 public:
  static constexpr char kTag = 'B';
  void AppendText(std::string& out) const override;
  void SetValue(bool flag) { Value = flag; }  // Modified unchanged

  bool Value = false;

 private:
  friend class TPDFStructure;
  explicit TPDFBoolean(TPDFStructure* owner) : TPDFObject(owner, kTag) {}
};

class TPDFNumeric final : public TPDFObject {
 public:
  static constexpr char kTag = 'n';
  void AppendText(std::string& out) const override;
  void SetValue(double value);
  // An integer as read: one a double cannot hold exactly keeps its digits for AsInteger and the text.
  void SetInteger(int64_t value);
  // The integer SetInteger kept, else the nearest integer (ties to even); 0 when the value is not finite
  // or does not fit.
  int64_t AsInteger() const;

  double Value = 0;
  // The integer Value stands for, when it was set through SetInteger; counts only while Value is still
  // that integer's nearest double, so that a later change of Value alone cannot bring it back.
  int64_t Integer = 0;

 private:
  friend class TPDFStructure;
  explicit TPDFNumeric(TPDFStructure* owner) : TPDFObject(owner, kTag) {}
};

class TPDFString final : public TPDFObject {
 public:
  static constexpr char kTag = 's';
  void AppendText(std::string& out) const override;
  const std::string& Value() const { return Bytes; }
  void SetValue(std::string bytes);  // form unchanged
  // The bytes read as a PDF text string, and the reverse (literal form).
  std::u16string Text() const;
  void SetText(const std::u16string& text);

  std::string Bytes;     // decoded bytes
  bool HexForm = false;  // printed as <...> rather than (...)

 private:
  friend class TPDFStructure;
  explicit TPDFString(TPDFStructure* owner) : TPDFObject(owner, kTag) {}
};

class TPDFIndRef final : public TPDFObject {
 public:
  static constexpr char kTag = 'I';
  void AppendText(std::string& out) const override;
  void ShiftReferences(int32_t delta) override;
  // The referenced value through the owner's OnResolveReference, nullptr without one.
  TPDFObject* Resolve();
  void Assign(const TPDFIndRef* other);

  // The referenced object; hides TPDFObject::Generation, which is this value's own object generation.
  int32_t Generation = 0;
  int32_t Number = 0;

 private:
  friend class TPDFStructure;
  explicit TPDFIndRef(TPDFStructure* owner) : TPDFObject(owner, kTag) {}
};

struct TPDFPair {
  TPDFName* Key = nullptr;
  TPDFObject* Value = nullptr;
};

class TPDFDictionary final : public TPDFObject {
 public:
  static constexpr char kTag = 'D';
  bool IsModified() const override;
  void AppendText(std::string& out) const override;
  void Release() override;
  void ShiftReferences(int32_t delta) override;
  bool ContainsChild(const TPDFObject* obj) const override;

  int32_t Count() const { return static_cast<int32_t>(pairs_.size()); }
  TPDFPair Pair(int32_t i) const;
  int32_t IndexOf(std::string_view key) const;  // byte-for-byte, -1 if absent
  TPDFObject* GetValue(std::string_view key, bool resolve = false) const;
  // Overwrites the pair with an equal key in place (old key and value not released), else appends.
  void SetPair(TPDFName* key, TPDFObject* value);
  void SetValue(std::string_view key, TPDFObject* value);
  void Delete(std::string_view key);
  void Remove(std::string_view key);
  void Clear();
  void ClearPairs();
  void RenameKey(std::string_view oldName, std::string_view newName);
  std::string TypeName() const;
  int64_t GetInteger(std::string_view key, int64_t defaultValue) const;
  std::string GetText(std::string_view key) const;
  void Assign(const TPDFDictionary* source);
  void Merge(const TPDFDictionary* source);

 protected:
  void DropHolds() override;

 private:
  friend class TPDFStructure;
  friend class detail::ObjectParser;
  explicit TPDFDictionary(TPDFStructure* owner) : TPDFObject(owner, kTag) {}
  void SetPairAt(size_t index, TPDFName* key, TPDFObject* value);
  void AppendPair(TPDFName* key, TPDFObject* value);
  // Appends all the pairs at once (holding each key and value); the parser's way in.
  void AdoptPairs(std::span<const TPDFPair> pairs);
  void ErasePair(size_t index);
  void CopyPairs(const TPDFDictionary* source, bool onlyAbsent);

  std::vector<TPDFPair> pairs_;
};

class TPDFArray final : public TPDFObject {
 public:
  static constexpr char kTag = 'A';
  bool IsModified() const override;
  void AppendText(std::string& out) const override;
  void Release() override;
  void ShiftReferences(int32_t delta) override;
  bool ContainsChild(const TPDFObject* obj) const override;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Slots reserved beyond Count.
  int32_t Spare() const { return static_cast<int32_t>(items_.capacity() - items_.size()); }
  TPDFObject* Items(int32_t i) const;
  void SetItem(int32_t i, TPDFObject* obj);
  void Replace(int32_t i, TPDFObject* obj);
  void Add(TPDFObject* obj);
  void Reserve(int32_t n);
  void Insert(int32_t i, TPDFObject* obj);
  void Delete(int32_t i);
  void Move(int32_t from, int32_t to);
  void Remove(const TPDFObject* obj, bool byText);
  int32_t IndexOfText(const TPDFObject* obj) const;
  bool ContainsText(std::string_view text) const;
  bool AllNumbers() const;
  void Clear();

 protected:
  void DropHolds() override;

 private:
  friend class TPDFStructure;
  friend class detail::ObjectParser;
  explicit TPDFArray(TPDFStructure* owner) : TPDFObject(owner, kTag) {}
  // Appends all the items at once (holding each); the parser's way in.
  void AdoptItems(std::span<TPDFObject* const> items);

  std::vector<TPDFObject*> items_;
};

class TPDFStream final : public TPDFObject {
 public:
  static constexpr char kTag = 'S';
  using ReferenceResolver = std::function<TPDFObject*(TPDFIndRef*)>;

  void AppendText(std::string& out) const override;
  void Release() override;
  void ShiftReferences(int32_t delta) override;
  bool ContainsChild(const TPDFObject* obj) const override;

  TPDFDictionary* Dictionary() const { return dictionary_; }
  void SetDictionary(TPDFDictionary* dict);
  // Stores the bytes as they are and sets "Length" to their count.
  void SetRawData(std::string bytes);
  // Stores new data, Flate-compressed when asked, keeping "Length" and "Filter" in step.
  void SetData(std::string bytes, bool compress);
  void SetText(const std::u16string& text, bool compress);
  // Reads the whole source from its start into Data, as SetData.
  void LoadFromStream(std::istream& source, bool compress);
  // Data with the stream's filter chain applied. References in "Filter" go through `resolver` when
  // given, else through TPDFIndRef::Resolve.
  void Decode(std::string& result, const ReferenceResolver& resolver = nullptr) const;
  std::string DecodedData() const;
  std::u16string DecodedText() const;

  std::string Data;  // as stored, still encoded
  // Decoded contents of an object stream, made on first use by the document, which shares its ownership.
  std::shared_ptr<TPDFObjectStream> ObjectStreamCache;

 protected:
  void DropHolds() override;

 private:
  friend class TPDFStructure;
  explicit TPDFStream(TPDFStructure* owner) : TPDFObject(owner, kTag) {}

  TPDFDictionary* dictionary_ = nullptr;
};

}  // namespace pdf
