// The standard security handler's reading side: the Encrypt dictionary, the password checks, the file key
// and the key of each object.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/encoding.h"
#include "pdfdoc/securityhandler_p.h"

namespace pdf {

using detail::Md5;
using detail::PasswordBytes;
using detail::Rc4;

std::string detail::PasswordBytes(const TPDFDocument& doc, const std::u16string& password) {
  return doc.EncryptAES == 2 ? WideToUTF8(password) : WideToAnsi(password);
}

namespace {

constexpr size_t kPaddedPassword = 32;    // RC4/AES-128 passwords are cut or padded to this
constexpr size_t kMaxAES256Password = 127;  // AES-256 passwords are cut to this many UTF-8 bytes
constexpr size_t kAES256Hash = 32;
constexpr size_t kSaltLength = 8;
constexpr size_t kAES256UserData = 48;  // hash, validation salt, key salt
constexpr int kKeyRounds = 50;          // extra MD5 rounds of revision 3 and up
constexpr int kRc4Passes = 19;          // extra RC4 passes of revision 3 and up
constexpr int kMinHashRounds = 64;      // rounds of the revision 6 hash before its end test applies
// The Encrypt dictionary holds crypt filters holding values: a few levels; anything deeper is not followed.
constexpr int kMaxEncryptNesting = 16;

const std::string_view kAESV2ObjectSalt = "sAlT";
const std::string_view kPermsMarker = "adb";
constexpr size_t kPermsMarkerAt = 9;

std::string Padded(std::string_view password) {
  std::string out(password.substr(0, kPaddedPassword));
  out.append(detail::kStandardPadding.substr(0, kPaddedPassword - out.size()));
  return out;
}

// The first `count` bytes of `s`; positions past its end read as zero bytes.
std::string ZeroFilled(std::string_view s, size_t count) {
  std::string out(s.substr(0, count));
  out.resize(count, '\0');
  return out;
}

std::string XorKey(std::string_view key, int value) {
  std::string out(key);
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ value);
  return out;
}

std::string LittleEndian32(uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

int32_t ClampedInt(const TPDFNumeric* number, int32_t otherwise) {
  if (!number) return otherwise;
  return static_cast<int32_t>(std::clamp<int64_t>(number->AsInteger(), INT32_MIN, INT32_MAX));
}

// P as stored: any integer keeps its low 32 bits, so 4294967292 reads as -4.
int32_t ReadP(const TPDFNumeric* number) {
  if (!number) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(number->AsInteger())));
}

// Every value of the Encrypt dictionary and of its crypt filters may be held in an object of its own.
TPDFObject* Entry(const TPDFDictionary* dict, std::string_view key) { return dict->GetValue(key, true); }

std::string StringEntry(const TPDFDictionary* dict, std::string_view key) {
  const auto* s = As<TPDFString>(Entry(dict, key));
  return s ? s->Value() : std::string();
}

std::string NameEntry(const TPDFDictionary* dict, std::string_view key) {
  const auto* name = As<TPDFName>(Entry(dict, key));
  return name ? name->Name : std::string();
}

// The /StdCF crypt filter when the string and stream filters both name it; else nullptr.
const TPDFDictionary* StandardCryptFilter(const TPDFDictionary* dict) {
  if (NameEntry(dict, "StrF") != "StdCF" || NameEntry(dict, "StmF") != "StdCF") return nullptr;
  const auto* filters = As<TPDFDictionary>(Entry(dict, "CF"));
  return filters ? As<TPDFDictionary>(Entry(filters, "StdCF")) : nullptr;
}

// The crypt filter's Length counts bytes.
int32_t FilterKeyBits(const TPDFDictionary* filter, int32_t otherwise) {
  const auto* length = As<TPDFNumeric>(Entry(filter, "Length"));
  return length ? static_cast<int32_t>(std::clamp<int64_t>(length->AsInteger(), 0, INT32_MAX / 8) * 8) : otherwise;
}

uint8_t KeyLengthMode(const TPDFDocument& doc) {
  uint8_t mode = kCryptRC4_128;
  if (doc.KeyLengthBits == 40) {
    mode = kCryptRC4_40;
  } else if (doc.KeyLengthBits > 40 && doc.KeyLengthBits < 128) {
    mode = kCryptRC4Other;
  }
  if (doc.EncryptAES == 1) mode = kCryptAES128;
  if (doc.EncryptAES == 2) mode = doc.EncryptR == 6 ? kCryptAES256R6 : kCryptAES256R5;
  return mode;
}

size_t KeyBytes(const TPDFDocument& doc) {
  switch (doc.CryptMode) {
    case kCryptRC4_128:
    case kCryptAES128:
      return 16;
    case kCryptRC4Other:
      return static_cast<size_t>(std::clamp(doc.KeyLengthBits / 8, 1, 16));
    default:
      return 5;
  }
}

std::string FirstID(const TPDFDocument& doc) {
  const auto* id = doc.Trailer ? As<TPDFArray>(doc.Trailer->GetValue("ID")) : nullptr;
  const auto* first = id ? As<TPDFString>(id->Items(0)) : nullptr;
  return first ? first->Value() : std::string();
}

bool UserKeyMatches(const TPDFDocument& doc) {
  if (doc.KeyLengthBits == 40 && doc.EncryptR < 3) return doc.ComputedU == doc.EncryptU;
  return doc.ComputedU.size() >= 16 && doc.EncryptU.size() >= 16 &&
         doc.ComputedU.compare(0, 16, doc.EncryptU, 0, 16) == 0;
}

// The Encrypt dictionary, its crypt filters and their values are never encrypted, wherever they are held:
// the numbers of the objects its references lead to, followed as deep as kMaxEncryptNesting.
void CollectValueObjects(TPDFDocument& doc, const TPDFObject* value, std::vector<int32_t>& found, int depth) {
  if (!value || depth > kMaxEncryptNesting) return;
  if (const auto* ref = As<TPDFIndRef>(value)) {
    if (std::find(found.begin(), found.end(), ref->Number) != found.end()) return;
    found.push_back(ref->Number);
    CollectValueObjects(doc, doc.ResolveReference(ref->Number, ref->Generation), found, depth + 1);
  } else if (const auto* dict = As<TPDFDictionary>(value)) {
    for (int32_t i = 0; i < dict->Count(); ++i) CollectValueObjects(doc, dict->Pair(i).Value, found, depth + 1);
  } else if (const auto* array = As<TPDFArray>(value)) {
    for (int32_t i = 0; i < array->Count(); ++i) CollectValueObjects(doc, array->Items(i), found, depth + 1);
  }
}

}  // namespace

void TPDFDocument::ReadEncryptDictionary() {
  ResetEncryptFields();
  EncryptOE.clear();
  EncryptUE.clear();
  EncryptPerms.clear();
  // A handler read earlier must not leave its cipher behind for a dictionary of another kind.
  EncryptAES = 0;
  EncryptMetadata = true;
  EncryptParsed = true;
  EncryptValueObjects.clear();

  TPDFObject* entry = Trailer ? Trailer->GetValue("Encrypt") : nullptr;
  EncryptPresent = entry != nullptr;
  if (!entry) return;
  if (const auto* ref = As<TPDFIndRef>(entry)) {
    EncryptObjectNumber = ref->Number;
    entry = ResolveReference(ref->Number, ref->Generation);
  }
  const auto* dict = As<TPDFDictionary>(entry);
  if (!dict) return;
  // Before any handler is stored, while no object can be decrypted on being read.
  EncryptValueObjects.clear();
  CollectValueObjects(*this, dict, EncryptValueObjects, 0);
  std::sort(EncryptValueObjects.begin(), EncryptValueObjects.end());

  const int32_t v = ClampedInt(As<TPDFNumeric>(Entry(dict, "V")), 0);
  const int32_t r = ClampedInt(As<TPDFNumeric>(Entry(dict, "R")), 0);
  const int32_t length = ClampedInt(As<TPDFNumeric>(Entry(dict, "Length")), 40);
  const int32_t p = ReadP(As<TPDFNumeric>(Entry(dict, "P")));
  auto store = [&] {
    EncryptR = r;
    EncryptV = v;
    EncryptO = StringEntry(dict, "O");
    EncryptU = StringEntry(dict, "U");
    EncryptP = p;
  };
  auto readMetadataFlag = [&] {
    if (const auto* flag = As<TPDFBoolean>(Entry(dict, "EncryptMetadata"))) EncryptMetadata = flag->Value;
  };

  if (NameEntry(dict, "Filter") == "Standard") {
    if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
      store();
      KeyLengthBits = (v == 2 || (v == 1 && r == 3)) ? length : 40;
    } else if (v == 4 && r == 4) {
      readMetadataFlag();
      if (const TPDFDictionary* filter = StandardCryptFilter(dict)) {
        const std::string method = NameEntry(filter, "CFM");
        if (method == "AESV2") {
          store();
          KeyLengthBits = FilterKeyBits(filter, 128);
          EncryptAES = 1;
          CryptMode = kCryptAES128;
        } else if (method == "V2") {
          store();
          // Without a Length of its own the filter takes the dictionary's (writers leave it out for 128 bits).
          KeyLengthBits = FilterKeyBits(filter, length);
        }
      }
    } else if (v == 5 && (r == 5 || r == 6)) {
      // Only the Metadata stream depends on it here; the AES-256 key does not.
      readMetadataFlag();
      const TPDFDictionary* filter = StandardCryptFilter(dict);
      if (filter && NameEntry(filter, "CFM") == "AESV3") {
        store();
        EncryptOE = StringEntry(dict, "OE");
        EncryptUE = StringEntry(dict, "UE");
        EncryptPerms = StringEntry(dict, "Perms");
        KeyLengthBits = FilterKeyBits(filter, 128);
        EncryptAES = 2;
        CryptMode = r == 5 ? kCryptAES256R5 : kCryptAES256R6;
      }
    }
  }
  SetPermissions(p);
}

int32_t TPDFDocument::EncryptionState() {
  if (!EncryptParsed) ReadEncryptDictionary();
  if (!EncryptPresent) return 0;
  return EncryptV != 0 ? 1 : 2;
}

int32_t TPDFDocument::KeyLength() {
  if (!EncryptParsed) ReadEncryptDictionary();
  return KeyLengthBits;
}

void TPDFDocument::SetPermissions(int32_t p) {
  Permissions = p;
  const auto bits = static_cast<uint32_t>(p);
  ShortPermissions = (bits & 0xFFFF0000u) == 0;
  auto has = [bits](uint32_t value) { return (bits & value) != 0; };
  PermissionFlags = {has(4), has(16), has(8), has(32)};
  ExtendedPermissionFlags = {has(256), has(512), has(1024), has(2048)};
}

namespace {

// The revision 5 (SHA-256) or 6 hash of a password, a salt and, for the owner password, the 48 bytes of U.
std::string AES256PasswordHash(TPDFDocument& doc, bool revision6, std::string_view password, std::string_view salt,
                               std::string_view userData) {
  const std::string input = std::string(password) + std::string(salt) + std::string(userData);
  return revision6 ? doc.HashAESV3(input, password, userData) : detail::Sha256(input);
}

// The revision 5/6 check shared by both passwords: `hashAndSalts` (U or O) holds the 32-byte hash, the
// validation salt and the key salt; `userData` (U) takes part for the owner password.
bool CheckAES256(TPDFDocument& doc, const std::string& password, std::string_view hashAndSalts,
                        std::string_view keyEnvelope, std::string_view userData) {
  const std::string p = password.substr(0, kMaxAES256Password);
  auto hash = [&](std::string_view salt) { return AES256PasswordHash(doc, doc.EncryptR == 6, p, salt, userData); };
  const std::string stored = ZeroFilled(hashAndSalts, kAES256UserData);
  if (hash(std::string_view(stored).substr(kAES256Hash, kSaltLength)) != stored.substr(0, kAES256Hash)) return false;
  const std::string keyKey = hash(std::string_view(stored).substr(kAES256Hash + kSaltLength, kSaltLength));
  doc.WorkKey = AESCBCDecrypt(keyKey, std::string(16, '\0'), keyEnvelope);

  // Perms holds P again under the file key; a readable copy is the one that counts.
  const std::string perms = AESCBCDecrypt(doc.WorkKey, std::string(16, '\0'), doc.EncryptPerms);
  if (!perms.empty() && perms.find(kPermsMarker) == kPermsMarkerAt) {
    const auto p32 = static_cast<int32_t>(static_cast<uint8_t>(perms[0]) | static_cast<uint8_t>(perms[1]) << 8 |
                                          static_cast<uint8_t>(perms[2]) << 16 |
                                          static_cast<uint32_t>(static_cast<uint8_t>(perms[3])) << 24);
    doc.EncryptP = p32;
  }
  return true;
}

}  // namespace

bool TPDFDocument::CheckUserPassword(const std::u16string& password) {
  if (EncryptionState() == 0) return password.empty();
  CryptMode = KeyLengthMode(*this);
  if (EncryptAES == 2) {
    return CheckAES256(*this, PasswordBytes(*this, password), EncryptU, EncryptUE, {});
  }
  UserPassword = PasswordBytes(*this, password);
  OwnerPassword.clear();
  ComputedO = EncryptO;
  ComputedU.clear();
  ComputeKey();
  return UserKeyMatches(*this);
}

bool TPDFDocument::CheckOwnerPassword(const std::u16string& password) {
  if (EncryptionState() == 0) return password.empty();
  CryptMode = KeyLengthMode(*this);
  if (EncryptAES == 2) {
    const std::string userData = ZeroFilled(EncryptU, kAES256UserData);
    return CheckAES256(*this, PasswordBytes(*this, password), EncryptO, EncryptOE, userData);
  }
  OwnerPassword = PasswordBytes(*this, password);
  UserPassword = OwnerPassword;
  ComputedO.clear();
  ComputedU = EncryptU;
  ComputeKey();
  const std::string ownerKey = WorkKey;
  if (EncryptR == 2) {
    UserPassword = Rc4(ownerKey, EncryptO);
  } else {
    UserPassword = EncryptO;
    for (int i = kRc4Passes; i >= 0; --i) UserPassword = Rc4(XorKey(ownerKey, i), UserPassword);
  }
  ComputedO = EncryptO;
  ComputedU.clear();
  ComputeKey();
  return UserKeyMatches(*this);
}

void TPDFDocument::ComputeKey() {
  if (CryptMode == kCryptAES256R5 || CryptMode == kCryptAES256R6) {
    EncryptAES = 2;
    PrepareAESV3Keys();
    return;
  }
  WorkKey.clear();
  const size_t n = KeyBytes(*this);
  const bool strong = CryptMode != kCryptRC4_40 || EncryptR >= 3;
  const std::string id0 = FirstID(*this);

  if (ComputedO.empty()) {
    std::string digest = Md5(Padded(OwnerPassword.empty() ? UserPassword : OwnerPassword));
    if (strong) {
      for (int i = 0; i < kKeyRounds; ++i) digest = Md5(digest);
    }
    const std::string ownerKey = digest.substr(0, n);
    if (!ComputedU.empty()) {
      WorkKey = ownerKey;
    } else {
      ComputedU = UserPassword;
    }
    ComputedO = Rc4(ownerKey, Padded(ComputedU));
    if (strong) {
      for (int i = 1; i <= kRc4Passes; ++i) ComputedO = Rc4(XorKey(ownerKey, i), ComputedO);
    }
  }

  std::string input = Padded(UserPassword) + ComputedO + LittleEndian32(static_cast<uint32_t>(Permissions)) + id0;
  if (!EncryptMetadata) input += "\xFF\xFF\xFF\xFF";
  std::string digest = Md5(input);
  if (strong) {
    for (int i = 0; i < kKeyRounds; ++i) digest = Md5(digest.substr(0, n));
  }
  const std::string key = digest.substr(0, n);
  if (WorkKey.empty()) WorkKey = key;

  if (CryptMode == kCryptRC4_40 && EncryptR < 3) {
    ComputedU = Rc4(key, detail::kStandardPadding);
  } else {
    std::string u = Rc4(key, Md5(std::string(detail::kStandardPadding) + id0));
    for (int i = 1; i <= kRc4Passes; ++i) u = Rc4(XorKey(key, i), u);
    ComputedU = u + std::string(16, '\0');
  }
}

std::string TPDFDocument::HashAESV3(std::string_view input, std::string_view password, std::string_view extra) {
  std::string k = detail::Sha256(input);
  for (int round = 0;; ++round) {
    const std::string piece = std::string(password) + k + std::string(extra);
    std::string k1;
    k1.reserve(piece.size() * 64);
    for (int i = 0; i < 64; ++i) k1 += piece;
    const std::string e = AESCBCEncrypt(k.substr(0, 16), k.substr(16, 16), k1);
    // The first 16 bytes as a big-endian number modulo 3 equal their byte sum modulo 3 (256 = 1 mod 3).
    unsigned sum = 0;
    for (size_t i = 0; i < 16; ++i) sum += static_cast<uint8_t>(e[i]);
    switch (sum % 3) {
      case 0:
        k = detail::Sha256(e);
        break;
      case 1:
        k = detail::Sha384(e);
        break;
      default:
        k = detail::Sha512(e);
        break;
    }
    if (round >= kMinHashRounds - 1 && static_cast<uint8_t>(e.back()) <= round - 31) break;
  }
  return k.substr(0, kAES256Hash);
}

void TPDFDocument::PrepareAESV3Keys() {
  const std::string user = UserPassword.substr(0, kMaxAES256Password);
  const std::string owner = OwnerPassword.substr(0, kMaxAES256Password);
  auto hash = [&](std::string_view password, std::string_view salt, std::string_view userData) {
    return AES256PasswordHash(*this, CryptMode == kCryptAES256R6, password, salt, userData);
  };
  const std::string zeroIV(16, '\0');
  const std::string fileKey = detail::RandomString(32);
  const std::string salts = detail::RandomString(4 * kSaltLength);
  const std::string_view all(salts);
  const std::string_view userValidation = all.substr(0, kSaltLength);
  const std::string_view userKey = all.substr(kSaltLength, kSaltLength);
  const std::string_view ownerValidation = all.substr(2 * kSaltLength, kSaltLength);
  const std::string_view ownerKey = all.substr(3 * kSaltLength, kSaltLength);

  ComputedU = hash(user, userValidation, {}) + std::string(userValidation) + std::string(userKey);
  ComputedUE = AESCBCEncrypt(hash(user, userKey, {}), zeroIV, fileKey);
  ComputedO = hash(owner, ownerValidation, ComputedU) + std::string(ownerValidation) + std::string(ownerKey);
  ComputedOE = AESCBCEncrypt(hash(owner, ownerKey, ComputedU), zeroIV, fileKey);
  const std::string perms = LittleEndian32(static_cast<uint32_t>(Permissions)) + "\xFF\xFF\xFF\xFF" +
                            (EncryptMetadata ? "T" : "F") + std::string(kPermsMarker) + detail::RandomString(4);
  ComputedPerms = AESCBCEncrypt(fileKey, zeroIV, perms);
  WorkKey = fileKey;
}

void TPDFDocument::Authenticate(const std::u16string& password) {
  UserAccepted = false;
  OwnerAccepted = false;
  if (CheckUserPassword(password)) {
    UserAccepted = true;
    Password = password;
    FileKey = WorkKey;
  }
  const bool ownerMatches = CheckOwnerPassword(password);
  // The empty password never opens an AES-256 file as its owner.
  const bool aes256 = CryptMode == kCryptAES256R5 || CryptMode == kCryptAES256R6;
  if (ownerMatches && !(aes256 && password.empty())) {
    OwnerAccepted = true;
    Password = password;
    FileKey = WorkKey;
  }
  if (!UserAccepted && !OwnerAccepted) {
    Password.clear();
    FileKey.clear();
  }
}

std::string TPDFDocument::ObjectKey(int32_t number, int32_t generation) {
  if (!EncryptParsed) ReadEncryptDictionary();
  if (EncryptObjectNumber != 0 && number == EncryptObjectNumber) return {};
  if (std::binary_search(EncryptValueObjects.begin(), EncryptValueObjects.end(), number)) return {};
  if (EncryptAES == 2) return WorkKey;
  std::string input = FileKey;
  const auto n = static_cast<uint32_t>(number);
  const auto g = static_cast<uint32_t>(generation);
  // The low three bytes of the number and the low two of the generation.
  input += LittleEndian32(n).substr(0, 3);
  input += LittleEndian32(g).substr(0, 2);
  if (CryptMode == kCryptAES128) input += kAESV2ObjectSalt;
  return Md5(input).substr(0, std::min<size_t>(FileKey.size() + 5, 16));
}

}  // namespace pdf
