// Prints the product settings as the program sees them: "Path=..." and "Version=...". The install
// check places it beside the installed program.
#include "platform/settings.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const char *key : {"Path", "Version"})
        std::printf("%s=%s\n", key, qPrintable(platform::productSetting(QString::fromLatin1(key)).toString()));
    return 0;
}
