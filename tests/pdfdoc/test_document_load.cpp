// The load road over hand-written files, each showing one kind of damage.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pdfdoc/document.h"
#include "pdfdoc/object.h"
#include "pdfdoc/pagetree.h"
#include "tests/pdfdoc/pdfbuilder.h"

namespace pdf {
namespace {

using test::PdfBuilder;
using test::XRefLine;

constexpr const char* kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
constexpr const char* kPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
constexpr const char* kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";

// Catalog, pages root and one page, with a correct table.
PdfBuilder IntactBuilder(std::string_view header = "%PDF-1.4\n") {
  PdfBuilder b(header);
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, kPage);
  return b;
}

std::string Intact(std::string_view header = "%PDF-1.4\n") {
  PdfBuilder b = IntactBuilder(header);
  b.XRefTable().Trailer("/Size 4 /Root 1 0 R").StartXRef(b.At("xref"));
  return b.str();
}

std::string Value(TPDFDocument& doc, int32_t number) {
  TPDFIndObj* object = doc.FindObject(number);
  TPDFObject* value = object ? object->Value() : nullptr;
  return value ? value->ToString() : "<none>";
}

TEST(DocumentLoad, IntactFile) {
  TPDFDocument doc;
  std::istringstream in(Intact());
  ASSERT_EQ(doc.LoadFromStream(in, u""), 0);
  EXPECT_EQ(doc.HeaderVersion, "1.4");
  EXPECT_FALSE(doc.Rebuilt);
  EXPECT_FALSE(doc.IsBlank);
  EXPECT_FALSE(doc.OpenFailed);
  EXPECT_EQ(doc.ObjectCount(), 4);  // and page 1's new marker content stream
  EXPECT_EQ(doc.FileSize, static_cast<int64_t>(Intact().size()));
  TPDFDictionary* root = doc.PagesRoot();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->TypeName(), "Pages");
  EXPECT_EQ(doc.PageTree->Root, root);
  EXPECT_EQ(doc.PageCount(), 1);
  EXPECT_EQ(Value(doc, 3),
            "<<\n/Type /Page\n/Parent 2 0 R\n/MediaBox [ 0 0 612 792 ]\n/Contents [ 4 0 R ]\n>>\n");
  // Objects stay unparsed until used: only the catalog, the pages root and what was asked for.
  EXPECT_FALSE(doc.FindObject(3)->Damaged);
}

TEST(DocumentLoad, JunkBeforeTheHeader) {
  struct Case {
    size_t junk;
    bool junkDropped;
  };
  // Within the 1024-byte head the header is found, the table (whose offsets miss by the junk) is rebuilt
  // from the raw bytes and the file loads as it is. Beyond it the header is missing, so the junk is dropped
  // and the second attempt finds the table's offsets right.
  for (const Case c : {Case{500, false}, Case{3000, true}}) {
    const std::string file = std::string(c.junk, 'J') + Intact();
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file, u""), 0) << c.junk;
    EXPECT_EQ(doc.FileData.starts_with("%PDF-1.4"), c.junkDropped) << c.junk;
    EXPECT_EQ(doc.Rebuilt, !c.junkDropped) << c.junk;
    EXPECT_EQ(doc.FileSize, static_cast<int64_t>(file.size()));
    EXPECT_EQ(Value(doc, 2), "<<\n/Type /Pages\n/Kids [ 3 0 R ]\n/Count 1\n>>\n");
  }
}

TEST(DocumentLoad, HeaderVersion) {
  struct Case {
    std::string head;
    bool accepted;
    std::string version;
  };
  const Case cases[] = {
      {"%PDF-1.7\n", true, "1.7"},
      {"%PDF-\n", true, ""},  // no digits: an empty version is accepted
      {"%!PS-Adobe-3.0 PDF-1.3\n", true, "1.3"},
      {"%PDF-1.4.1\n", false, ""},
      {"%!PS-Adobe-3.0 EPSF\n", false, ""},
      {"plain text\n", false, ""},
  };
  for (const Case& c : cases) {
    TPDFDocument doc;
    doc.FileData = c.head + "1 0 obj\n<< >>\nendobj\n";
    EXPECT_EQ(doc.ReadHeaderVersion(), c.accepted) << c.head;
    if (c.accepted) {
      EXPECT_EQ(doc.HeaderVersion, c.version) << c.head;
    }
  }
}

TEST(DocumentLoad, NoHeaderFails) {
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromBytes("1 0 obj\n<< >>\nendobj\n", u""), 2);
  EXPECT_TRUE(doc.IsBlank);  // cleared again
  EXPECT_EQ(doc.ObjectCount(), 0);
  EXPECT_EQ(doc.LoadFromBytes("", u""), 2);
}

TEST(DocumentLoad, TableShiftedByOneIsMovedBack) {
  // The table numbers the objects 2, 3, 4 while the file holds 1, 2, 3; Size is one above the count.
  PdfBuilder b = IntactBuilder();
  b.Mark("xref").Raw("xref\n2 3\n");
  for (int n = 1; n <= 3; ++n) b.Raw(XRefLine(b.Offset(n), 0, 'n'));
  b.Trailer("/Size 4 /Root 1 0 R").StartXRef(b.At("xref"));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(b.str(), u""), 0);
  EXPECT_FALSE(doc.Rebuilt);
  EXPECT_EQ(doc.XRef[0].Number, 1);
  for (int n = 1; n <= 3; ++n) EXPECT_FALSE(doc.FindObject(n)->Damaged) << n;
  EXPECT_EQ(doc.FindObject(4)->Offset, 0) << "only page 1's marker content stream, made in memory";
}

// A table of `count` in-use entries, all at offset 0.
std::string ZeroOffsetTable(int count) {
  PdfBuilder b = IntactBuilder();
  for (int n = 4; n <= count; ++n) b.Obj(n, "(filler)");
  b.Mark("xref").Raw("xref\n0 " + std::to_string(count + 1) + "\n" + XRefLine(0, 65535, 'f'));
  for (int n = 1; n <= count; ++n) b.Raw(XRefLine(0, 0, 'n'));
  b.Trailer("/Size " + std::to_string(count + 1) + " /Root 1 0 R").StartXRef(b.At("xref"));
  return b.str();
}

TEST(DocumentLoad, AllZeroOffsetsAreRebuiltFromTheRawBytes) {
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(ZeroOffsetTable(6), u""), 0);
  EXPECT_TRUE(doc.Rebuilt);
  EXPECT_EQ(doc.ObjectCount(), 7);  // with page 1's marker content stream
  EXPECT_EQ(Value(doc, 5), "(filler)");

  // Five zero offsets are not enough to distrust the table: its objects read as damaged nulls and the
  // load fails for lack of a catalog with pages.
  TPDFDocument five;
  EXPECT_EQ(five.LoadFromBytes(ZeroOffsetTable(5), u""), 2);
  EXPECT_FALSE(five.Rebuilt);
}

TEST(DocumentLoad, NoUsableTableIsRebuilt) {
  struct Case {
    const char* name;
    std::string file;
  };
  PdfBuilder noTable = IntactBuilder();
  noTable.Trailer("/Size 4 /Root 1 0 R /Prev 1234");
  PdfBuilder badStartXRef = IntactBuilder();
  badStartXRef.Trailer("/Size 4 /Root 1 0 R /Prev 1234").StartXRef(5);
  const Case cases[] = {{"no table, no startxref", noTable.str()}, {"startxref to nowhere", badStartXRef.str()}};
  for (const Case& c : cases) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(c.file, u""), 0) << c.name;
    EXPECT_TRUE(doc.Rebuilt) << c.name;
    EXPECT_EQ(doc.ObjectCount(), 4) << c.name;  // with page 1's marker stream
    // The raw trailer is taken whole: its Prev stays.
    auto* prev = As<TPDFNumeric>(doc.Trailer->GetValue("Prev"));
    ASSERT_TRUE(prev) << c.name;
    EXPECT_EQ(prev->Value, 1234) << c.name;
  }

  TPDFDocument nothing;
  EXPECT_EQ(nothing.LoadFromBytes("%PDF-1.4\n1 0 obj\n<< >>\nendobj\n", u""), 2) << "no trailer at all";
}

TEST(DocumentLoad, NewestSectionWinsAndItsTrailerIsCleaned) {
  // Original file, then an update that changes object 3 and frees object 4; the old section lists 4.
  PdfBuilder b = IntactBuilder();
  b.Obj(4, "(four)");
  b.XRefTable().Trailer("/Size 5 /Root 1 0 R /Info 4 0 R").StartXRef(b.At("xref"));
  const int64_t firstXRef = b.At("xref");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /Updated true >>");
  b.Mark("xref2").Raw("xref\n3 2\n" + XRefLine(b.Offset(3), 0, 'n') + XRefLine(0, 1, 'f'));
  b.Trailer("/Size 5 /Root 1 0 R /Prev " + std::to_string(firstXRef) +
            " /Type /XRef /W [1 2 1] /Index [0 5] /Length 9 /Filter /FlateDecode /ID [<01> <02>]");
  b.StartXRef(b.At("xref2"));

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(b.str(), u""), 0);
  EXPECT_EQ(Value(doc, 3), "<<\n/Type /Page\n/Parent 2 0 R\n/Updated true\n/Contents [ 5 0 R ]\n>>\n");
  EXPECT_EQ(Value(doc, 4), "(four)") << "a free entry does not hide an older in-use one";
  EXPECT_EQ(doc.ObjectCount(), 5);  // with page 1's marker content stream
  for (const char* gone : {"Prev", "Type", "W", "Index", "Length", "Filter"}) {
    EXPECT_EQ(doc.Trailer->GetValue(gone), nullptr) << gone;
  }
  for (const char* kept : {"Size", "Root", "ID"}) EXPECT_NE(doc.Trailer->GetValue(kept), nullptr) << kept;
  EXPECT_EQ(doc.SectionOffsets.size(), 2u);
  EXPECT_EQ(doc.StartXRef, b.At("xref2"));
}

TEST(DocumentLoad, EqualOffsetsAndSpans) {
  TPDFDocument doc;
  doc.FileData = std::string(100, ' ');
  const auto record = [](int32_t number, int64_t offset) {
    TPDFXRefEntry r;
    r.Number = number;
    r.Offset = offset;
    r.InUse = true;
    return r;
  };
  doc.XRef = {record(9, 40), record(7, 10), record(8, 10), record(6, 10), record(5, 70)};
  doc.SectionOffsets = {60};
  doc.BuildObjectList();
  std::vector<std::pair<int32_t, int64_t>> order;  // number, span
  for (const auto& object : doc.Objects) order.emplace_back(object->Number, object->Span);
  // One pass of neighbour swaps over 7, 8, 6 leaves 7, 6, 8. A span skips one equal neighbour only, so the
  // first of three equal offsets gets 0; the others end at 40. Section offsets end spans too (60), and the
  // last object's span runs to the end of the file.
  const std::vector<std::pair<int32_t, int64_t>> expected = {{7, 0}, {6, 30}, {8, 30}, {9, 20}, {5, 30}};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(doc.FindObject(9)->Offset, 40);
}

TEST(DocumentLoad, MissingPagesFail) {
  for (const char* catalog : {"<< /Type /Catalog >>", "<< /Type /Catalog /Pages 9 0 R >>"}) {
    PdfBuilder b;
    b.Obj(1, catalog).XRefTable().Trailer("/Size 2 /Root 1 0 R").StartXRef(b.At("xref"));
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadFromBytes(b.str(), u""), 2) << catalog;
    EXPECT_TRUE(doc.OpenFailed);
  }
  PdfBuilder noRoot = IntactBuilder();
  noRoot.XRefTable().Trailer("/Size 4").StartXRef(noRoot.At("xref"));
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromBytes(noRoot.str(), u""), 2);
}

TEST(DocumentLoad, EncryptedFileWithoutHandlerIsRefused) {
  PdfBuilder b = IntactBuilder();
  b.Obj(4, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>");
  b.XRefTable().Trailer("/Size 5 /Root 1 0 R /Encrypt 4 0 R /ID [<01> <01>]").StartXRef(b.At("xref"));
  TPDFDocument doc;
  EXPECT_EQ(doc.LoadFromBytes(b.str(), u""), 1);
  EXPECT_TRUE(doc.OpenFailed);
  EXPECT_FALSE(doc.UserAccepted || doc.OwnerAccepted);
}

TEST(DocumentLoad, LinearizationDictionaryIsEmptied) {
  PdfBuilder b("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  b.Obj(7, "<< /Linearized 1 /L 1000 /O 3 /N 1 >>").Obj(1, kCatalog).Obj(2, kPages).Obj(3, kPage);
  b.XRefTable().Trailer("/Size 8 /Root 1 0 R").StartXRef(b.At("xref"));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(b.str(), u""), 0);
  EXPECT_TRUE(doc.Linearized);
  EXPECT_EQ(Value(doc, 7), "<<\n>>\n");

  TPDFDocument plain;
  ASSERT_EQ(plain.LoadFromBytes(Intact(), u""), 0);
  EXPECT_FALSE(plain.Linearized);
}

TEST(DocumentLoad, CrossReferenceStreamAndObjectStream) {
  // Objects 2 and 3 inside object stream 5; the table is a cross-reference stream (object 6).
  const std::string objects = "<< /Type /Pages /Kids [3 0 R] /Count 1 >> " + std::string(kPage);
  const std::string header = "2 0 3 42 ";
  PdfBuilder b("%PDF-1.5\n");
  b.Obj(1, kCatalog);
  b.StreamObj(5, "/Type /ObjStm /N 2 /First " + std::to_string(header.size()), header + objects);
  const int64_t xrefAt = b.Size();
  const std::string rows = test::PackXRefRows(
      {1, 4, 2}, {{0, 0, 65535}, {1, b.Offset(1), 0}, {2, 5, 0}, {2, 5, 1}, {0, 0, 0}, {1, b.Offset(5), 0},
                  {1, xrefAt, 0}});
  b.StreamObj(6, "/Type /XRef /Size 7 /W [1 4 2] /Root 1 0 R", rows);
  b.StartXRef(xrefAt);

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(b.str(), u""), 0);
  EXPECT_EQ(doc.ObjectCount(), 6);  // with page 1's marker content stream, object 7
  EXPECT_TRUE(doc.FindObject(3)->Compressed);
  EXPECT_EQ(doc.PageCount(), 1);
  EXPECT_EQ(Value(doc, 3),
            "<<\n/Type /Page\n/Parent 2 0 R\n/MediaBox [ 0 0 612 792 ]\n/Contents [ 7 0 R ]\n>>\n");
  EXPECT_EQ(doc.Trailer->GetValue("W"), nullptr);
  EXPECT_EQ(doc.HighestNumber, 8);
}

}  // namespace
}  // namespace pdf
