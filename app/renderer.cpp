#include "app/renderer.h"

#include "platform/privatefolder.h"

#include <QFile>
#include <QImage>
#include <QString>
#include <algorithm>
#include <memory>
#include <optional>
#include <poppler-qt6.h>
#include <unistd.h>

namespace {

constexpr double kMaxDpi = 1200;  // keeps one page's bitmap within a few hundred megabytes
constexpr int kJpegQuality = 75;

// The file the instance's selected document was loaded from; empty for the blank document.
QString selectedDocumentFile(InstanceID id)
{
    pdf::TPDFLayerInstance *instance = nullptr;
    // ID 0 would make the default instance, which has opened nothing.
    if (id == 0 || !pdf::FindInstance(id, instance) || !instance->Library)
        return {};
    const pdf::TPDFDocument *document = instance->Library->SelectedDocument;
    return document ? QString::fromStdU16String(document->FileName) : QString();
}

}  // namespace

int32_t PDLRenderPageToFile(InstanceID id, double dpi, int32_t page, int32_t format, const char16_t *fileName)
{
    if (format != kRenderFormatJpeg || !fileName || !(dpi > 0 && dpi <= kMaxDpi))
        return 0;
    const QString source = selectedDocumentFile(id);
    if (source.isEmpty())
        return 0;
    // Read through a descriptor that was checked: a link or a FIFO in the document's place is not read.
    const std::optional<QByteArray> bytes = platform::readRegularFile(source);
    if (!bytes)
        return 0;
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(*bytes);
    if (!document || document->isLocked() || document->numPages() < 1)
        return 0;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    const int index = std::clamp(page, 1, document->numPages()) - 1;
    const std::unique_ptr<Poppler::Page> pdfPage = document->page(index);
    if (!pdfPage)
        return 0;
    const QImage image = pdfPage->renderToImage(dpi, dpi);
    if (image.isNull())
        return 0;
    // A new private file in place of whatever had the name, a link or a FIFO included, which is
    // neither followed nor opened.
    const QString target = QString::fromStdU16String(std::u16string(fileName));
    const int fd = platform::createPrivateFile(target);
    if (fd < 0)
        return 0;
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(target);
        return 0;
    }
    const bool written = image.save(&out, "JPEG", kJpegQuality) && out.flush();
    out.close();
    if (!written)
        QFile::remove(target);
    return written ? 1 : 0;
}
