// Repair driver (placeholder: the raw road only, until the document layer's re-save road lands).
#include "repair/pdfrepair.h"

void PdfRepair::repairFile(const QString& inputPath) { scanRawFile(inputPath); }
