// An object's text is its own: the table's objects keep what they hold when damage wipes the header of the
// object after one (its value is not read on into that object's keys), and when a block of the file written
// twice leaves a look-alike header of a listed object standing later in the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pdfdoc/document.h"
#include "pdfdoc/object.h"
#include "tests/pdfdoc/pdfbuilder.h"

namespace pdf {
namespace {

using test::PdfBuilder;

// One page showing text in fonts 5 and 6 (font 6's dictionary given), with its table and trailer.
PdfBuilder TwoFonts(const std::string& font6 = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman "
                                               "/Encoding /MacRomanEncoding /FirstChar 65 /LastChar 67 "
                                               "/Widths [700 700 700] >>") {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>").Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> "
           "/Contents 4 0 R >>");
  b.StreamObj(4, "", "BT /F1 24 Tf 72 700 Td (ABC) Tj /F2 24 Tf (ABC) Tj ET");
  b.Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 67 /Widths [500 500 500] >>");
  b.Obj(6, font6);
  b.XRefTable().Trailer("/Size 7 /Root 1 0 R").StartXRef(b.At("xref"));
  return b;
}

TPDFDictionary* Dictionary(TPDFDocument& doc, int32_t number) {
  TPDFIndObj* object = doc.FindObject(number);
  return object ? As<TPDFDictionary>(object->Value()) : nullptr;
}

// Bytes that hold no delimiter, as noise from a damaged sector mostly does not.
std::string Noise(size_t n) {
  std::string noise(n, '\0');
  for (size_t i = 0; i < n; ++i) noise[i] = static_cast<char>(0x80 + (i * 37) % 0x7f);
  return noise;
}

// Noise from inside font 5's /Widths through font 6's header and /BaseFont: font 5 ends where the table
// lists font 6 and takes none of 6's keys; font 6 itself is lost with its header.
TEST(LocatorLookalikes, ValueEndsWhereTheTableListsTheNextObjectWhoseHeaderWasWiped) {
  std::string file = TwoFonts().str();
  const size_t from = file.find("500 500]") + 4;
  const size_t to = file.find("/Encoding");
  file.replace(from, to - from, Noise(to - from));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file, u""), 0);
  TPDFDictionary* font = Dictionary(doc, 5);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetValue("Encoding"), nullptr);
  const auto* widths = As<TPDFArray>(font->GetValue("Widths"));
  ASSERT_NE(widths, nullptr);
  for (int32_t i = 0; i < widths->Count(); ++i) EXPECT_EQ(As<TPDFArray>(widths->Items(i)), nullptr) << "item " << i;

  // A table entry pointing into font 5 by mistake names an object whose header stands elsewhere: font 5
  // is read whole.
  const PdfBuilder whole = TwoFonts();
  std::string misplaced = whole.str();
  char listed[11], inside[11];
  std::snprintf(listed, sizeof listed, "%010lld", static_cast<long long>(whole.Offset(6)));
  std::snprintf(inside, sizeof inside, "%010zu", misplaced.find("/Widths [500"));
  misplaced.replace(misplaced.find(listed, misplaced.find("xref\n")), 10, inside);
  TPDFDocument other;
  ASSERT_EQ(other.LoadFromString(misplaced, u""), 0);
  font = Dictionary(other, 5);
  ASSERT_NE(font, nullptr);
  widths = As<TPDFArray>(font->GetValue("Widths"));
  ASSERT_NE(widths, nullptr);
  EXPECT_EQ(widths->Count(), 3);
}

// A block written twice starting one byte into object 16's header: the second copy's "6 0 obj", after the
// "0" the first copy ends with, reads as "06 0 obj", a later copy of font 6. The table lists font 6 on its own header:
// that copy stays font 6.
TEST(LocatorLookalikes, LaterLookAlikeOfAListedObjectDoesNotReplaceIt) {
  PdfBuilder b = TwoFonts("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
  std::string file = b.str();
  // Object 16 after the others, then the table again: a Times-Bold font with widths ending in "0 0".
  const size_t table = file.find("xref\n");
  const std::string sixteen = "16 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Widths [0 0] >>\nendobj\n";
  const std::string body = file.substr(0, table) + sixteen;
  std::string out = body + "xref\n0 17\n0000000000 65535 f \n";
  for (int n = 1; n <= 16; ++n) {
    const size_t at = n <= 6 ? body.find("\n" + std::to_string(n) + " 0 obj") + 1 : (n == 16 ? table : 0);
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 %c \n", at, n <= 6 || n == 16 ? 'n' : 'f');
    out += line;
  }
  out += "trailer\n<< /Size 17 /Root 1 0 R >>\nstartxref\n" + std::to_string(body.size()) + "\n%%EOF\n";
  const size_t at = table + 1;  // one byte into "16 0 obj"
  const size_t block = sixteen.find("[0 0") + 4 - 1;  // the first copy ends after "[0 0"
  const std::string damaged = out.substr(0, at + block) + out.substr(at);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(damaged, u""), 0);
  TPDFDictionary* font = Dictionary(doc, 6);
  ASSERT_NE(font, nullptr);
  const auto* name = As<TPDFName>(font->GetValue("BaseFont"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Name, "Times-Roman");
}

}  // namespace
}  // namespace pdf
