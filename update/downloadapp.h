#pragma once
// The installer download: fetches the new release's installer and its signature, shows the
// progress, and starts the installer only when the signature verifies; then the application quits.
#include "ui_downloadapp.h"
#include "update/updateserver.h"

#include <QByteArray>
#include <QBuffer>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <chrono>

class QFile;
class QNetworkAccessManager;
class QProcess;

namespace update {
class UpdateTransfer;
}

class QDownloadApp : public QDialog, public Ui::DownloadUpdate {
    Q_OBJECT
public:
    // Sends the installer request before it returns. A transfer that receives nothing for
    // `stallTimeout` fails.
    explicit QDownloadApp(QWidget *parent = nullptr,
                          std::chrono::milliseconds stallTimeout = update::kTransferStallTimeout);
    ~QDownloadApp() override;

private slots:
    void httpDownloadRequestFinished(int requestId, bool error);
    void readResponseHeader(int statusCode, const QString &reasonPhrase);
    void updateDataReadProgress(qint64 received, qint64 total);

private:
    void connectHttp();
    void startDownload();
    void blankProgress();
    // The end of a download that started no installer: the progress hidden, `text` on the progress
    // line, and the button closes the dialog.
    void fail(const QString &text);
    void requestSignature();
    void signatureFinished(bool error);
    void refuseInstaller(const QString &reason);
    void startInstaller();

    int getRequestId = 0;
    bool requestAborted = false;
    bool downloadEnded = false;  // failed or refused: progress reports that still come are not shown
    std::chrono::milliseconds stallTimeout;
    QElapsedTimer downloadTime;
    QNetworkAccessManager *http = nullptr;
    QFile *installerFile = nullptr;
    QString localInstallerPath;  // installerFile's path: a file opened by descriptor keeps no name
    QProcess *installerProcess = nullptr;
    update::UpdateTransfer *transfer = nullptr;
    QUrl installerUrl;
    QBuffer signature;
};
