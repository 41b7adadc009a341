#include "update/updatestate.h"

#include "update/updateserver.h"

QString g_versionFilePath;
QString g_installerPath;
QString g_newVersion;
bool g_minorUpdateAvailable = false;
bool g_majorUpdateAvailable = false;

void initUpdatePaths()
{
    // Empty paths when no private folder can be had: nothing is then removed or written anywhere.
    const QString folder = update::localUpdateFolder();
    g_versionFilePath = folder.isEmpty() ? QString() : folder + kVersionFileName;
    g_installerPath = folder.isEmpty() ? QString() : folder + kInstallerFileName;
}
