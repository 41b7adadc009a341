// Runs one whole repair (PdfRepair::repairFile) of arbitrary bytes written as the input file. Whatever
// the bytes, the call must end with one outcome recorded in the run state, leave the input file exactly
// as it was, and leave no file in the work folder but a repaired file named in the run state.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "repair/pdfrepair.h"
#include "repair/runstate.h"

namespace {

QString g_inputFile;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_repairfile: %s\n", what);
  std::abort();
}

// The files a repair may leave in the work folder besides the repaired one.
bool isScratch(const QString& name) { return name == QLatin1String("pages"); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  static QTemporaryDir dir;
  qputenv("TMPDIR", (dir.path() + "/tmp").toLocal8Bit());
  QDir().mkpath(workFolderPath());
  g_inputFile = dir.path() + "/input.pdf";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  {
    QFile input(g_inputFile);
    if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate) || input.write(bytes) != bytes.size()) return 0;
  }
  // A modification time in the past, so that a rewrite within the same second would show.
  const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1'000'000'000);
  {
    QFile input(g_inputFile);
    if (!input.open(QIODevice::ReadWrite) || !input.setFileTime(stamp, QFileDevice::FileModificationTime)) return 0;
  }

  g_outputFolder = workFolderPath();
  g_outputPaths.clear();
  g_pageCounts.clear();
  g_fileEncrypted = false;
  g_fileNotRepairable = false;
  g_abortRequested = false;
  g_saveMode = false;

  {
    PdfRepair engine;
    engine.repairFile(g_inputFile);
  }

  QFile input(g_inputFile);
  if (!input.open(QIODevice::ReadOnly) || input.readAll() != bytes) fail("the input file changed");
  if (QFileInfo(g_inputFile).lastModified() != stamp) fail("the input file's modification time changed");

  const bool refused = g_fileEncrypted || g_fileNotRepairable;
  if (g_fileEncrypted && g_fileNotRepairable) fail("both encrypted and not repairable");
  QStringList left = QDir(workFolderPath()).entryList(QDir::Files | QDir::Hidden);
  left.removeIf(isScratch);
  if (refused) {
    if (g_pageCounts != QList<std::int32_t>{0}) fail("a refused file must record one page count of 0");
    if (!g_outputPaths.isEmpty() || !left.isEmpty()) fail("a refused file must leave no output");
  } else {
    // Repaired: one name, its file in the work folder, and a page count above 0 (none while the raw
    // road's output is not read back by the document layer).
    if (g_outputPaths.size() != 1 || left != g_outputPaths) fail("a repaired file must be named and present");
    if (g_pageCounts.size() > 1 || (g_pageCounts.size() == 1 && g_pageCounts.first() <= 0))
      fail("a repaired file records at most one page count, above 0");
  }
  for (const QString& name : QDir(workFolderPath()).entryList(QDir::Files | QDir::Hidden))
    QFile::remove(workFolderPath() + name);
  return 0;
}
