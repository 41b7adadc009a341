// One repair of one file through PdfRepair::repairFile, as a whole process, so that the engine can be
// measured against other tools: repair-driver INPUT OUTPUT_DIR. The work folder is redirected to a
// temporary folder; the repaired file, if any, is moved into OUTPUT_DIR. Prints one line
// "OUTCOME PAGES SECONDS": OUTCOME is repaired, encrypted or not-repairable, PAGES the page count the
// engine recorded ("-" when it recorded none), SECONDS the time of the repairFile call.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>

#include "repair/pdfrepair.h"
#include "repair/runstate.h"

int main(int argc, char** argv) {
  // A write past the file-size limit fails like a full disk instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const QString input = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  const QString outputDir = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
  if (!QDir().mkpath(outputDir)) {
    std::fprintf(stderr, "cannot create %s\n", argv[2]);
    return 2;
  }
  QTemporaryDir temp;
  if (!temp.isValid()) {
    std::fprintf(stderr, "cannot create a temporary folder\n");
    return 2;
  }
  // The work folder lives under the system temporary folder.
  qputenv("TMPDIR", QFile::encodeName(temp.path()));
  g_workFolder = workFolderPath();
  g_outputFolder = g_workFolder;
  QDir().mkpath(g_workFolder);

  QElapsedTimer timer;
  timer.start();
  {
    PdfRepair engine;
    g_repairEngine = &engine;
    engine.repairFile(input);
    g_repairEngine = nullptr;
  }
  const double seconds = double(timer.nsecsElapsed()) / 1e9;

  const char* outcome = "not-repairable";
  if (g_fileEncrypted) {
    outcome = "encrypted";
  } else if (!g_fileNotRepairable && !g_outputPaths.isEmpty() && QFile::exists(g_workFolder + g_outputPaths.last())) {
    const QString target = outputDir + QLatin1Char('/') + g_outputPaths.last();
    QFile::remove(target);
    // Renamed where both folders share a file system; QFile copies otherwise.
    if (QFile::rename(g_workFolder + g_outputPaths.last(), target)) outcome = "repaired";
  }
  const QByteArray pages = g_pageCounts.isEmpty() ? QByteArray("-") : QByteArray::number(g_pageCounts.last());
  std::printf("%s %s %.3f\n", outcome, pages.constData(), seconds);
  return 0;
}
