// Runs the shell tests inside one QApplication, with the time zone, the locale and every folder the
// shell writes to or reads from pinned to this test process.
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/fonts.h"
#include <ctime>

int main(int argc, char **argv)
{
    // Test discovery runs the program without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "UTC");
    ::tzset();
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    for (const char *sub : {"tmp", "config", "runtime", "home", "home/.config"})
        QDir(root.path()).mkdir(QString::fromLatin1(sub));
    QFile::setPermissions(root.path() + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner);
    qputenv("TMPDIR", (root.path() + "/tmp").toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", (root.path() + "/config").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root.path() + "/runtime").toLocal8Bit());
    // The file dialog keeps its history in the user's settings; a folder another run visited must not
    // be listed here (a dialog opened on /proc blocks reading it).
    qputenv("HOME", (root.path() + "/home").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root.path() + "/home/.config").toLocal8Bit());
    QLocale::setDefault(QLocale::c());

    QApplication app(argc, argv);
    platform::useWindowsFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
