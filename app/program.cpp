#include "app/program.h"

#include "app/mainwindow.h"
#include "app/product.h"
#include "platform/endsignals.h"
#include "platform/fonts.h"
#include "platform/instancelock.h"
#include "platform/privatefolder.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

namespace {

// At the end of the run, after the window and its worker are gone: the fresh folders this process
// made in place of someone else's or an unusable one would otherwise stay behind, one per start.
struct FreshFolderRemoval {
    ~FreshFolderRemoval() { platform::removeFreshFolders(); }
};

}  // namespace

int runProgram(QApplication &app)
{
    int result = 0;
    {
        // Before the window makes its work folder, and kept until the fresh folders are gone: from then
        // on a kill, Ctrl+C or a closed terminal ends the program as Close does.
        MainWindow *running = nullptr;
        const platform::EndSignals endSignals([&running](int) {
            if (running)
                running->closeOnSignal();
            else
                QCoreApplication::exit(0);  // the refusal message of a second copy
        });
        const FreshFolderRemoval removal;
        platform::useWindowsFonts();
        // Built before the lock is tested: a refused copy still prepares the work folder.
        MainWindow window;
        platform::InstanceLock lock(QString::fromLatin1(kInstanceKey));
        if (lock.tryLock()) {
            window.show();
            running = &window;
            result = app.exec();
            running = nullptr;
        } else {
            QMessageBox box;
            setUpAlreadyRunningMessage(box);
            result = box.exec();
        }
    }
    platform::EndSignals::endByReceivedSignal();
    return result;
}

void setUpAlreadyRunningMessage(QMessageBox &box)
{
    box.setWindowIcon(QIcon(QPixmap(QStringLiteral(":/Images/red pdf.ico"))));
    box.setWindowTitle(kProductName);
    box.setIcon(QMessageBox::Information);
    box.setText(QStringLiteral("An instance of ") + kProductName + QStringLiteral(" already running."));
}
