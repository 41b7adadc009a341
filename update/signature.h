#pragma once
// Detached Ed25519 signatures of downloaded installers.
#include <QByteArray>

namespace update {

inline constexpr qsizetype kPublicKeySize = 32;
inline constexpr qsizetype kSignatureSize = 64;

// The public key of the release signer: the setting "UpdatePublicKey" (64 hex digits) when it is
// set, else the built-in key. Empty when the setting holds something that is not a key, so that
// nothing verifies.
QByteArray updatePublicKey();

// True when `signature` is a valid Ed25519 signature of `message` under `publicKey`.
bool verifySignature(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

}  // namespace update
