// The real program with a watcher that reports on stdout what a user would see: "window-shown" once the
// main window is up, "message:<text>" for the message box of a refused copy, which it confirms, and
// "notice:<text>" for each of the program's own messages, answered with OK (or No to a question).
// The exit code is printed as "result:<code>" because a process status keeps only its low byte.
//
// With files as arguments it drops them on the window once it shows and presses Repair, then prints
// "work-folder:<folder>" and "statuses:<row statuses>" whenever a row changes. With "--hold" first, the
// engine waits inside each file whose name begins with "held" (printing "engine-waiting") until the
// pass is stopped.
#include "app/mainwindow.h"
#include "app/program.h"
#include "app/stopdialog.h"
#include "repair/pdfrepair.h"
#include "repair/runstate.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <cstdio>

namespace {

constexpr int kLongestHoldMs = 60000;  // a stop that never comes still ends the test

void report(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void dropAndRepair(MainWindow *window, const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    QMimeData data;
    data.setUrls(urls);
    QDropEvent drop(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject *>(window)->event(&drop);
    QMetaObject::invokeMethod(window, "OnScan");
    report(QStringLiteral("work-folder:") + g_workFolder);
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    if (!files.isEmpty() && files.first() == QLatin1String("--hold")) {
        files.removeFirst();
        InputBuffer::beforeOpen = [](const QString &path) {
            if (!QFileInfo(path).fileName().startsWith(QLatin1String("held")))
                return;
            report(QStringLiteral("engine-waiting"));
            const QDeadlineTimer deadline(kLongestHoldMs);
            while (!g_abortRequested && !deadline.hasExpired())
                QThread::msleep(10);
        };
    }
    bool reportedWindow = false;
    QString statuses;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                report(QStringLiteral("message:") + box->text());
                box->button(QMessageBox::Ok)->click();
            } else if (auto *notice = qobject_cast<StopDialog *>(w); notice && notice->isVisible()) {
                report(QStringLiteral("notice:") + notice->findChild<QLabel *>(QStringLiteral("label"))->text());
                for (const char *name : {"OkBtn", "NoBtn"})
                    if (auto *button = notice->findChild<QPushButton *>(QLatin1String(name)); button->isVisible()) {
                        button->click();
                        break;
                    }
            } else if (auto *window = qobject_cast<MainWindow *>(w); window && window->isVisible()) {
                if (!reportedWindow) {
                    reportedWindow = true;
                    report(QStringLiteral("window-shown"));
                    if (!files.isEmpty())
                        QTimer::singleShot(0, window, [window, files] { dropAndRepair(window, files); });
                }
                const auto *list = window->findChild<QTreeWidget *>(QStringLiteral("treeWidget_2"));
                QStringList rows;
                for (int i = 0; list && i < list->topLevelItemCount(); ++i)
                    rows << list->topLevelItem(i)->text(1);
                if (!rows.isEmpty() && rows.join(QLatin1Char(',')) != statuses) {
                    statuses = rows.join(QLatin1Char(','));
                    report(QStringLiteral("statuses:") + statuses);
                }
            }
        }
    });
    watch.start(20);
    const int result = runProgram(app);
    report(QStringLiteral("result:%1").arg(result));
    return result;
}
