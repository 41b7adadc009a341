// Raw rebuild writer (placeholder until the writer lands).
#include "repair/pdfrepair.h"

bool PdfRepair::writeRepairedFile(const QString& inputPath) {
  Q_UNUSED(inputPath);
  return false;
}

void PdfRepair::walkPageTree(PackedNumber root) {
  Q_UNUSED(root);
  kidsLevel.clear();
}
