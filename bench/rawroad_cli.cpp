// Runs the raw road (scan and rebuild) over one file, as a whole process, for timing against other
// tools: rawroad_cli INPUT OUTPUT-FOLDER. Prints the outcome and the written file; exit 0 when written.
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "repair/pdfrepair.h"
#include "repair/runstate.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  // The temporary pages file lives in the work folder.
  QDir().mkpath(workFolderPath());
  g_outputFolder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + QLatin1Char('/');
  PdfRepair engine;
  const PdfRepair::RawOutcome outcome = engine.scanRawFile(QString::fromLocal8Bit(argv[1]));
  const bool written = outcome == PdfRepair::RawOutcome::Written;
  std::printf("%s %s\n", written ? "written" : "not written",
              written ? qPrintable(engine.outputPath) : "");
  return written ? 0 : 1;
}
