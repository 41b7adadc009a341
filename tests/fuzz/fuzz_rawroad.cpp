// Runs the raw road's writer (with the object-stream expansion) over fuzzed input. The first byte picks
// what the rest is: the whole damaged file (even), or the inflated content of one object stream (odd),
// whose /First is the second byte, wrapped in a small file with a catalog and a page.
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pdfdoc/filters.h"
#include "repair/pdfrepair.h"
#include "repair/runstate.h"

namespace {

QByteArray wrappedObjectStream(QByteArrayView content, int first) {
  const std::string deflated = pdf::FlateCompress(std::string_view(content.data(), size_t(content.size())));
  const QByteArray z(deflated.data(), qsizetype(deflated.size()));
  return "%PDF-1.5\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
         "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 9 9]>>\nendobj\n"
         "9 0 obj\n<</Type/ObjStm/First " +
         QByteArray::number(first) + "/Length " + QByteArray::number(z.size()) + ">>\nstream\n" + z +
         "\nendstream\nendobj\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static QTemporaryDir dir;
  qputenv("TMPDIR", dir.path().toLocal8Bit());
  QDir().mkpath(workFolderPath());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const QByteArrayView rest(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
  const QByteArray file = data[0] % 2 ? wrappedObjectStream(rest, data[1]) : rest.toByteArray();
  g_outputFolder = workFolderPath();
  g_outputPaths.clear();
  g_pageCounts.clear();
  g_fileNotRepairable = false;

  PdfRepair engine;
  if (engine.collectRawObjectsFromBytes(file) == PdfRepair::ScanEnd::Complete &&
      (!engine.pageObjects.isEmpty() || !engine.objectStreams.isEmpty())) {
    engine.readCatalog();
    // A written file must be named, and a failed one must leave no name and a 0 page count.
    const bool written = engine.writeRepairedFile(QStringLiteral("/fuzz.pdf"));
    if (written != (g_outputPaths.size() == 1 && g_pageCounts.isEmpty())) std::abort();
    QFile::remove(engine.outputPath);
  }
  return 0;
}
