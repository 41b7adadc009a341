// The real program with a watcher that reports on stdout what a user would see: "window-shown" once the
// main window is up, and "message:<text>" for the message box of a refused copy, which it confirms.
// The exit code is printed as "result:<code>" because a process status keeps only its low byte.
#include "app/mainwindow.h"
#include "app/program.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    bool reportedWindow = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                std::printf("message:%s\n", qPrintable(box->text()));
                std::fflush(stdout);
                box->button(QMessageBox::Ok)->click();
            } else if (qobject_cast<MainWindow *>(w) && w->isVisible() && !reportedWindow) {
                reportedWindow = true;
                std::printf("window-shown\n");
                std::fflush(stdout);
            }
        }
    });
    watch.start(20);
    const int result = runProgram(app);
    std::printf("result:%d\n", result);
    return result;
}
