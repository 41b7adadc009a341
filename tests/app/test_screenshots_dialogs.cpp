// Pictures of the folder search's result, the open-password dialog, the about box, the failed-save
// message and the message that no work folder can be made.
#include "screenshot.h"
#include "shelltest.h"

#include "app/abtdlg.h"
#include "app/passworddlg.h"
#include "app/recoverythread.h"
#include "app/searchthread.h"
#include "app/stopdialog.h"
#include "app/uistate.h"

#include <QLineEdit>
#include <QTest>

// The search runs on g_searchThread; QTRY_VERIFY keeps processing events until
// g_searchResultsListed is set or its timeout passes, and the thread and folder are then reset so
// no later test finds them.
TEST_F(ShellTest, SearchAndDialogsArePictured)
{
    const QString folder = filesFolder();
    writeFile(folder + "/dropped.pdf", 2048);
    drop({folder + "/dropped.pdf"});
    for (const char *name : {"invoice 2026-03.pdf", "Scan0007.PDF", "minutes.pdf"})
        writeFile(folder + "/" + name, 90000);
    g_searchFolder = folder;
    invoke("OnSearchFile");
    QTRY_VERIFY(g_searchResultsListed);
    picture(window.get(), "search");
    delete g_searchThread;
    g_searchThread = nullptr;
    g_searchFolder.clear();

    PassowrdDlg password(window.get());
    password.show();
    // Types into the dialog's lineEdit so the picture shows the field with input.
    QTest::keyClicks(password.findChild<QLineEdit *>("lineEdit"), "secret");
    picture(&password, "password");

    Abtdlg about;
    about.show();
    picture(&about, "about");

    // Three copies of one long name fill the failed-save text, so the picture shows how the
    // message lays out long names.
    const QString name = "Repaired_quarterly report of the northern region_Mon Dec 14 2026 03-55-26.pdf";
    StopDialog saveFailed(window.get(), false, saveFailureText({name, name, name}));
    saveFailed.show();
    picture(&saveFailed, "dialog-save-failed");

    StopDialog noWorkFolder(window.get(), false, noWorkFolderText());
    noWorkFolder.show();
    picture(&noWorkFolder, "dialog-no-work-folder");
}
