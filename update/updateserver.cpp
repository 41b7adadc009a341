#include "update/updateserver.h"

#include "platform/privatefolder.h"
#include "platform/settings.h"
#include "update/updatestate.h"

#include <QDir>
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

QString localUpdateFolder() { return platform::privateFolder(QDir::tempPath(), kUpdateFolderName); }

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
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateTransfer::writeBody);
    connect(reply_, &QNetworkReply::downloadProgress, this, &UpdateTransfer::progress);
    connect(reply_, &QNetworkReply::finished, this, &UpdateTransfer::finish);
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
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (status_ == 200 && limit_ > 0 && length.isValid() && length.toLongLong() > limit_) {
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
    if (sink_ == nullptr || writeFailed_ || tooLarge_)
        return;
    received_ += data.size();
    if (limit_ > 0 && received_ > limit_) {
        refuseAsTooLarge();
        return;
    }
    if (sink_->write(data) != data.size()) {
        writeFailed_ = true;
        reply_->abort();
    }
}

void UpdateTransfer::finish()
{
    if (finished_)
        return;
    finished_ = true;
    writeBody();
    // A body cut short, a refused status or a failed write all count as a failed transfer.
    emit finished(id_, reply_->error() != QNetworkReply::NoError || writeFailed_ || tooLarge_);
}

void UpdateTransfer::refuseAsTooLarge()
{
    tooLarge_ = true;
    dropBody();
    reply_->abort();
}

}  // namespace update
