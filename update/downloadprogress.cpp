/*
 * Builds the download dialog's progress label texts from byte counts and milliseconds. The texts
 * are translated in the "QDownloadApp" context, so they share that dialog's translations. A
 * megabyte here is 1048576 bytes.
 */
#include "update/downloadprogress.h"

#include <QCoreApplication>

namespace update {
namespace {

constexpr double kBytesPerMegabyte = 1048576.0;

QString tr(const char *text) { return QCoreApplication::translate("QDownloadApp", text); }

QString megabytes(qint64 bytes) { return QString::number(double(bytes) / kBytesPerMegabyte, 'f', 2); }

}  // namespace

QString timeElapsedText(qint64 received, qint64 total, qint64 elapsedMs)
{
    return tr("Time Elapsed: ") + QString::number(elapsedMs / 1000) + tr(" sec ") + "(" + megabytes(received)
        + tr(" MB of  ") + megabytes(total) + tr(" MB copied) ");
}

std::optional<QString> transferRateText(qint64 received, qint64 elapsedMs)
{
    const qint64 seconds = elapsedMs / 1000;
    if (seconds == 0)
        return std::nullopt;
    const auto wholeMegabytes = qint64(double(received) / kBytesPerMegabyte);
    // Whole megabytes times 1024 over whole seconds: 3.5 MB after 2 s gives 3 * 1024 / 2 = 1536
    // KB/sec, and anything under 1 MB gives 0 and no text.
    const qint64 rate = wholeMegabytes * 1024 / seconds;
    if (rate <= 0)
        return std::nullopt;
    return tr("Transfer Rate: ") + QString::number(rate) + tr(" KB/sec ");
}

}  // namespace update
