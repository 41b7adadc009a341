// Writes a picture of each screen and dialog into the build folder, for review by eye.
#include "screenshot.h"
#include "shelltest.h"

#include "app/program.h"
#include "app/stopdialog.h"
#include "repair/runstate.h"

#include <QMessageBox>
#include <QPushButton>

// Each picture() call saves the given widget under a name; the menu button is clicked twice so the
// panel is closed again for the file list picture, and three files of 150000 bytes are dropped to
// fill the list.
TEST_F(ShellTest, ScreensAndDialogsArePictured)
{
    picture(window.get(), "home");
    button("MenuButton")->click();
    picture(window.get(), "home-menu");
    button("MenuButton")->click();

    const QString folder = filesFolder();
    QStringList paths;
    for (const char *name : {"annual report 2025.pdf", "scan-0001.pdf", "contract (signed).pdf"}) {
        writeFile(folder + "/" + name, 150000);
        paths << folder + "/" + name;
    }
    drop(paths);
    picture(window.get(), "file-list");

    struct Dialog {
        const char *name;
        bool yesNo;
        const char *text;
    } dialogs[] = {
        {"dialog-question", true, "\nDo you want to close the application?"},
        {"dialog-notice", false, "\nSelect file to remove."},
        {"dialog-completed", false, "\nProcess completed successfully"},
    };
    g_outputFolder = folder;
    for (const Dialog &d : dialogs) {
        // Each StopDialog gets its yes/no flag and text, is shown and pictured, and is destroyed
        // at the end of its loop pass.
        StopDialog dialog(window.get(), d.yesNo, d.text);
        dialog.show();
        picture(&dialog, d.name);
    }

    QMessageBox box;
    // setUpAlreadyRunningMessage fills the box with the message shown to a second copy of the
    // program.
    setUpAlreadyRunningMessage(box);
    box.show();
    picture(&box, "second-copy");
}
