// Raw object scan (placeholder).
#include "repair/pdfrepair.h"

PdfRepair::RawOutcome PdfRepair::scanRawFile(const QString& inputPath) {
  Q_UNUSED(inputPath);
  return RawOutcome::NotRepairable;
}
