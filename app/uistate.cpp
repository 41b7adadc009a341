/*
 * Defines the shell's screen-state globals declared in uistate.h. Each starts empty, false, zero
 * or null, so no screen, preview or search counts as active until the main window sets it.
 */
#include "app/uistate.h"

QStringList g_fileList;
QStringList g_pickedFiles;
bool g_previewMode = false;
bool g_repairStarted = false;
bool g_menuOpen = false;
QLabel *g_previewLabel = nullptr;
QScrollArea *g_previewArea = nullptr;
int g_currentPage = 0;
int g_previewPageCount = 0;
bool g_previewBusy = false;
QString g_previewSource;
QString g_previewImage;
std::u16string g_previewSourceW;
std::u16string g_previewImageW;
QString g_containingFolder;
SearchThread *g_searchThread = nullptr;
QString g_searchFolder;
bool g_searchMode = false;
bool g_searchResultsListed = false;
QString g_openPassword;
bool g_passwordCancelled = false;
