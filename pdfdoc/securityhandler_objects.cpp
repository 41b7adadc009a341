// The security handler's object side: decrypting and encrypting value trees, loading or encrypting every
// object, removing the encryption, the trailer ID, new passwords and the page tree's reference walk.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/securityhandler_p.h"

namespace pdf {

namespace {

// Deeper value trees are not walked further; the parser never makes trees this deep.
constexpr int kMaxTreeDepth = 1024;

using Cipher = std::function<std::string(std::string_view)>;

void SetLengthQuietly(TPDFStream& stream) {
  TPDFDictionary* dict = stream.Dictionary();
  if (!dict) return;
  if (auto* length = As<TPDFNumeric>(dict->GetValue("Length"))) {
    length->Value = static_cast<double>(stream.Data.size());
  } else {
    dict->SetValue("Length", stream.Owner->NewNumber(static_cast<double>(stream.Data.size())));
  }
}

// Applies `cipher` to every string and stream's data of a value tree. Cross-reference streams are never
// encrypted; the Metadata stream's data stay as they are when the dictionary keeps metadata in the clear.
// The bytes change without marking the values modified: the document's content is the same.
class TreeCipher {
 public:
  TreeCipher(Cipher cipher, bool skipMetadata) : cipher_(std::move(cipher)), skipMetadata_(skipMetadata) {}

  void Apply(TPDFObject* value, int depth = 0) {
    if (!value || depth > kMaxTreeDepth || !seen_.insert(value).second) return;
    if (auto* s = As<TPDFString>(value)) {
      s->Bytes = cipher_(s->Bytes);
    } else if (auto* stream = As<TPDFStream>(value)) {
      TPDFDictionary* dict = stream->Dictionary();
      const std::string type = dict ? dict->TypeName() : std::string();
      if (type == "XRef") return;
      if (!(skipMetadata_ && type == "Metadata")) {
        stream->Data = cipher_(stream->Data);
        SetLengthQuietly(*stream);
      }
      Apply(dict, depth + 1);
    } else if (auto* dict = As<TPDFDictionary>(value)) {
      for (int32_t i = 0; i < dict->Count(); ++i) Apply(dict->Pair(i).Value, depth + 1);
    } else if (auto* array = As<TPDFArray>(value)) {
      for (int32_t i = 0; i < array->Count(); ++i) Apply(array->Items(i), depth + 1);
    }
  }

 private:
  Cipher cipher_;
  bool skipMetadata_;
  // A value held twice in one tree is changed once.
  std::unordered_set<TPDFObject*> seen_;
};

// Before a pass that may store object texts: texts already in the backing file come back into memory,
// then the file starts empty.
void RestartBackingFile(TPDFDocument& doc) {
  if (doc.BackingFileName.empty()) return;
  for (const auto& object : doc.Objects) {
    if (object->InBacking) {
      object->CachedText = doc.ReadBacking(object->Number);
      object->InBacking = false;
    }
  }
  doc.BackingStream.reset();
  const std::filesystem::path path(doc.BackingFileName);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  doc.BackingStream = std::make_unique<std::fstream>(
      path, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
  if (!*doc.BackingStream) doc.BackingStream.reset();
  doc.BackingPosition = 0;
}

// Runs `step` on every object between restarting the backing file and, unless the objects were stored
// there, freeing it. One object that cannot be read does not stop the others.
template <class Step>
void ForEachObjectWithBacking(TPDFDocument& doc, bool store, Step step) {
  RestartBackingFile(doc);
  for (size_t i = 0; i < doc.Objects.size(); ++i) {
    try {
      step(*doc.Objects[i]);
    } catch (...) {
    }
  }
  // Texts just stored live in the backing file; without them it can go.
  if (!store) doc.BackingStream.reset();
}

// Days since 30 December 1899, local time, with the fraction of the day.
double LocalDays() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::chrono::year_month_day date{std::chrono::year(local.tm_year + 1900),
                                         std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                         std::chrono::day(static_cast<unsigned>(local.tm_mday))};
  constexpr std::chrono::year_month_day kEpoch{std::chrono::year(1899), std::chrono::December, std::chrono::day(30)};
  const auto days = (std::chrono::sys_days(date) - std::chrono::sys_days(kEpoch)).count();
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + static_cast<double>(ms) / 1000;
  return static_cast<double>(days) + seconds / 86400.0;
}

// RC4 for the RC4 handlers, else AES with the IV in front. An empty key is the Encrypt dictionary's own
// object, which is kept as it stands.
void CipherTree(const TPDFDocument& doc, const std::string& key, TPDFObject* value, bool decrypt) {
  if (key.empty()) return;
  Cipher cipher;
  if (doc.EncryptAES == 0) {
    cipher = [&key](std::string_view data) { return detail::Rc4(key, data); };
  } else if (decrypt) {
    cipher = [&key](std::string_view data) { return AESDecryptString(key, data); };
  } else {
    cipher = [&key](std::string_view data) { return AESEncryptString(key, data); };
  }
  TreeCipher(std::move(cipher), !doc.EncryptMetadata).Apply(value);
}

}  // namespace

void TPDFDocument::DecryptTree(const std::string& key, TPDFObject* value) {
  if (!(UserAccepted || OwnerAccepted)) return;
  CipherTree(*this, key, value, true);
}

void TPDFDocument::EncryptTree(const std::string& key, TPDFObject* value) { CipherTree(*this, key, value, false); }

void TPDFDocument::LoadAllObjects(bool store) {
  ForEachObjectWithBacking(*this, store, [store](TPDFIndObj& object) {
    if (object.Compressed) return;
    object.Value();
    if (store) object.Unload();
  });
}

void TPDFDocument::EncryptAllObjects(bool store) {
  ForEachObjectWithBacking(*this, store, [store](TPDFIndObj& object) {
    // Taking the value decrypts it first when it is still encrypted with the file's own key.
    object.Value();
    // Only a value held decrypted is encrypted: an encrypted one would be encrypted twice.
    object.Encrypt();
    if (store) object.Unload();
  });
}

bool TPDFDocument::RemoveEncryption() {
  if (EncryptionState() != 1 || !(UserAccepted || OwnerAccepted)) return false;
  LoadAllObjects(false);
  for (const auto& object : Objects) object->Modified = false;

  TPDFObject* entry = Trailer->GetValue("Encrypt");
  if (auto* ref = As<TPDFIndRef>(entry)) {
    const int32_t number = ref->Number;
    Trailer->Remove("Encrypt");
    ref->Release();
    if (TPDFIndObj* object = FindObject(number); object && As<TPDFDictionary>(object->Value())) {
      std::erase_if(Objects, [object](const auto& held) { return held.get() == object; });
    }
  } else {
    Trailer->Delete("Encrypt");
  }
  RebuildNumberIndex();
  EncryptParsed = false;
  return true;
}

TPDFArray* TPDFDocument::EnsureID() {
  if (auto* id = As<TPDFArray>(Trailer->GetValue("ID"))) return id;
  Trailer->Delete("ID");
  char text[64];
  std::snprintf(text, sizeof text, "%.15G", LocalDays());
  const std::string digest = detail::Md5(text);
  TPDFArray* id = Structure->NewArray({Structure->NewString(digest, true), Structure->NewString(digest, true)});
  Trailer->SetValue("ID", id);
  return id;
}

bool TPDFDocument::SetEncryption(const std::u16string& ownerPassword, const std::u16string& userPassword,
                                 uint8_t mode, const TPDFPermissionFlags& flags,
                                 const TPDFExtendedPermissionFlags& extendedFlags) {
  // Objects still encrypted with the old key are decrypted now, while that key is known.
  if (NeedsDecryption()) {
    for (size_t i = 0; i < Objects.size(); ++i) {
      try {
        if (!Objects[i]->Compressed) Objects[i]->Value();
      } catch (...) {
      }
    }
  }

  struct Layout {
    int32_t v, r, lengthBits;
    bool cryptFilter;
    const char* method;
  };
  // A mode of another RC4 length would be written as 128-bit RC4 but keyed otherwise: it becomes RC4 128.
  if (mode != kCryptRC4_40 && mode != kCryptAES128 && mode != kCryptAES256R5 && mode != kCryptAES256R6) {
    mode = kCryptRC4_128;
  }
  Layout layout{2, 3, 128, false, ""};
  if (mode == kCryptRC4_40) layout = {1, 2, 40, false, ""};
  if (mode == kCryptAES128) layout = {4, 4, 128, true, "AESV2"};
  if (mode == kCryptAES256R5) layout = {5, 5, 256, true, "AESV3"};
  if (mode == kCryptAES256R6) layout = {5, 6, 256, true, "AESV3"};

  CryptMode = mode;
  EncryptAES = mode == kCryptAES128 ? 1 : (mode == kCryptAES256R5 || mode == kCryptAES256R6) ? 2 : 0;
  EncryptV = layout.v;
  EncryptR = layout.r;
  KeyLengthBits = layout.lengthBits;
  // The new dictionary has no EncryptMetadata entry, so readers take metadata as encrypted.
  EncryptMetadata = true;
  OwnerPassword = detail::PasswordBytes(*this, ownerPassword);
  UserPassword = detail::PasswordBytes(*this, userPassword);
  PermissionFlags = flags;
  ExtendedPermissionFlags = extendedFlags;
  OwnerAccepted = true;
  UserAccepted = false;
  EmptyUserPassword = userPassword.empty();
  FullAccess = ownerPassword == userPassword;
  ComputedO.clear();
  ComputedU.clear();

  uint32_t p = 0xFFFFFFFCu;
  auto clearUnless = [&p](bool allowed, uint32_t value) {
    if (!allowed) p &= ~value;
  };
  clearUnless(flags.Print, 4);
  clearUnless(flags.Modify, 8);
  clearUnless(flags.Copy, 16);
  clearUnless(flags.Annotate, 32);
  if (mode != kCryptRC4_40) {
    clearUnless(extendedFlags.FillForms, 256);
    clearUnless(extendedFlags.ExtractForAccessibility, 512);
    clearUnless(extendedFlags.Assemble, 1024);
    clearUnless(extendedFlags.PrintHighQuality, 2048);
  }
  Permissions = static_cast<int32_t>(p);

  // The first ID string is part of the key: an encrypted file must carry the one used.
  EnsureID();
  ComputeKey();
  FileKey = WorkKey;
  for (const auto& object : Objects) object->Modified = true;

  TPDFStructure& s = *Structure;
  TPDFDictionary* dict = s.NewDictionary();
  dict->SetValue("Filter", s.NewName("Standard"));
  dict->SetValue("V", s.NewNumber(layout.v));
  dict->SetValue("R", s.NewNumber(layout.r));
  if (mode != kCryptRC4_40) dict->SetValue("Length", s.NewNumber(layout.lengthBits));
  if (layout.cryptFilter) {
    TPDFDictionary* filter = s.NewDictionary();
    filter->SetValue("AuthEvent", s.NewName("DocOpen"));
    filter->SetValue("Length", s.NewNumber(layout.lengthBits / 8));
    filter->SetValue("CFM", s.NewName(layout.method));
    TPDFDictionary* filters = s.NewDictionary();
    filters->SetValue("StdCF", filter);
    dict->SetValue("CF", filters);
    dict->SetValue("StrF", s.NewName("StdCF"));
    dict->SetValue("StmF", s.NewName("StdCF"));
  }
  dict->SetValue("O", s.NewString(ComputedO, true));
  dict->SetValue("U", s.NewString(ComputedU, true));
  if (EncryptAES == 2) {
    dict->SetValue("OE", s.NewString(ComputedOE, true));
    dict->SetValue("UE", s.NewString(ComputedUE, true));
    dict->SetValue("Perms", s.NewString(ComputedPerms, true));
  }
  dict->SetValue("P", s.NewNumber(Permissions));
  TPDFIndObj* object = AddIndirectObject(dict, true);
  Trailer->SetValue("Encrypt", s.NewIndRef(object->Number, object->Generation));
  EncryptParsed = false;
  EncryptObjectNumber = object->Number;
  return true;
}

void TPDFDocument::WalkReferences(TPDFObject* value) {
  // Only decryption makes the walk worth its cost.
  if (!NeedsDecryption()) return;
  std::vector<TPDFObject*> pending{value};
  std::unordered_set<TPDFObject*> seen;
  while (!pending.empty()) {
    TPDFObject* item = pending.back();
    pending.pop_back();
    if (!item || !seen.insert(item).second) continue;
    if (auto* dict = As<TPDFDictionary>(item)) {
      for (int32_t i = 0; i < dict->Count(); ++i) pending.push_back(dict->Pair(i).Value);
    } else if (auto* array = As<TPDFArray>(item)) {
      for (int32_t i = 0; i < array->Count(); ++i) pending.push_back(array->Items(i));
    } else if (auto* stream = As<TPDFStream>(item)) {
      pending.push_back(stream->Dictionary());
    } else if (auto* ref = As<TPDFIndRef>(item)) {
      TPDFIndObj* object = FindObject(ref->Number);
      // Objects already decrypted were walked when they were decrypted, or need nothing.
      if (object && !object->Modified) pending.push_back(object->Value());
    }
  }
}

}  // namespace pdf
