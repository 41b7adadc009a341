#include "platform/settings.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace platform {

std::unique_ptr<QSettings> productSettings()
{
    // Installed under a prefix other than /usr, the system settings sit in <prefix>/etc/xdg, beside
    // the program rather than where the system looks.
    if (QCoreApplication::instance() != nullptr) {
        const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/../etc/xdg/")
                                  + QLatin1String(kOrganisation) + QLatin1Char('/') + QLatin1String(kProduct)
                                  + QStringLiteral(".conf");
        if (QFileInfo::exists(installed))
            return std::make_unique<QSettings>(installed, QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::SystemScope,
                                       QString::fromLatin1(kOrganisation),
                                       QString::fromLatin1(kProduct));
}

QVariant productSetting(const QString &key, const QVariant &fallback)
{
    return productSettings()->value(key, fallback);
}

}  // namespace platform
