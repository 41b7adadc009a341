#pragma once
// Requests to the update server and the local folder that receives their files.
#include <QObject>
#include <QString>
#include <QUrl>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace update {

// Where the server keeps the files of this product.
inline constexpr char kServerFolder[] = "/upgrade/kwtxnr/";

// The address of `fileName` on the update server: the setting "UpdateServer" (scheme, host and
// optional port and user) with the path kServerFolder + fileName. Invalid, so that the request
// fails like an unreachable server, when the setting names no http or https host.
QUrl updateFileUrl(const QString &fileName);

// The folder that receives the downloads: the temporary folder + "/Korvane/".
QString localUpdateFolder();

// Makes the download folder (one level) for its owner alone. False when it cannot be made or is a
// link or another user's folder: in a temporary folder shared by all users such a folder would let
// someone else swap the files between download and use.
bool makeUpdateFolder(const QString &folder);

// One GET to the update server. The body goes into `sink` as it arrives until dropBody() is
// called; the status line is reported once, as soon as the response header is in.
class UpdateTransfer : public QObject {
    Q_OBJECT
public:
    UpdateTransfer(QNetworkAccessManager *http, const QUrl &url, QIODevice *sink, QObject *parent);

    int id() const { return id_; }
    int status() const { return status_; }
    // Ends the request; when it had not finished yet, finished() with the error flag set follows
    // before this returns.
    void abort();
    // The rest of the body is no longer written.
    void dropBody() { sink_ = nullptr; }

signals:
    void header(int statusCode, const QString &reasonPhrase);
    void progress(qint64 received, qint64 total);
    void finished(int id, bool error);

private:
    void readHeader();
    void writeBody();
    void finish();

    QNetworkReply *reply_ = nullptr;
    QIODevice *sink_ = nullptr;
    int id_ = 0;
    int status_ = 0;
    bool writeFailed_ = false;
    bool finished_ = false;
};

}  // namespace update
