#include "update/updatestate.h"

#include <QDir>

QString g_versionFilePath;
QString g_installerPath;
QString g_newVersion;
bool g_minorUpdateAvailable = false;
bool g_majorUpdateAvailable = false;

void initUpdatePaths()
{
    // The doubled separators name the same files as the single ones the dialogs write to.
    const QString folder = QDir::tempPath() + "//" + kUpdateFolderName + "//";
    g_versionFilePath = folder + kVersionFileName;
    g_installerPath = folder + kInstallerFileName;
}
