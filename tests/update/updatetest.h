#pragma once
// Shared by the update client's tests: product settings in a temporary folder, and Ed25519 keys.
#include "platform/settings.h"

#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <nettle/eddsa.h>

// Writes the product settings into a fresh folder and points $XDG_CONFIG_DIRS at it.
class ProductSettingsFile {
public:
    explicit ProductSettingsFile(const QMap<QString, QString> &values)
    {
        QSettings ini(dir_.path() + "/" + platform::kOrganisation + "/" + platform::kProduct + ".conf",
                      QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            ini.setValue(it.key(), it.value());
        ini.sync();
        qputenv("XDG_CONFIG_DIRS", dir_.path().toLocal8Bit());
    }

private:
    QTemporaryDir dir_;
};

// A signing key made for one test.
class TestSigningKey {
public:
    TestSigningKey() : private_(32, '\0'), public_(32, '\0')
    {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(private_.data()), 8);
        ed25519_sha512_public_key(bytes(public_), bytes(private_));
    }

    QByteArray publicKey() const { return public_; }
    QByteArray sign(const QByteArray &message) const
    {
        QByteArray signature(64, '\0');
        ed25519_sha512_sign(bytes(public_), bytes(private_), size_t(message.size()), bytes(message),
                            bytes(signature));
        return signature;
    }

private:
    static const uint8_t *bytes(const QByteArray &a) { return reinterpret_cast<const uint8_t *>(a.constData()); }
    static uint8_t *bytes(QByteArray &a) { return reinterpret_cast<uint8_t *>(a.data()); }

    QByteArray private_;
    QByteArray public_;
};
