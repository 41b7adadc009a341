// Object stream expansion (placeholder until the expansion lands).
#include "repair/pdfrepair.h"

bool PdfRepair::expandObjectStreams(QByteArray& pagesRoot) {
  Q_UNUSED(pagesRoot);
  return true;
}
