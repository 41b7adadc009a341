#include "update/updateserver.h"

#include "platform/privatefolder.h"
#include "platform/settings.h"
#include "update/updatestate.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>


namespace update {

QUrl updateFileUrl(const QString &fileName)
{
    QUrl url(platform::productSetting("UpdateServer").toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https"))
        return {};
    url.setPath(kServerFolder + fileName);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString localUpdateFolder()
{
    return platform::privateFolder(platform::temporaryFolder(), kUpdateFolderName);
}

UpdateTransfer::UpdateTransfer(QNetworkAccessManager *http, const QUrl &url, QIODevice *sink, QObject *parent)
    : QObject(parent), sink_(sink)
{
    static int lastId = 0;
    id_ = ++lastId;
    QNetworkRequest request(url);
    // The status line decides: a redirect is a refusal like any other status but 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    reply_ = http->get(request);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &UpdateTransfer::readHeader);
    // The reply's own progress signal is rate-limited: a burst followed by silence would never be
    // reported. Progress is told from the bytes written instead.
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateTransfer::writeBody);
    connect(reply_, &QNetworkReply::finished, this, &UpdateTransfer::finish);
    stallTimer_.setSingleShot(true);
    connect(&stallTimer_, &QTimer::timeout, this, &UpdateTransfer::stall);
    stallTimer_.start(kTransferStallTimeout);
}

void UpdateTransfer::setStallTimeout(std::chrono::milliseconds timeout)
{
    if (!finished_)
        stallTimer_.start(timeout);
}

QString UpdateTransfer::failure() const
{
    if (!finished_ || tooLarge_)
        return {};
    if (stalled_)
        return tr("the server stopped sending");
    if (writeFailed_)
        return writeError_;
    if (length_ >= 0 && received_ < length_)
        return tr("the download was cut short");
    return reply_->error() != QNetworkReply::NoError ? reply_->errorString() : QString();
}

void UpdateTransfer::abort()
{
    dropBody();
    reply_->abort();
    finish();  // in case the reply had already finished
}

void UpdateTransfer::readHeader()
{
    const QVariant code = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status_ != 0 || !code.isValid())
        return;
    status_ = code.toInt();
    stallTimer_.start();
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        length_ = length.toLongLong();
    if (status_ == 200 && limit_ > 0 && length_ > limit_) {
        refuseAsTooLarge();
        return;
    }
    emit header(status_, reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
}

void UpdateTransfer::writeBody()
{
    if (!reply_->isOpen())
        return;  // aborted
    const QByteArray data = reply_->readAll();
    if (sink_ == nullptr || writeFailed_ || tooLarge_ || stalled_)
        return;
    if (!data.isEmpty() && !finished_)
        stallTimer_.start();  // counts from the last bytes that came in
    received_ += data.size();
    if (limit_ > 0 && received_ > limit_) {
        refuseAsTooLarge();
        return;
    }
    if (sink_->write(data) != data.size()) {
        writeFailed_ = true;
        writeError_ = sink_->errorString();
        reply_->abort();
        return;
    }
    if (!data.isEmpty())
        emit progress(received_, received_ <= length_ ? length_ : -1);  // more than announced: no total
}

void UpdateTransfer::finish()
{
    if (finished_)
        return;
    finished_ = true;
    stallTimer_.stop();
    writeBody();
    // A body cut short (the reply's error), a refused status, a failed write or a silent server all
    // count as a failed transfer. The byte counts alone do not decide: a compressed body's length is
    // not the length of what it unpacks to.
    emit finished(id_, reply_->error() != QNetworkReply::NoError || writeFailed_ || tooLarge_ || stalled_);
}

void UpdateTransfer::refuseAsTooLarge()
{
    tooLarge_ = true;
    dropBody();
    reply_->abort();
}

void UpdateTransfer::stall()
{
    if (finished_)
        return;
    stalled_ = true;
    dropBody();
    reply_->abort();
}

}  // namespace update
