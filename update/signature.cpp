/*
 * Picks the release signer's key and checks detached Ed25519 signatures with nettle.
 * updatePublicKey decodes the setting or the built-in hex key, and verifySignature checks both
 * sizes before handing raw pointers to nettle, which reads fixed-size key and signature buffers.
 */
#include "update/signature.h"

#include "platform/settings.h"

#include <nettle/eddsa.h>

#include <cctype>

namespace update {
namespace {

// The release signer's public key; a deployment may name another in the setting.
constexpr char kBuiltInPublicKey[] = "5e7497bfe4eeb291763e79470c6af8d920f38c1b96e5077867e98f5d6414bebf";

QByteArray keyFromHex(const QByteArray &hex)
{
    const QByteArray trimmed = hex.trimmed();
    // Anything but exactly 64 hex digits yields an empty key, which verifySignature then rejects
    // by its size.
    if (trimmed.size() != 2 * kPublicKeySize)
        return {};
    for (char c : trimmed) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    }
    return QByteArray::fromHex(trimmed);
}

}  // namespace

QByteArray updatePublicKey()
{
    const QVariant setting = platform::productSetting("UpdatePublicKey");
    // A setting that is set but malformed does not fall back to the built-in key.
    return keyFromHex(setting.isValid() ? setting.toString().toLatin1() : QByteArray(kBuiltInPublicKey));
}

bool verifySignature(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    if (publicKey.size() != kPublicKeySize || signature.size() != kSignatureSize)
        return false;
    return ed25519_sha512_verify(reinterpret_cast<const uint8_t *>(publicKey.constData()), size_t(message.size()),
                                 reinterpret_cast<const uint8_t *>(message.constData()),
                                 reinterpret_cast<const uint8_t *>(signature.constData()))
        == 1;
}

}  // namespace update
