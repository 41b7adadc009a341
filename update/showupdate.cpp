/*
 * Shows the update offer built from the check's globals and hands off to the download dialog. The
 * message reads g_minorUpdateAvailable, g_majorUpdateAvailable and g_newVersion, so the check must
 * have set them before this dialog is built. Update opens the download and Cancel deletes the
 * version file. The helpers below place dialogs 50 pixels above the primary screen's middle.
 */
#include "update/showupdate.h"

#include "platform/settings.h"
#include "update/downloadapp.h"
#include "update/updatestate.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTextCursor>
#include <QTextEdit>

QShowUpdate::QShowUpdate(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setWindowTitle("Korvane Ulvarin Repair for PDF");
    UpdateButton->setEnabled(true);
    connect(UpdateButton, &QPushButton::clicked, this, &QShowUpdate::DownloadApp);
    connect(CancelButton, &QPushButton::clicked, this, &QShowUpdate::CancelDownload);
    fillUpdateMessage();
    centreOnDesktop(this);
}

namespace {

// A new paragraph of plain text: the version comes from the server, and markup in it stays text.
void appendParagraph(QTextEdit *edit, const QString &text)
{
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    if (!edit->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}

}  // namespace

void QShowUpdate::fillUpdateMessage()
{
    const QString minorText
        = tr("A new update ") + g_newVersion + tr(" is available. Click Update to proceed further.") + "\n";
    const QString majorText = tr("A new major release is available, You need to pay to update to new version. "
                                 "To update to major release go to Visit Update Page.");
    if (g_minorUpdateAvailable)
        appendParagraph(textEdit, minorText);
    if (g_majorUpdateAvailable) {
        // A major release alone leaves nothing to download here, so Update is disabled; when a
        // minor update is also found, Update stays usable for that one.
        if (!g_minorUpdateAvailable)
            UpdateButton->setEnabled(false);
        appendParagraph(textEdit, majorText);
        showUpdatePageLink();
    }
}

void QShowUpdate::showUpdatePageLink()
{
    const QString page = platform::productSetting("Update").toString();
    // With no page in the settings the link label is hidden rather than left pointing nowhere.
    if (page.isEmpty()) {
        label_4->hide();
        return;
    }
    label_4->setText("<a href=\"" + page + "\">" + tr("Visit Update Page") + "</a>");
    label_4->setOpenExternalLinks(true);
    label_4->setFont(QFont("Arial", 9));
}

void QShowUpdate::DownloadApp()
{
    // Parented to this dialog; the offer is closed before the download's exec() blocks, so only
    // the download shows.
    auto *download = new QDownloadApp(this);
    close();
    download->exec();
}

void QShowUpdate::CancelDownload()
{
    QFile::remove(g_versionFilePath);
    close();
}

QPoint centredPosition(QSize desktop, QSize dialog)
{
    // A 1920x1080 desktop and a 400x300 dialog give (760, 340).
    return {(desktop.width() - dialog.width()) / 2, (desktop.height() - dialog.height()) / 2 - 50};
}

void centreOnDesktop(QWidget *dialog)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen != nullptr)
        dialog->move(centredPosition(screen->geometry().size(), dialog->geometry().size()));
}
