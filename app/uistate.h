// Process-wide screen state of the shell, beside the repair run state of repair/runstate.h. All of it
// belongs to the GUI thread: the worker never touches it, its reports arrive as signals.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

class QLabel;
class QScrollArea;
class SearchThread;

// Paths of the file list; after Repair only the ticked ones. Written: file list (add, drop, remove),
// OnScan, OnClose/OnClickedHome (emptied when it holds search results), folder search. Read: file list
// (duplicate test), repair screen (file counter), folder search.
extern QStringList g_fileList;
// Paths from the last open-file dialog or the last drop. Written and read: file list.
extern QStringList g_pickedFiles;
// The preview screen is active. Written: repair screen (end of a pass), Back, Home, folder search.
// Read: hover of BackBtn, drops, preview row clicks, Back/Home.
extern bool g_previewMode;
// A repair or preview screen is active. Written: OnScan, Back, folder search. Read: drops.
extern bool g_repairStarted;
// The menu panel was last opened by the menu button. Written and read: OnMenuBtn.
extern bool g_menuOpen;
// Label showing the rendered page. Written: main window constructor. Read: Back, preview.
extern QLabel *g_previewLabel;
// Scroll area holding g_previewLabel. Written: main window constructor. Read: Back/Home, repair screen, preview.
extern QScrollArea *g_previewArea;
// 1-based page shown in the preview. Written and read: preview.
extern int g_currentPage;
// Page count of the previewed file. Written and read: preview.
extern int g_previewPageCount;
// A preview page is being rendered. Written and read: preview.
extern bool g_previewBusy;
// Work-folder path of the previewed repaired file. Written and read: preview.
extern QString g_previewSource;
// Path of the rendered page image. Written and read: preview.
extern QString g_previewImage;
// UTF-16 copies of the two paths above handed to the document layer. Written and read: preview.
extern std::u16string g_previewSourceW;
extern std::u16string g_previewImageW;
// Folder the completion message's link opens. Written and read: message dialog.
extern QString g_containingFolder;
// The folder-search worker. Written and read: folder search.
extern SearchThread *g_searchThread;
// Folder searched by the folder search. Never assigned; read: folder search.
extern QString g_searchFolder;
// The folder-search screen is active. Written: folder search (sets), Home (clears). Read: Home.
extern bool g_searchMode;
// The file list holds folder-search results. Written: folder search; Close and Home clear it. Read: Close, Home.
extern bool g_searchResultsListed;
// Password typed in the open-password dialog. Written: password dialog. Read: nobody.
extern QString g_openPassword;
// The open-password dialog was cancelled. Written: password dialog. Read: nobody.
extern bool g_passwordCancelled;
