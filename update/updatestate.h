#pragma once
// The update client's process-wide state: GUI thread only.
#include <QString>

// Set by initUpdatePaths (the check dialog's constructor); read by the offer's Cancel and the download.
extern QString g_versionFilePath;
// Set by initUpdatePaths; the download deletes, writes and starts the installer there.
extern QString g_installerPath;
// Written by the check when a line wins the minor comparison; read by the offer's message.
extern QString g_newVersion;
// Written by the check (cleared at each finished request); read by the offer.
extern bool g_minorUpdateAvailable;
// Written by the check (cleared at each finished request); read by the offer.
extern bool g_majorUpdateAvailable;

// The folder under the temporary folder that holds the downloaded version file and installer.
inline constexpr char kUpdateFolderName[] = "Korvane";
inline constexpr char kVersionFileName[] = "kwtxnr.txt";
inline constexpr char kInstallerFileName[] = "kwtxnr.exe";

// Points g_versionFilePath and g_installerPath into the private download folder (localUpdateFolder).
void initUpdatePaths();
