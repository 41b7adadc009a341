// The load road over hand-written files, each showing one kind of damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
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
constexpr const char* kCatalogPrinted = "<<\n/Type /Catalog\n/Pages 2 0 R\n>>\n";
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

// The object is listed, and its value loads without damage.
bool LoadsWhole(TPDFDocument& doc, int32_t number) {
  TPDFIndObj* object = doc.FindObject(number);
  return object && object->Value() && !object->Damaged;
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
    const char* name;
    std::string file;
    bool junkDropped;
  };
  // Offsets written from the header miss by the junk's length, whether the table is still found (a few
  // bytes) or not, and whether the header lies in the 1024-byte head or beyond: the junk is dropped and
  // the second attempt reads the table. Offsets that count the junk fit as they are.
  const Case cases[] = {
      {"5 bytes", std::string(5, 'J') + Intact(), true},
      {"500 bytes", std::string(500, 'J') + Intact(), true},
      {"3000 bytes", std::string(3000, 'J') + Intact(), true},
      {"500 bytes counted by the table", Intact(std::string(500, 'J') + "%PDF-1.4\n"), false},
  };
  for (const Case& c : cases) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(c.file, u""), 0) << c.name;
    EXPECT_EQ(doc.FileData.starts_with("%PDF-1.4"), c.junkDropped) << c.name;
    EXPECT_FALSE(doc.Rebuilt) << c.name;
    EXPECT_EQ(doc.FileSize, static_cast<int64_t>(c.file.size()));
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(LoadsWhole(doc, n)) << c.name << " object " << n;
    EXPECT_EQ(Value(doc, 2), "<<\n/Type /Pages\n/Kids [ 3 0 R ]\n/Count 1\n>>\n") << c.name;
  }
}

// A hybrid file: a classic table whose "XRefStm" stream (object 8) lists objects 6 and 7 inside object
// stream 5, then an update that rewrites the Info dictionary (object 4).
std::string HybridWithUpdate() {
  PdfBuilder b("%PDF-1.5\n");
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, kPage).Obj(4, "<< /Title (Old) >>");
  const std::string header = "6 0 7 6 ";
  b.StreamObj(5, "/Type /ObjStm /N 2 /First " + std::to_string(header.size()), header + "(six) (seven)");
  const int64_t streamAt = b.Size();
  const std::string rows =
      test::PackXRefRows({1, 4, 2}, {{1, b.Offset(5), 0}, {2, 5, 0}, {2, 5, 1}, {1, streamAt, 0}});
  b.StreamObj(8, "/Type /XRef /Size 9 /Index [5 4] /W [1 4 2]", rows);
  b.XRefTable().Trailer("/Size 9 /Root 1 0 R /Info 4 0 R /XRefStm " + std::to_string(streamAt));
  const int64_t table = b.At("xref");
  b.StartXRef(table);
  b.Obj(4, "<< /Title (New) >>");
  b.Mark("update").Raw("xref\n4 1\n" + XRefLine(b.Offset(4), 0, 'n'));
  b.Trailer("/Size 9 /Root 1 0 R /Info 4 0 R /Prev " + std::to_string(table)).StartXRef(b.At("update"));
  return b.str();
}

TEST(DocumentLoad, JunkBeforeAHybridFileWithAnUpdate) {
  for (size_t junk : {0, 499, 1099}) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(std::string(junk, 'J') + HybridWithUpdate(), u""), 0) << junk;
    EXPECT_FALSE(doc.Rebuilt) << junk;
    EXPECT_EQ(Value(doc, 6), "(six)") << junk;
    EXPECT_EQ(Value(doc, 7), "(seven)") << junk;
    EXPECT_EQ(Value(doc, 4), "<<\n/Title (New)\n>>\n") << junk;
    EXPECT_EQ(doc.GetInfo("Title"), u"New") << junk;
    for (int n : {1, 2, 3, 5, 8}) EXPECT_TRUE(LoadsWhole(doc, n)) << junk << " object " << n;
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

  // Five zero offsets are not enough to distrust the table: it stands, and each object is found by
  // its header elsewhere in the file.
  TPDFDocument five;
  EXPECT_EQ(five.LoadFromBytes(ZeroOffsetTable(5), u""), 0);
  EXPECT_FALSE(five.Rebuilt);
  EXPECT_EQ(Value(five, 5), "(filler)");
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

// Text that looks like headers and keywords inside strings, comments and stream data stays in its
// object, wherever in a block of bytes the carver passes at once the keywords fall.
TEST(DocumentLoad, RebuildCarvesObjectsAtEveryAlignment) {
  for (int shift = 0; shift < 34; ++shift) {
    PdfBuilder b = IntactBuilder();
    b.Obj(4, "<< /K" + std::string(static_cast<size_t>(shift), ' ') +
                 "(a (9 0 obj) endobj \\) stream) % 8 0 obj endobj\n/L 1 >>");
    b.StreamObj(5, "/Pad" + std::string(static_cast<size_t>(shift % 17), ' ') + "1",
                "endobj ( % stream");
    b.Obj(6, "(x)");
    b.Trailer("/Size 7 /Root 1 0 R");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.str(), u""), 0) << shift;
    EXPECT_TRUE(doc.Rebuilt) << shift;
    EXPECT_TRUE(LoadsWhole(doc, 4)) << shift;
    EXPECT_NE(Value(doc, 4).find("/L 1"), std::string::npos) << shift;
    EXPECT_TRUE(LoadsWhole(doc, 5)) << shift;
    EXPECT_EQ(Value(doc, 6), "(x)") << shift;
    for (const int32_t inside : {8, 9}) EXPECT_EQ(doc.FindObject(inside), nullptr) << shift << " " << inside;
  }
}

// Classic sections whose newest trailer lacks Root and Info: they come from the file's older trailers.
TEST(DocumentLoad, KeysTheNewestTrailerLacksComeFromOlderOnes) {
  constexpr const char* kInfo = "<< /Title (Kept title) >>";
  // As a linearized file lays them out: a first-page section carrying Root and Info comes first, the
  // main section standing last names neither, and startxref leads to the first one (blanked here).
  auto linearized = [&](bool blankFirstTable) {
    PdfBuilder b("%PDF-1.4\n");
    const std::string firstTable = "xref\n0 1\n" + XRefLine(0, 65535, 'f');
    b.Mark("first").Raw(blankFirstTable ? std::string(firstTable.size(), ' ') : firstTable);
    b.Trailer("/Size 6 /Root 1 0 R /Info 5 0 R");
    b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, kPage).Obj(5, kInfo);
    b.XRefTable().Trailer("/Size 6");
    b.StartXRef(b.At("first"));
    return b.str();
  };
  // An update whose trailer was damaged: its Root and Info keys no longer read as such.
  PdfBuilder u = IntactBuilder();
  u.Obj(5, kInfo).XRefTable().Trailer("/Size 6 /Root 1 0 R /Info 5 0 R").StartXRef(u.At("xref"));
  const int64_t firstXRef = u.At("xref");
  u.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Mark (new) >>");
  const int64_t updateXRef = u.Size();
  u.Raw("xref\n0 1\n" + XRefLine(0, 65535, 'f') + "3 1\n" + XRefLine(u.Offset(3), 0, 'n'));
  u.Trailer("/Size 6 /Ro\x01t 1 0 R /In#fo 5 0 R /Prev " + std::to_string(firstXRef)).StartXRef(updateXRef);
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"linearized, first-page table blanked", linearized(true)},
      {"update with a damaged trailer", u.str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    if (doc.LoadFromBytes(c.file, u"") != 0) {
      ADD_FAILURE() << "not loaded";
      continue;
    }
    EXPECT_EQ(doc.PageCount(), 1);
    EXPECT_EQ(doc.GetInfo("Title"), u"Kept title");
  }
  TPDFDocument updated;
  ASSERT_EQ(updated.LoadFromBytes(u.str(), u""), 0);
  EXPECT_NE(Value(updated, 3).find("(new)"), std::string::npos);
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

// The intact file, then `updates` incremental sections: update i rewrites object 4 as (v i), and object 3
// when i is even.
std::string UpdatedManyTimes(int updates) {
  PdfBuilder b = IntactBuilder();
  b.Obj(4, "(v 0)").XRefTable().Trailer("/Size 5 /Root 1 0 R").StartXRef(b.At("xref"));
  int64_t prev = b.At("xref");
  for (int i = 1; i <= updates; ++i) {
    const bool page = i % 2 == 0;
    if (page) b.Obj(3, "<< /Type /Page /Parent 2 0 R /Update " + std::to_string(i) + " >>");
    b.Obj(4, "(v " + std::to_string(i) + ")");
    b.Mark("update").Raw("xref\n");
    if (page) b.Raw("3 2\n" + XRefLine(b.Offset(3), 0, 'n')); else b.Raw("4 1\n");
    b.Raw(XRefLine(b.Offset(4), 0, 'n'));
    b.Trailer("/Size 5 /Root 1 0 R /Prev " + std::to_string(prev)).StartXRef(b.At("update"));
    prev = b.At("update");
  }
  return b.str();
}

TEST(DocumentLoad, LongChainsOfUpdatesGiveTheNewestCopies) {
  for (int updates : {512, 513, 2000}) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(UpdatedManyTimes(updates), u""), 0) << updates;
    EXPECT_FALSE(doc.Rebuilt) << updates;
    EXPECT_EQ(doc.SectionOffsets.size(), static_cast<size_t>(updates) + 1) << updates;
    EXPECT_EQ(Value(doc, 4), "(v " + std::to_string(updates) + ")") << updates;
  }
}

TEST(DocumentLoad, RebuiltUpdatedFileGivesTheCopiesStandingLast) {
  // Without the cross-reference every copy is found; incremental updates are appended, so the last wins.
  std::string file = UpdatedManyTimes(7);
  for (size_t at = file.find("xref"); at != std::string::npos; at = file.find("xref", at)) file.replace(at, 4, "XREF");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(file, u""), 0);
  EXPECT_TRUE(doc.Rebuilt);
  EXPECT_EQ(doc.ObjectCount(), 3 + 8 + 3 + 1);  // every copy of 3 and 4 is kept; page 1's marker stream
  EXPECT_EQ(Value(doc, 4), "(v 7)");
  EXPECT_EQ(Value(doc, 3), "<<\n/Type /Page\n/Parent 2 0 R\n/Update 6\n/Contents [ 5 0 R ]\n>>\n");
  EXPECT_EQ(Value(doc, 1), kCatalogPrinted);

  // A new object comes after every copy and is found as well.
  TPDFIndObj* added = doc.AddIndirectObject(doc.Structure->NewNumber(1), true);
  EXPECT_EQ(doc.FindObject(added->Number), added);
  EXPECT_EQ(Value(doc, 4), "(v 7)");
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

// Lists long enough to be sorted in passes over packed keys, and one whose section offset lies far
// outside the file (too large to pack): objects come in offset order, spans end at the next offset.
TEST(DocumentLoad, LongObjectListsComeInFileOrder) {
  constexpr int32_t kCount = 3000;
  for (const int64_t section : {int64_t{-1}, int64_t{1} << 60}) {
    TPDFDocument doc;
    doc.FileData = std::string(kCount * 10 + 10, ' ');
    // Number n stands at (n * 7919 mod kCount) * 10: every offset once, in no order.
    for (int32_t n = 0; n < kCount; ++n) {
      TPDFXRefEntry r;
      r.Number = n + 1;
      r.Offset = (int64_t{n} * 7919 % kCount) * 10 + 5;
      r.InUse = true;
      doc.XRef.push_back(r);
    }
    if (section > 0) doc.SectionOffsets = {section};
    doc.BuildObjectList();
    ASSERT_EQ(doc.Objects.size(), static_cast<size_t>(kCount)) << section;
    for (size_t i = 0; i < doc.Objects.size(); ++i) {
      const TPDFIndObj& object = *doc.Objects[i];
      EXPECT_EQ(object.Offset, static_cast<int64_t>(i) * 10 + 5) << section;
      // The last one runs to the section offset, or to the end of the file.
      const int64_t end = i + 1 < doc.Objects.size() ? object.Offset + 10 : section > 0 ? section : kCount * 10 + 10;
      EXPECT_EQ(object.Span, end - object.Offset) << section;
      EXPECT_EQ(doc.FindObject(object.Number), &object) << section;
    }
  }
}

// The numbers a table lists: bits for the numbers a file may use, a hash set for the others. Counts
// over ranges that start and end inside words, on word boundaries and past either end.
TEST(DocumentLoad, NumberSetAgreesWithAPlainSet) {
  detail::TNumberSet set;
  std::set<int32_t> plain;
  for (const int32_t n : {5, 63, 64, 65, 127, 128, 0, -1, -70000, 8'388'607, 8'388'608, INT32_MAX, INT32_MIN,
                          1'000'000, 5, 64, -1}) {
    EXPECT_EQ(set.Insert(n), plain.insert(n).second) << n;
  }
  EXPECT_EQ(set.Size(), plain.size());
  for (const int32_t n : {4, 5, 6, 62, 63, 64, 66, 129, -2, -1, 8'388'606, 8'388'607, 8'388'608, 8'388'609, INT32_MAX})
    EXPECT_EQ(set.Contains(n), plain.contains(n)) << n;
  const std::pair<int64_t, int64_t> ranges[] = {
      {1, 8'388'608}, {0, 64}, {5, 64}, {6, 65}, {63, 129}, {64, 128}, {-100000, 0}, {1, 1}, {100, 50},
      {0, int64_t{INT32_MAX} + 1}, {INT32_MIN, int64_t{INT32_MAX} + 1}};
  for (const auto& [from, to] : ranges) {
    const auto expected = std::count_if(plain.begin(), plain.end(), [&](int32_t n) { return n >= from && n < to; });
    EXPECT_EQ(set.CountBetween(from, to), static_cast<size_t>(expected)) << from << ".." << to;
  }
  set.Clear();
  EXPECT_EQ(set.Size(), 0u);
  EXPECT_FALSE(set.Contains(5));
  EXPECT_FALSE(set.Contains(-1));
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

  // A catalog that holds the key is no parameter dictionary: emptying it would lose every page.
  for (const char* catalogText : {"<< /Type /Catalog /Pages 2 0 R /Linearized /Outlines >>",
                                  "<< /Pages 2 0 R /Linearized 1 >>", "<< /Pages 2 0 R /Linearized /Outlines >>"}) {
    SCOPED_TRACE(catalogText);
    PdfBuilder c;
    c.Obj(1, catalogText).Obj(2, kPages).Obj(3, kPage);
    c.XRefTable().Trailer("/Size 4 /Root 1 0 R").StartXRef(c.At("xref"));
    TPDFDocument catalog;
    ASSERT_EQ(catalog.LoadFromBytes(c.str(), u""), 0);
    EXPECT_FALSE(catalog.Linearized);
    EXPECT_EQ(catalog.PageCount(), 1);
    TPDFDocument again;
    ASSERT_EQ(again.LoadFromBytes(catalog.SaveToString(false), u""), 0);
    EXPECT_EQ(again.PageCount(), 1);
  }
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
