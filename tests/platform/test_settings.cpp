#include "platform/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The settings live in an INI file under $XDG_CONFIG_DIRS; a test points that at its own folder.
TEST(ProductSettings, ReadsValuesFromTheSystemScopeFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QString::fromLatin1(platform::kOrganisation));
    QFile ini(dir.path() + "/" + platform::kOrganisation + "/" + platform::kProduct + ".conf");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nPath=/opt/ulvarin\nVersion=1.5.0.0\n");
    ini.close();
    qputenv("XDG_CONFIG_DIRS", dir.path().toLocal8Bit());

    EXPECT_EQ(platform::productSetting("Path").toString(), "/opt/ulvarin");
    EXPECT_EQ(platform::productSetting("Version").toString(), "1.5.0.0");
    EXPECT_EQ(platform::productSetting("Update", "none").toString(), "none");
}
