// Types of the standard security handler's state kept in TPDFDocument.
//
// The handler's operations are TPDFDocument members (EncryptionState, Authenticate, ObjectKey, DecryptTree,
// ...). This build carries a stand-in: an Encrypt dictionary is never read as a supported handler, so every
// encrypted file refuses every password, and nothing is decrypted or encrypted.
#pragma once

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

}  // namespace pdf
