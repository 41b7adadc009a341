// Stand-in for the standard security handler: it reads whether the trailer names an Encrypt dictionary and
// which object holds it, but supports no handler yet. An encrypted file therefore reads as encrypted with an
// unsupported handler (state 2) and refuses every password; nothing is decrypted or encrypted.
#include "pdfdoc/document.h"

namespace pdf {

void TPDFDocument::ReadEncryptDictionary() {
  ResetEncryptFields();
  EncryptOE.clear();
  EncryptUE.clear();
  EncryptPerms.clear();
  EncryptMetadata = true;
  EncryptParsed = true;
  TPDFObject* entry = Trailer ? Trailer->GetValue("Encrypt") : nullptr;
  EncryptPresent = entry != nullptr;
  if (const auto* ref = As<TPDFIndRef>(entry)) EncryptObjectNumber = ref->Number;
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

void TPDFDocument::Authenticate(const std::u16string& password) {
  UserAccepted = false;
  OwnerAccepted = false;
  // Without an Encrypt dictionary exactly the empty password passes both checks.
  if (EncryptionState() == 0 && password.empty()) {
    UserAccepted = true;
    OwnerAccepted = true;
  }
  if (UserAccepted || OwnerAccepted) {
    Password = password;
    FileKey = WorkKey;
  } else {
    Password.clear();
    FileKey.clear();
  }
}

bool TPDFDocument::RemoveEncryption() { return false; }

TPDFArray* TPDFDocument::EnsureID() { return As<TPDFArray>(Trailer->GetValue("ID")); }

std::string TPDFDocument::ObjectKey(int32_t /*number*/, int32_t /*generation*/) { return {}; }

void TPDFDocument::DecryptTree(const std::string& /*key*/, TPDFObject* /*value*/) {}

void TPDFDocument::EncryptTree(const std::string& /*key*/, TPDFObject* /*value*/) {}

void TPDFDocument::WalkReferences(TPDFObject* /*value*/) {}

}  // namespace pdf
