// Writes a picture of each screen and dialog into the build folder, for review by eye.
#include "shelltest.h"

#include "app/program.h"
#include "app/stopdialog.h"
#include "repair/runstate.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

namespace {

void save(QWidget *w, const QString &name)
{
    QDir().mkpath(SCREENSHOT_DIR);
    const QString path = QString::fromLatin1(SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
}

}  // namespace

TEST_F(ShellTest, ScreensAndDialogsArePictured)
{
    save(window.get(), "home");
    button("MenuButton")->click();
    save(window.get(), "home-menu");
    button("MenuButton")->click();

    const QString folder = filesFolder();
    QStringList paths;
    for (const char *name : {"annual report 2025.pdf", "scan-0001.pdf", "contract (signed).pdf"}) {
        writeFile(folder + "/" + name, 150000);
        paths << folder + "/" + name;
    }
    drop(paths);
    save(window.get(), "file-list");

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
        StopDialog dialog(window.get(), d.yesNo, d.text);
        dialog.show();
        save(&dialog, d.name);
    }

    QMessageBox box;
    setUpAlreadyRunningMessage(box);
    box.show();
    save(&box, "second-copy");
}
