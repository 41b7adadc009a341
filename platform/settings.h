#pragma once
// The product's read-only settings: installation folder ("Path"), installed version ("Version"),
// update page ("Update") and update server ("UpdateServer").
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

namespace platform {

inline constexpr char kOrganisation[] = "Korvane Data Recovery";
inline constexpr char kProduct[] = "Korvane Ulvarin Repair for PDF";

// The installed file in ../etc/xdg beside the program's folder when there is one, else native format
// at system scope: the product's registry key on Windows, an INI file under $XDG_CONFIG_DIRS on Linux
// (tests point that variable at a temporary folder). Never written.
std::unique_ptr<QSettings> productSettings();

// One value of the product settings, or `fallback` when it is not set.
QVariant productSetting(const QString &key, const QVariant &fallback = {});

}  // namespace platform
