/*
 * Helpers and a gtest fixture for driving the main window in tests. Dialog helpers poll for the
 * active modal widget with a timer while an action runs; because a modal dialog runs a nested
 * event loop, the timer still fires and can answer the dialog while the action is blocked in it.
 * The fixture clears the process-wide run and UI state before building and showing a fresh
 * MainWindow for each test, gives each test its own files folder, and on tear-down destroys the
 * window before removing that folder and the work folder.
 */
#include "shelltest.h"

#include "app/uistate.h"
#include "repair/runstate.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/stopdialog.h"

namespace {

constexpr int kPollMs = 5;

// Polls for the active modal dialog while `action` runs; `handle` returns true once it has dealt with one.
void whileModal(const std::function<bool(QWidget *)> &handle, const std::function<void()> &action)
{
    // The handler's return value is not used here; a modal dialog it does not recognise is simply
    // seen again on the next tick.
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible())
            handle(modal);
    });
    poll.start();
    // Dialogs are answered only while `action` runs; the timer stops as soon as it returns.
    action();
    poll.stop();
}

}  // namespace

QStringList answerDialogs(const QStringList &buttons, const std::function<void()> &action)
{
    QStringList texts;
    int next = 0;
    whileModal(
        [&](QWidget *modal) {
            auto *dialog = qobject_cast<StopDialog *>(modal);
            if (!dialog)
                return false;
            const QString text = dialog->findChild<QLabel *>(QStringLiteral("label"))->text();
            // With no button names left, rejecting the dialog keeps `action` from staying blocked
            // in it.
            if (next >= buttons.size()) {
                texts << QStringLiteral("unexpected:") + text;
                dialog->reject();
                return true;
            }
            texts << text;
            // Each answered dialog uses up one button name, looked up by object name.
            dialog->findChild<QPushButton *>(buttons.at(next++))->click();
            return true;
        },
        action);
    return texts;
}

void pickInFileDialog(const QStringList &paths, const std::function<void()> &action)
{
    whileModal(
        [&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return false;
            QStringList quoted;
            for (const QString &path : paths)
                quoted << QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"');
            dialog->setDirectory(QFileInfo(paths.first()).path());
            dialog->findChild<QLineEdit *>()->setText(quoted.join(QLatin1Char(' ')));
            static_cast<QDialog *>(dialog)->accept();  // QFileDialog hides its override
            return true;
        },
        action);
}

int exitCodeOf(const std::function<void()> &action)
{
    // Deferring the action until QCoreApplication::exec has started its loop lets an exit() called
    // by the action end that loop.
    QTimer::singleShot(0, [&] {
        action();
        // A loop started after the application was told to exit returns -1 at once.
        QEventLoop probe;
        QTimer::singleShot(0, &probe, [&probe] { probe.exit(1); });
        // If the action called exit(3), the probe returns -1 at once and exec returns 3; if the
        // probe runs normally and returns 1, the action did not exit, and exit(-1) makes the
        // function return -1.
        if (probe.exec() != -1)
            QCoreApplication::exit(-1);
    });
    return QCoreApplication::exec();
}

// TearDown removes this folder after every test.
QString workFolder() { return QDir::tempPath() + QStringLiteral("/KWTXNR"); }

void writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    // On failure the assertion returns from this function before anything is written.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray(size, 'x'));
}

void ShellTest::SetUp()
{
    // Globals are shared by all tests in the process, so state left by an earlier test is cleared
    // before the new window's constructor runs.
    g_fileList.clear();
    g_pickedFiles.clear();
    g_previewMode = g_repairStarted = g_menuOpen = g_searchMode = g_searchResultsListed = false;
    g_inputPaths.clear();
    g_outputPaths.clear();
    g_pageCounts.clear();
    g_abortRequested = false;
    window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The folder is named after the current test so tests do not share files, and it is emptied
    // first in case an earlier run left files in it.
    m_files = QDir::tempPath() + QStringLiteral("/files-")
              + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QDir(m_files).removeRecursively();
    QDir().mkpath(m_files);
}

void ShellTest::TearDown()
{
    window.reset();
    QDir(m_files).removeRecursively();
    QDir(workFolder()).removeRecursively();
}

QPushButton *ShellTest::button(const char *name) const { return widget<QPushButton>(name); }

void ShellTest::invoke(const char *slot) { ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), slot)); }

QStringList ShellTest::visibleWidgets() const
{
    QStringList names;
    const QWidget *central = window->centralWidget();
    // Unnamed children and Qt's internal "qt_" children are skipped; the result is sorted so tests
    // can compare it regardless of widget order.
    for (const QWidget *child : central->findChildren<QWidget *>()) {
        const QString name = child->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && child->isVisible())
            names << name;
    }
    // The preview area is checked through its global pointer and reported under a fixed name.
    if (g_previewArea->isVisible())
        names << QStringLiteral("previewArea");
    names.sort();
    return names;
}

void ShellTest::drop(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    QMimeData data;
    data.setUrls(urls);
    QDropEvent event(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Outside a real drag Qt routes no drop to a window; hand it to the window's own handler.
    static_cast<QObject *>(window.get())->event(&event);
}

// Converting to a QImage lets tests compare icons pixel by pixel.
QImage iconImage(const QIcon &icon, const QSize &size) { return icon.pixmap(size).toImage(); }
