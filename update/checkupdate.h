#pragma once
// The first update dialog: fetches the server's version file, compares it with the installed
// version and either offers the update or says that there is none.
#include "ui_checkupdate.h"

#include <QDialog>
#include <QString>

class QFile;
class QNetworkAccessManager;

namespace update {
class UpdateTransfer;
}

class QCheckUpdate : public QDialog, public Ui::CheckUpdate {
    Q_OBJECT
public:
    // Sends the version request before it returns; exec() shows the busy indicator until it ends.
    explicit QCheckUpdate(QWidget *parent = nullptr);
    ~QCheckUpdate() override;

public slots:
    void httpRequestFinished(int requestId, bool error);
    void readResponseHeader(int statusCode, const QString &reasonPhrase);

private:
    void connectHttp();
    void startVersionRequest();

    QNetworkAccessManager *http = nullptr;
    int getRequestId = 0;
    bool requestAborted = false;
    QString localVersionPath;
    bool requestActive = false;
    QFile *versionFile = nullptr;
    QString latestVersion1;
    QString latestVersion2;
    int timesProcessed = 0;
    update::UpdateTransfer *transfer = nullptr;
};
