#pragma once
// The installer download: fetches the new release's installer and its signature, shows the
// progress, and starts the installer only when the signature verifies; then the application quits.
#include "ui_downloadapp.h"

#include <QByteArray>
#include <QBuffer>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>

class QFile;
class QNetworkAccessManager;
class QProcess;

namespace update {
class UpdateTransfer;
}

class QDownloadApp : public QDialog, public Ui::DownloadUpdate {
    Q_OBJECT
public:
    // Sends the installer request before it returns.
    explicit QDownloadApp(QWidget *parent = nullptr);
    ~QDownloadApp() override;

private slots:
    void httpDownloadRequestFinished(int requestId, bool error);
    void readResponseHeader(int statusCode, const QString &reasonPhrase);
    void updateDataReadProgress(qint64 received, qint64 total);

private:
    void connectHttp();
    void startDownload();
    void blankProgress();
    void requestSignature();
    void signatureFinished(bool error);
    void refuseInstaller(const QString &reason);
    void startInstaller();

    int getRequestId = 0;
    bool requestAborted = false;
    QElapsedTimer downloadTime;
    QNetworkAccessManager *http = nullptr;
    QFile *installerFile = nullptr;
    QString localInstallerPath;  // installerFile's path: a file opened by descriptor keeps no name
    QProcess *installerProcess = nullptr;
    update::UpdateTransfer *transfer = nullptr;
    QUrl installerUrl;
    QBuffer signature;
};
