#pragma once
// Shared pieces of the shell tests: a QApplication with pinned locale, time zone and folders, answering
// the modal dialogs a slot opens, and a fixture holding a shown main window.
#include "app/mainwindow.h"

#include <QIcon>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>
#include <gtest/gtest.h>
#include <memory>

class QPushButton;

// Readable failure output for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{' << list.join(QStringLiteral("\", \"")).prepend('"').append('"').toStdString() << '}';
}

// Runs `action`; each message dialog that opens meanwhile is answered by clicking the next button of
// `buttons` ("yesBtn", "NoBtn", "OkBtn"). Returns the texts of the dialogs in order. A dialog beyond the
// list is closed with Escape and its text recorded with the prefix "unexpected:".
QStringList answerDialogs(const QStringList &buttons, const std::function<void()> &action);

// Runs `action`; the open-file dialog it opens is confirmed with `paths` (all in one folder).
void pickInFileDialog(const QStringList &paths, const std::function<void()> &action);

// Runs `action` inside the application's event loop and returns the code the action ended the loop
// with, or -1 when it did not end it.
int exitCodeOf(const std::function<void()> &action);

// The work folder of this test process (under its own temporary folder).
QString workFolder();

// Writes `size` bytes to `path`.
void writeFile(const QString &path, qint64 size);

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    template <class T = QWidget>
    T *widget(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    QPushButton *button(const char *name) const;
    void invoke(const char *slot);
    // Object names of the form's widgets that are visible, and "previewArea" for the preview area.
    QStringList visibleWidgets() const;
    // Adds existing files to the file list by a drop.
    void drop(const QStringList &paths);
    // A folder for test files of this test.
    QString filesFolder() const { return m_files; }

    std::unique_ptr<MainWindow> window;

private:
    QString m_files;
};

// The pixels of an icon at a size, for comparing a button's icon with an image of the bundle.
QImage iconImage(const QIcon &icon, const QSize &size);
