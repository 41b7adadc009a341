#include "update/checkupdate.h"

#include "platform/privatefolder.h"
#include "platform/settings.h"
#include "update/showupdate.h"
#include "update/updateserver.h"
#include "update/updatestate.h"
#include "update/versioncheck.h"

#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPixmap>

#include <unistd.h>

QCheckUpdate::QCheckUpdate(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setModal(true);
    initUpdatePaths();
    connectHttp();
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint);
}

QCheckUpdate::~QCheckUpdate()
{
    // The request goes first, so that nothing writes into the file or calls back into this dialog.
    delete http;
    delete versionFile;
}

void QCheckUpdate::connectHttp()
{
    http = new QNetworkAccessManager(this);
    startVersionRequest();
}

void QCheckUpdate::startVersionRequest()
{
    requestActive = true;
    QFile::remove(g_versionFilePath);

    const QString folder = update::localUpdateFolder();
    localVersionPath = folder + kVersionFileName;

    versionFile = new QFile(localVersionPath);
    const int fd = folder.isEmpty() ? -1 : platform::createPrivateFile(localVersionPath);
    if (fd < 0 || !versionFile->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        requestActive = false;
        return;
    }

    requestAborted = false;
    transfer = new update::UpdateTransfer(http, update::updateFileUrl(kVersionFileName), versionFile, this);
    transfer->setLimit(update::kMaxVersionFileBytes);
    getRequestId = transfer->id();
    connect(transfer, &update::UpdateTransfer::header, this, &QCheckUpdate::readResponseHeader);
    connect(transfer, &update::UpdateTransfer::finished, this, &QCheckUpdate::httpRequestFinished);
}

void QCheckUpdate::readResponseHeader(int statusCode, const QString &)
{
    if (statusCode == 200)
        return;
    requestActive = false;
    requestAborted = true;
    transfer->abort();
    close();
}

void QCheckUpdate::httpRequestFinished(int requestId, bool error)
{
    g_majorUpdateAvailable = false;
    g_minorUpdateAvailable = false;
    if (requestAborted && versionFile != nullptr)
        QFile::remove(localVersionPath);
    if (requestId != getRequestId)
        return;
    // Read through the descriptor the download was written to: the path may name another file by now.
    const bool readable = !error && requestActive && versionFile->seek(0);
    const QStringList lines = readable ? update::readVersionLines(*versionFile) : QStringList();
    versionFile->close();
    if (error) {
        QFile::remove(localVersionPath);
        close();
        return;
    }
    if (!readable)
        return;
    const QString installed = platform::productSetting("Version").toString();
    if (installed.isEmpty()) {
        close();
        return;
    }
    if (timesProcessed >= 1)
        return;
    ++timesProcessed;

    latestVersion1 = update::candidateVersion(lines, 0);
    latestVersion2 = update::candidateVersion(lines, 1);
    const update::UpdateFinding finding = update::findUpdate(installed, lines);
    g_minorUpdateAvailable = finding.minor;
    g_majorUpdateAvailable = finding.major;
    if (finding.minor)
        g_newVersion = finding.newVersion;

    if (g_minorUpdateAvailable || g_majorUpdateAvailable) {
        auto *offer = new QShowUpdate(this);
        close();
        offer->exec();
        versionFile->close();
        return;
    }

    close();
    QMessageBox box;
    box.setWindowTitle("Korvane Ulvarin Repair for PDF");
    box.setWindowIcon(QIcon(":/Images/redpdf.png"));
    box.setText(tr("No update available.                         "));
    box.setIconPixmap(QPixmap(":/Images/info.png"));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}
