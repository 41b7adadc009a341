// Test helper: a small, well-formed document to hand to outside tools and to read back.
#pragma once

#include <string>

#include "tests/pdfdoc/pdfbuilder.h"

namespace pdf::test {

// A small document with the usual parts: three pages in a two-level tree, shared font and resources,
// content streams, an Info dictionary and text strings.
inline std::string SourceFile() {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /PageMode /UseNone >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 612 792] >>");
  b.Obj(3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>");
  b.Obj(4, "<< /Type /Page /Parent 2 0 R /Contents 9 0 R /Resources 10 0 R /Rotate 90 >>");
  b.Obj(5, "<< /Type /Page /Parent 3 0 R /Contents 7 0 R /Resources 10 0 R >>");
  b.Obj(6, "<< /Type /Page /Parent 3 0 R /Contents [8 0 R 9 0 R] /Resources 10 0 R /CropBox [10 10 600 780] >>");
  b.StreamObj(7, "", "BT /F1 24 Tf 72 700 Td (First page) Tj ET");
  b.StreamObj(8, "", "BT /F1 12 Tf 72 650 Td (Second \\(page\\)) Tj ET");
  b.StreamObj(9, "", "0.5 0.25 -1.5 rg 100 100 200 150 re f");
  b.Obj(10, "<< /Font << /F1 11 0 R >> /ProcSet [/PDF /Text] >>");
  b.Obj(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.Obj(12, "<< /Title (Sample \\351t\\351) /Author <FEFF004A00F6> /CreationDate (D:20240102030405Z) >>");
  b.XRefTable().Trailer("/Size 13 /Root 1 0 R /Info 12 0 R").StartXRef(b.At("xref"));
  return b.str();
}

}  // namespace pdf::test
