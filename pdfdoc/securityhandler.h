// The standard security handler: types kept in TPDFDocument and the AES helpers the handler shares.
//
// The handler's operations are TPDFDocument members (document.h, "Security handler"). It opens files of the
// RC4 handler (V 1/2, R 2/3), the crypt-filter handler (V 4, R 4; CFM AESV2 or V2) and AES-256 (V 5, R 5/6).
// Any value of the Encrypt dictionary and of its crypt filters may be held in an object of its own. A V2
// crypt filter without a Length takes the dictionary's. Every object is decrypted on first use
// (TPDFIndObj::Value); cross-reference streams are never encrypted or decrypted, and neither are /Metadata
// streams when the dictionary says EncryptMetadata false.
//
// The save road uses these members of TPDFDocument:
//   SetEncryption(owner, user, mode, flags, extended)  new passwords and a new Encrypt dictionary (a new
//       object referenced from the trailer). Every object present is first decrypted with the old key and
//       then counts as decrypted, so the writer's per-object Encrypt/Decrypt (or EncryptAllObjects) encrypts
//       it with the new key. Modes: 0 RC4 40-bit, 2 AES-128, 3 AES-256 R 5, 6 AES-256 R 6, else RC4 128.
//   EncryptAllObjects(store)  encrypts every decrypted object in place (the Encrypt dictionary's own object
//       excepted) and clears its decrypted flag; with `store` each object is then unloaded to text.
//   RemoveEncryption()  decrypts everything and drops the Encrypt entry and object; false when the document
//       is not open with a supported handler.
//   EnsureID()  the trailer's /ID array, made (two equal 16-byte hex strings) when missing.
//   ObjectKey(number, generation)  the key of one object; empty for the Encrypt dictionary's own object and
//       for the objects its values are held in (written as stored, like the dictionary).
//   EncryptTree(key, value)  encrypts the strings and stream data of one value in place (nothing for an
//       empty key).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pdf {

// Permission bits 3 to 6 of P.
struct TPDFPermissionFlags {
  bool Print = false;
  bool Copy = false;
  bool Modify = false;
  bool Annotate = false;
};

// Permission bits 9 to 12 of P.
struct TPDFExtendedPermissionFlags {
  bool FillForms = false;
  bool ExtractForAccessibility = false;
  bool Assemble = false;
  bool PrintHighQuality = false;
};

// CryptMode values.
constexpr uint8_t kCryptRC4_40 = 0;
constexpr uint8_t kCryptRC4_128 = 1;
constexpr uint8_t kCryptAES128 = 2;
constexpr uint8_t kCryptAES256R5 = 3;
constexpr uint8_t kCryptRC4Other = 5;
constexpr uint8_t kCryptAES256R6 = 6;

// 16 random bytes (IV) followed by the AES-CBC encryption of `data` with PKCS#7 padding.
std::string AESEncryptString(std::string_view key, std::string_view data);
// The reverse: IV in the first 16 bytes; empty when there is no whole block after it or the padding is bad.
std::string AESDecryptString(std::string_view key, std::string_view data);
// CBC over the whole 16-byte blocks of `data` (a tail is dropped), no padding. The key length picks AES-128
// (16 bytes) or AES-256 (32 bytes); any other key, or an IV that is not 16 bytes, gives empty output.
std::string AESCBCEncrypt(std::string_view key, std::string_view iv, std::string_view data);
std::string AESCBCDecrypt(std::string_view key, std::string_view iv, std::string_view data);

// Passwords of the RC4 and AES-128 handlers as Windows-1252 bytes; '?' for what the code page cannot carry.
std::string WideToAnsi(const std::u16string& text);

// Fills `out` with bytes from the operating system's generator (IVs, new AES-256 keys and salts).
void RandomBytes(uint8_t* out, size_t count);
// Test only: replaces the generator so that encrypted output compares byte for byte; nullptr restores it.
void SetRandomSourceForTesting(std::function<void(uint8_t*, size_t)> source);

}  // namespace pdf
