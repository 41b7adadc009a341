// Pictures of the repair and preview screens and of the destination and wait dialogs.
#include "screenshot.h"
#include "workflowtest.h"

#include "app/recoverydialog.h"
#include "app/waitdialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace workflowtest;

TEST_F(ShellTest, RepairAndPreviewScreensArePictured)
{
    QStringList paths;
    for (const char *name : {"annual report 2025.pdf", "scan-0001.pdf", "contract (signed).pdf"})
        paths << filesFolder() + "/" + name;
    writeBytes(paths.at(0), damagedPdf(3));
    writeBytes(paths.at(1), QByteArray("x"));
    writeBytes(paths.at(2), junkPdf());
    drop(paths);
    {
        // The worker waits inside the engine's read of the second file while the screen is taken.
        HeldInput pipe(paths.at(1), damagedPdf(1));
        QMetaObject::invokeMethod(window.get(), "OnScan");
        QTRY_VERIFY_WITH_TIMEOUT(pipe.readerWaiting(), 30000);
        auto *bar = widget<QProgressBar>("progressBar");
        QTRY_VERIFY(bar->value() >= 20);  // the bar has swept a little
        picture(window.get(), "repair");
        answerDialogs({"OkBtn"}, [&] {
            pipe.feed();
            QTRY_VERIFY_WITH_TIMEOUT(widget("stopBtn")->isHidden(), 30000);
        });
    }
    auto *list = widget<QTreeWidget>("treeWidget_2");
    emit list->itemClicked(list->topLevelItem(0), 0);
    picture(window.get(), "preview");

    RecoveryDialog destination(window.get(), true);
    destination.findChild<QLineEdit *>(QStringLiteral("lineEdit"))->setText(filesFolder());
    destination.show();
    picture(&destination, "dialog-destination");

    WaitDialog wait(window.get());
    wait.show();
    picture(&wait, "dialog-wait");
}
