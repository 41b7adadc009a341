#include "platform/settings.h"

namespace platform {

std::unique_ptr<QSettings> productSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::SystemScope,
                                       QString::fromLatin1(kOrganisation),
                                       QString::fromLatin1(kProduct));
}

QVariant productSetting(const QString &key, const QVariant &fallback)
{
    return productSettings()->value(key, fallback);
}

}  // namespace platform
