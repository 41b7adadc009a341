// Feeds whole-file bytes to the raw object scan and checks its results against the slow model.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "repair/pdfrepair.h"
#include "repair/runstate.h"
#include "tests/repair/rawscan_model.h"

// Runs once before any input; the static directory lives for the whole run, so the path put in
// TMPDIR stays valid for every input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static QTemporaryDir dir;  // the work folder, so that the temporary pages file can be compared
  qputenv("TMPDIR", dir.path().toLocal8Bit());
  QDir().mkpath(workFolderPath());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
  // These globals outlive each call, so they are reset here; otherwise flags or page counts left
  // by an earlier input would be compared against this input's model.
  g_pageCounts.clear();
  g_fileEncrypted = false;
  g_fileNotRepairable = false;

  PdfRepair engine;
  const PdfRepair::ScanEnd end = engine.collectRawObjectsFromBytes(file);
  // Both handles are closed before the pages file at g_tempPagesPath is read back, so the bytes
  // compared are those the scan left behind.
  engine.closeTempPagesFile();
  g_inputHandle.close();
  QFile pages(g_tempPagesPath);
  // A pages file that cannot be opened counts as empty, which matches a model that expects no
  // copies.
  const QByteArray copies = pages.open(QIODevice::ReadOnly) ? pages.readAll() : QByteArray();

  const ScanModel model(file);
  // For g_pageCounts, only the number of entries appended is checked, not their values.
  const bool same =
      (end == PdfRepair::ScanEnd::CutOff) == model.cutOff && engine.pageObjects == model.pageObjects &&
      toVector(engine.pageNumbers) == toVector(model.pageNumbers) && engine.pagesNodes == model.pagesNodes &&
      engine.tempPagesNodes == model.tempPagesNodes && copies == model.tempPages &&
      engine.otherObjects == model.otherObjects && engine.objectStreams == model.objectStreams &&
      engine.catalogNumber == model.catalogNumber && engine.catalogStart == model.catalogStart &&
      engine.catalogEnd == model.catalogEnd && g_catalogPagesNumber == model.catalogPagesNumber &&
      engine.encryptNumber == model.encryptNumber && engine.idArrayText == model.idArray &&
      g_fileEncrypted == model.encrypted && g_fileNotRepairable == model.notRepairable &&
      g_pageCounts.size() == model.pageCountsAppended;
  // Aborting makes the fuzzer keep this input as a crash case.
  if (!same) std::abort();
  return 0;
}
