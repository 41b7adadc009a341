#include "update/downloadapp.h"

#include "platform/privatefolder.h"
#include "platform/settings.h"
#include "update/downloadprogress.h"
#include "update/showupdate.h"
#include "update/signature.h"
#include "update/updateserver.h"
#include "update/updatestate.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

constexpr qint64 kMaxSignatureBytes = 4096;  // a detached signature is 64 bytes
constexpr unsigned long kPauseAfterStartMs = 200;
constexpr qint64 kBytesPerMb = 1024 * 1024;
constexpr qint64 kDefaultInstallerLimitMb = 256;

// The setting "UpdateMaxInstallerMB" bounds what the installer download may write to disk. Capped so
// that the limit in bytes cannot overflow into a negative number, which would mean no bound at all.
qint64 installerLimitMb()
{
    bool ok = false;
    const qint64 mb = platform::productSetting("UpdateMaxInstallerMB").toLongLong(&ok);
    return ok && mb > 0 ? std::min(mb, std::numeric_limits<qint64>::max() / kBytesPerMb) : kDefaultInstallerLimitMb;
}

}  // namespace

QDownloadApp::QDownloadApp(QWidget *parent, std::chrono::milliseconds stallTimeout)
    : QDialog(parent), stallTimeout(stallTimeout)
{
    setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // The title bar has no close button and a window manager may add none: the dialog's own button
    // leaves it, during the download and after a failure.
    OkButton->setText(tr("Cancel"));
    connect(OkButton, &QPushButton::clicked, this, &QDialog::reject);
    RestartLabel->hide();
    connectHttp();
    centreOnDesktop(this);
}

QDownloadApp::~QDownloadApp()
{
    // The requests go first, so that nothing writes into the file or calls back into this dialog.
    delete http;
    delete installerFile;
}

void QDownloadApp::connectHttp()
{
    http = new QNetworkAccessManager(this);
    startDownload();
}

void QDownloadApp::blankProgress()
{
    for (QLabel *label : {InfoLabel, DownLoadLabel, TimeElapsedLabel, TransferRateLabel})
        label->setText(" ");
    ExeDownLoadProgressBar->hide();
}

void QDownloadApp::fail(const QString &text)
{
    downloadEnded = true;
    blankProgress();
    DownLoadProgressLabel->setText(text);
    OkButton->setText(tr("Close"));
}

void QDownloadApp::startDownload()
{
    QFile::remove(g_installerPath);
    QFile::remove(g_versionFilePath);

    const QString folder = update::localUpdateFolder();
    const bool folderReady = !folder.isEmpty();
    const QString localPath = folder + kInstallerFileName;
    localInstallerPath = localPath;
    if (folderReady && QFile::exists(localPath)) {
        fail(tr("Unable to save the file ") + localPath + " : " + tr("an older file is in the way"));
        return;
    }

    installerFile = new QFile(localPath);
    const int fd = folderReady ? platform::createPrivateFile(localPath) : -1;
    // Read and write: the signature check reads the installer back through this same descriptor.
    if (fd < 0 || !installerFile->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        const QString reason = !folderReady ? tr("no private folder")
                               : fd < 0     ? QString::fromLocal8Bit(std::strerror(errno))
                                            : installerFile->errorString();
        if (fd >= 0)
            ::close(fd);
        fail(tr("Unable to save the file ") + localPath + " : " + reason);
        delete installerFile;
        installerFile = nullptr;
        return;
    }

    requestAborted = false;
    installerUrl = update::updateFileUrl(kInstallerFileName);
    transfer = new update::UpdateTransfer(http, installerUrl, installerFile, this);
    transfer->setLimit(installerLimitMb() * kBytesPerMb);
    transfer->setStallTimeout(stallTimeout);
    getRequestId = transfer->id();
    connect(transfer, &update::UpdateTransfer::finished, this, &QDownloadApp::httpDownloadRequestFinished);
    connect(transfer, &update::UpdateTransfer::progress, this, &QDownloadApp::updateDataReadProgress);
    connect(transfer, &update::UpdateTransfer::header, this, &QDownloadApp::readResponseHeader);
    InfoLabel->setText(tr("Please wait process will take few ") + tr("seconds or minutes "));
}

void QDownloadApp::readResponseHeader(int statusCode, const QString &reasonPhrase)
{
    if (statusCode == 200) {
        downloadTime.start();
        return;
    }
    requestAborted = true;
    transfer->dropBody();
    const QString failed = tr("Failed: ") + reasonPhrase;
    fail(failed);
    QMessageBox::information(nullptr, QString(), failed, QMessageBox::Ok, QMessageBox::NoButton);
    transfer->abort();
}

void QDownloadApp::updateDataReadProgress(qint64 received, qint64 total)
{
    if (requestAborted || downloadEnded)
        return;  // the body of a refused response, or the last report of a failed one
    total = std::max<qint64>(total, 0);  // unknown length: a busy bar and a total of 0.00
    // The bar counts in int: past 2 GiB it counts KiB.
    const int shift = std::max(received, total) > INT_MAX ? 10 : 0;
    ExeDownLoadProgressBar->reset();
    ExeDownLoadProgressBar->setMaximum(int(total >> shift));
    ExeDownLoadProgressBar->setValue(int(received >> shift));

    const qint64 elapsed = downloadTime.isValid() ? downloadTime.elapsed() : 0;
    TimeElapsedLabel->setText(update::timeElapsedText(received, total, elapsed));
    if (const auto rate = update::transferRateText(received, elapsed))
        TransferRateLabel->setText(*rate);
}

void QDownloadApp::httpDownloadRequestFinished(int requestId, bool error)
{
    if (requestAborted && installerFile != nullptr) {
        installerFile->close();
        QFile::remove(localInstallerPath);
        delete installerFile;
        installerFile = nullptr;
    }
    if (requestId != getRequestId)
        return;
    if (error || requestAborted) {
        if (installerFile != nullptr) {
            installerFile->close();
            QFile::remove(localInstallerPath);
        }
        if (!requestAborted)  // a refusal has told why already
            fail(tr("Failed: ")
                 + (transfer->tooLarge() ? tr("installer over %1 MB").arg(installerLimitMb()) : transfer->failure()));
        return;
    }
    requestSignature();  // the installer stays open for the signature check
}

void QDownloadApp::requestSignature()
{
    QUrl url = installerUrl;
    url.setPath(installerUrl.path() + ".sig");
    signature.setData(QByteArray());
    signature.open(QIODevice::WriteOnly);
    auto *signatureTransfer = new update::UpdateTransfer(http, url, &signature, this);
    signatureTransfer->setLimit(kMaxSignatureBytes);
    signatureTransfer->setStallTimeout(stallTimeout);
    connect(signatureTransfer, &update::UpdateTransfer::finished, this, [this, signatureTransfer](int, bool error) {
        signatureFinished(error || signatureTransfer->status() != 200);
    });
}

void QDownloadApp::signatureFinished(bool error)
{
    signature.close();
    // The bytes checked are those downloaded, read through the descriptor they were written to: the
    // path may name another file by now.
    const std::unique_ptr<QFile> installer(std::exchange(installerFile, nullptr));
    if (error) {
        refuseInstaller(tr("Signature not found"));
        return;
    }
    if (installer == nullptr || !installer->seek(0)) {
        refuseInstaller(installer == nullptr ? tr("no installer") : installer->errorString());
        return;
    }
    const bool verified = update::verifySignature(update::updatePublicKey(), installer->readAll(), signature.data());
    installer->close();
    if (!verified) {
        refuseInstaller(tr("Bad signature"));
        return;
    }
    startInstaller();
}

void QDownloadApp::refuseInstaller(const QString &reason)
{
    QFile::remove(g_installerPath);
    fail(tr("Failed: ") + reason);
}

void QDownloadApp::startInstaller()
{
    InfoLabel->setText("      ");
    DownLoadLabel->setText("      ");
    for (QWidget *widget : std::initializer_list<QWidget *>{InfoLabel, DownLoadLabel, TimeElapsedLabel,
                                                             TransferRateLabel, ExeDownLoadProgressBar})
        widget->hide();
    QFile::setPermissions(g_installerPath, QFile::permissions(g_installerPath) | QFile::ExeOwner);
    installerProcess = new QProcess(this);
    installerProcess->setProgram(g_installerPath);
    installerProcess->startDetached();
    QThread::msleep(kPauseAfterStartMs);
    close();
    // Ends every event loop, the nested dialogs' and the application's, without asking the
    // windows to close: the installer is about to replace this program.
    qApp->exit(0);
}
