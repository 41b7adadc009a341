#pragma once
// Requests to the update server and the local folder that receives their files.
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace update {

// A transfer that receives nothing for this long has failed: a server that stops sending would
// otherwise leave it running for ever.
inline constexpr std::chrono::milliseconds kTransferStallTimeout{30000};

// Where the server keeps the files of this product.
inline constexpr char kServerFolder[] = "/upgrade/kwtxnr/";

// The address of `fileName` on the update server: the setting "UpdateServer" (scheme, host and
// optional port and user) with the path kServerFolder + fileName. Invalid, so that the request
// fails like an unreachable server, when the setting names no http or https host.
QUrl updateFileUrl(const QString &fileName);

// The folder that receives the downloads, this user's alone: the temporary folder + "/Korvane/" when
// that is a real folder of this user, else a fresh private one beside it. Empty when none can be had:
// in a temporary folder shared by all users another user's folder or a link would let someone else
// swap the files between download and use, or have files removed elsewhere.
QString localUpdateFolder();

// One GET to the update server. The body goes into `sink` as it arrives until dropBody() is
// called; the status line is reported once, as soon as the response header is in. Progress counts
// the bytes written, each time some arrive.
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
    // A response longer than `bytes` (by its Content-Length, or as its body arrives) is not taken: the
    // request ends as failed and tooLarge() tells why. 0: no bound.
    void setLimit(qint64 bytes) { limit_ = bytes; }
    bool tooLarge() const { return tooLarge_; }
    // Nothing arriving for `timeout` ends the request as failed; stalled() tells why.
    void setStallTimeout(std::chrono::milliseconds timeout);
    bool stalled() const { return stalled_; }
    // Why a failed transfer failed, in a few words (for "Failed: " + this); empty for other ends.
    QString failure() const;

signals:
    void header(int statusCode, const QString &reasonPhrase);
    void progress(qint64 received, qint64 total);
    void finished(int id, bool error);

private:
    void readHeader();
    void writeBody();
    void finish();
    void refuseAsTooLarge();
    void stall();

    QNetworkReply *reply_ = nullptr;
    QIODevice *sink_ = nullptr;
    int id_ = 0;
    int status_ = 0;
    qint64 limit_ = 0;
    qint64 received_ = 0;
    qint64 length_ = -1;  // the Content-Length, when the server sent one
    QTimer stallTimer_;
    QString writeError_;
    bool writeFailed_ = false;
    bool tooLarge_ = false;
    bool stalled_ = false;
    bool finished_ = false;
};

}  // namespace update
