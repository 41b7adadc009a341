// Where the load road finds object N when the cross-reference cannot say: a table's offset counts only
// when the header there carries N as a whole number; otherwise the copy standing last in the file
// (outside stream data; an object in an object stream standing where that stream does).
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/filters.h"
#include "pdfdoc/object.h"
#include "pdfdoc/pagetree.h"
#include "tests/pdfdoc/pdfbuilder.h"

namespace pdf {
namespace {

using test::PackXRefRows;
using test::PdfBuilder;
using test::XRefLine;

constexpr const char* kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
constexpr const char* kPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";

std::string Value(TPDFDocument& doc, int32_t number) {
  TPDFIndObj* object = doc.FindObject(number);
  TPDFObject* value = object ? object->Value() : nullptr;
  return value ? value->ToString() : "<none>";
}

std::string Page(const std::string& mark) {
  return "<< /Type /Page /Parent 2 0 R /Mark (" + mark + ") /MediaBox [0 0 612 792] >>";
}

// The page's Mark, as the document reads it.
std::string PageMark(TPDFDocument& doc, int32_t number = 3) {
  TPDFIndObj* object = doc.FindObject(number);
  auto* dict = object ? As<TPDFDictionary>(object->Value()) : nullptr;
  auto* mark = dict ? As<TPDFString>(dict->GetValue("Mark")) : nullptr;
  return mark ? mark->Value() : "<none>";
}

// A classic table over `b`'s objects 0..highest, each line given by `line` (number, its correct line).
std::string Table(const PdfBuilder& b, int32_t highest,
                  const std::function<std::string(int32_t, const std::string&)>& line) {
  std::string table = "xref\n0 " + std::to_string(highest + 1) + "\n" + XRefLine(0, 65535, 'f');
  for (int32_t n = 1; n <= highest; ++n) {
    std::string right = XRefLine(0, 0, 'f');
    try {
      right = XRefLine(b.Offset(n), 0, 'n');
    } catch (const std::out_of_range&) {
    }
    table += line(n, right);
  }
  return table;
}

// ---- A header counts only with its number as a whole token ----

TEST(ObjectLocator, HeaderInsideALongerNumberIsNotTheObject) {
  // Object 5's entry points at "15 0 obj", at the "5" inside it, or a few bytes before it; the
  // document finds object 5's own header.
  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, "<< /Type /Pages /Kids [5 0 R 15 0 R] /Count 2 >>");
  b.Obj(15, "<< /Type /Page /Parent 2 0 R /Mark (fifteen) >>");
  b.Obj(5, "<< /Type /Page /Parent 2 0 R /Mark (five) >>");
  for (int64_t shift : {0, 1, -2}) {
    PdfBuilder file = b;
    const int64_t xref = file.Size();
    file.Raw(Table(b, 15, [&](int32_t n, const std::string& right) {
      if (n == 5) return XRefLine(b.Offset(15) + shift, 0, 'n');
      return n == 1 || n == 2 || n == 15 ? right : XRefLine(0, 0, 'f');
    }));
    file.Trailer("/Size 16 /Root 1 0 R").StartXRef(xref);
    for (int32_t mode : {1, 2}) {
      TPDFDocument doc;
      doc.LoadMode = mode;
      ASSERT_EQ(doc.LoadFromBytes(file.str(), u""), 0) << shift;
      EXPECT_EQ(PageMark(doc, 5), "five") << "shift " << shift << " mode " << mode;
      EXPECT_EQ(PageMark(doc, 15), "fifteen") << "shift " << shift << " mode " << mode;
    }
  }
}

// ---- Headers inside stream data are no objects of the file ----

// Objects 1-3 and 5 (Info), then object 9: a stream holding, uncompressed, a file with its own objects 3
// and 5, the 5 behind a stream of its own. `lengthEntry` is what object 9's dictionary says about its
// length ("too long": a direct Length past the data, as when the attached file lost bytes).
std::string FileWithAnEmbeddedFile(const std::string& lengthEntry, bool withTable) {
  const std::string inner =
      "%PDF-1.4\n3 0 obj\n<< /Type /Page /Mark (inner) >>\nendobj\n6 0 obj\n<< /Length 4 >>\nstream\nBT\nET\n"
      "endstream\nendobj\n5 0 obj\n(inner info)\nendobj\n7 0 obj\n(after)\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, Page("outer")).Obj(5, "(outer info)");
  const std::string length = lengthEntry == "direct"      ? "/Length " + std::to_string(inner.size())
                             : lengthEntry == "too long"  ? "/Length " + std::to_string(inner.size() + 100)
                             : lengthEntry == "reference" ? "/Length 10 0 R"
                                                          : "";
  b.Obj(9, "<< /Type /EmbeddedFile " + length + " >>\nstream\n" + inner + "\nendstream");
  b.Obj(10, std::to_string(inner.size()));
  if (!withTable) {
    b.Trailer("/Size 11 /Root 1 0 R /Info 5 0 R");
    return b.str();
  }
  // Every offset is lost: each object is looked for.
  const int64_t xref = b.Size();
  b.Raw(Table(b, 10, [&](int32_t n, const std::string& right) {
    return n == 4 ? XRefLine(0, 0, 'f') : n == 9 ? right : XRefLine(0, 0, 'n');
  }));
  b.Trailer("/Size 11 /Root 1 0 R /Info 5 0 R").StartXRef(xref);
  return b.str();
}

TEST(ObjectLocator, HeadersInsideStreamDataAreNoObjects) {
  for (const char* length : {"direct", "reference", "none", "too long"}) {
    for (bool withTable : {true, false}) {
      SCOPED_TRACE(std::string(length) + (withTable ? ", zeroed table" : ", rebuilt"));
      TPDFDocument doc;
      ASSERT_EQ(doc.LoadFromBytes(FileWithAnEmbeddedFile(length, withTable), u""), 0);
      EXPECT_EQ(doc.Rebuilt, !withTable);
      EXPECT_EQ(PageMark(doc), "outer");
      // Without a Length that leads to "endstream", the attached file's own streams are paired off:
      // its objects behind them are no objects of the file either.
      EXPECT_EQ(Value(doc, 5), "(outer info)");
      EXPECT_NE(Value(doc, 7), "(after)");
      auto* embedded = As<TPDFStream>(doc.FindObject(9)->Value());
      ASSERT_TRUE(embedded);
      EXPECT_TRUE(embedded->DecodedData().starts_with("%PDF-1.4\n3 0 obj"));
    }
  }
}

// ---- What was verified is not replaced by text that only looks like an object ----

// Catalog 1, pages 2, page 3 ("real"), content stream 4, filler 6 and Info 5, whose parts `parts` may
// change; then a classic table (or none) over them. Text that looks like page 3 stands behind the real one.
struct LookAlike {
  const char* name = "";
  std::string info = "<< /Title (title) >>";
  std::string between;  // bytes written between objects 4 and 5
  std::string content = "BT ET";
  int32_t size = 7;
  bool sparse = false;         // the table lists only the objects in use, in subsections
  bool unreadableEntry = false;  // the filler's entry is overwritten
  bool table = true;
  bool xrefStream = false;  // a cross-reference stream listing objects 1-6 only
};

std::string LookAlikeFile(const LookAlike& c) {
  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, "<< /Type /Page /Parent 2 0 R /Mark (real) /Contents 4 0 R >>");
  b.StreamObj(4, "", c.content);
  b.Raw(c.between);
  b.Obj(5, c.info).Obj(6, "(filler)");
  if (!c.table) {
    b.Trailer("/Size " + std::to_string(c.size) + " /Root 1 0 R /Info 5 0 R");
    return b.str();
  }
  const int64_t xref = b.Size();
  if (c.xrefStream) {
    std::vector<std::array<int64_t, 3>> rows;
    for (int32_t n = 1; n <= 6; ++n) rows.push_back({1, b.Offset(n), 0});
    b.StreamObj(7, "/Type /XRef /Size " + std::to_string(c.size) + " /Index [1 6] /W [1 4 1] /Root 1 0 R /Info 5 0 R",
                PackXRefRows({1, 4, 1}, rows));
    b.StartXRef(xref);
    return b.str();
  }
  if (c.sparse) {
    b.Raw("xref\n0 1\n" + XRefLine(0, 65535, 'f') + "1 6\n");
    for (int32_t n = 1; n <= 6; ++n) b.Raw(XRefLine(b.Offset(n), 0, 'n'));
  } else {
    b.Raw(Table(b, 6, [&](int32_t n, const std::string& right) {
      return n == 6 && c.unreadableEntry ? std::string("00x0\x01\x02zz 0?000 n \n") : right;
    }));
  }
  b.Trailer("/Size " + std::to_string(c.size) + " /Root 1 0 R /Info 5 0 R").StartXRef(xref);
  return b.str();
}

TEST(ObjectLocator, VerifiedObjectsAreNotReplacedByTextThatLooksLikeOne) {
  const std::string fake = "3 0 obj << /Type /Page /Parent 2 0 R /Mark (fake) >>";
  std::vector<LookAlike> cases;
  auto add = [&cases](const char* name) -> LookAlike& {
    cases.emplace_back();
    cases.back().name = name;
    return cases.back();
  };
  add("header in the Info string, Size too large");
  cases.back().info = "<< /Title (title \\(\n" + fake + "\nendobj) (\\\\) >>";
  cases.back().size = 40;
  add("header in comment lines, sparse table");
  cases.back().between = "% " + fake + "\n% endobj\n";
  cases.back().size = 12;
  cases.back().sparse = true;
  add("header in inline image data, one entry unreadable");
  cases.back().content = "q BI /W 1 /H 1 /BPC 8 /CS /G ID \nendstream endobj " + fake + " endobj\nEI Q BT ET";
  cases.back().unreadableEntry = true;
  add("header in stream data, cross-reference stream with a sparse Index");
  cases.back().content = "BT (endstream endobj " + fake + " endobj) Tj ET";
  cases.back().size = 30;
  cases.back().xrefStream = true;
  add("header in stream data, no table");
  cases.back().content = "BT (endstream endobj " + fake + " endobj) Tj ET";
  cases.back().table = false;
  add("header in the Info string, no table");
  cases.back().info = "<< /Title (title (\n" + fake + "\n)) >>";
  cases.back().table = false;
  for (const LookAlike& c : cases) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(LookAlikeFile(c), u""), 0) << c.name;
    EXPECT_EQ(doc.Rebuilt, !c.table) << c.name;
    EXPECT_EQ(doc.PageCount(), 1) << c.name;
    EXPECT_EQ(PageMark(doc), "real") << c.name;
    EXPECT_EQ(Value(doc, 6), "(filler)") << c.name;
    auto* content = As<TPDFStream>(doc.FindObject(4)->Value());
    ASSERT_NE(content, nullptr) << c.name;
    EXPECT_EQ(content->DecodedData(), c.content) << c.name;
  }
}

TEST(ObjectLocator, ObjectCutByAnotherHeaderGivesWayToAWholeCopy) {
  // The table points at the first copy of content stream 4, whose data run into the header of object 5
  // (a block written twice); the whole copy stands after it. Object 5, whole in both places, keeps its
  // first copy.
  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, "<< /Type /Page /Parent 2 0 R /Mark (real) /Contents 4 0 R >>");
  const std::string text = "BT /F1 12 Tf (whole text) Tj ET";
  const int64_t cutAt = b.Size();
  b.Raw("4 0 obj\n<< /Length " + std::to_string(text.size()) + " >>\nstream\nBT /F1 1(x)\nendobj\n");
  b.Obj(5, "(five)");
  b.StreamObj(4, "", text);
  b.Obj(6, "(six)");
  const int64_t xref = b.Size();
  b.Raw(Table(b, 6, [&](int32_t n, const std::string& right) {
    return n == 4 ? XRefLine(cutAt, 0, 'n') : n == 5 ? XRefLine(b.Offset(5), 0, 'n') : right;
  }));
  b.Trailer("/Size 7 /Root 1 0 R").StartXRef(xref);
  const std::string withoutTable = b.str().substr(0, static_cast<size_t>(xref)) + "trailer\n<< /Root 1 0 R >>\n";
  for (const std::string& file : {b.str(), withoutTable}) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file, u""), 0);
    auto* content = As<TPDFStream>(doc.FindObject(4)->Value());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->DecodedData(), text);
    EXPECT_EQ(Value(doc, 5), "(five)");
    EXPECT_EQ(Value(doc, 6), "(six)");
  }
}

TEST(ObjectLocator, CopyOfALostUpdateReplacesTheVerifiedOne) {
  // An update whose section was lost (its "startxref" still names the first table): its page 3 stands
  // past the newest section read and wins; text looking like page 3 inside a string does not.
  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, Page("old"));
  b.XRefTable().Trailer("/Size 4 /Root 1 0 R").StartXRef(b.At("xref"));
  b.Obj(3, Page("new"));
  b.Obj(5, "(3 0 obj " + Page("fake") + ")");
  b.StartXRef(b.At("xref"));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(b.str(), u""), 0);
  EXPECT_FALSE(doc.Rebuilt);
  EXPECT_EQ(PageMark(doc), "new");
}

// ---- A shifted classic section says nothing about its numbers ----

TEST(ObjectLocator, ShiftedClassicSectionsAreLookedUp) {
  // Catalog 1, pages 2 over pages 4 and 5, 3 deleted, Info 6. `damage` shifts the section's lines.
  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>");
  b.Obj(4, Page("four")).Obj(5, Page("five")).Obj(6, "<< /Title (title) >>");
  std::vector<std::string> lines = {XRefLine(0, 65535, 'f'), XRefLine(b.Offset(1), 0, 'n'),
                                    XRefLine(b.Offset(2), 0, 'n'), XRefLine(0, 1, 'f'),
                                    XRefLine(b.Offset(4), 0, 'n'), XRefLine(b.Offset(5), 0, 'n'),
                                    XRefLine(b.Offset(6), 0, 'n')};
  auto join = [](const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& line : v) out += line;
    return out;
  };
  std::vector<std::string> lostAndAdded = lines;
  lostAndAdded.erase(lostAndAdded.begin() + 3);
  lostAndAdded.push_back(XRefLine(0, 0, 'f'));
  struct Case {
    const char* name;
    std::string table;
  };
  const Case cases[] = {
      {"a free line lost, one added at the end", "xref\n0 7\n" + join(lostAndAdded)},
      {"subsection starting at 5 instead of 0", "xref\n5 7\n" + join(lines)},
  };
  for (const Case& c : cases) {
    PdfBuilder file = b;
    const int64_t xref = file.Size();
    file.Raw(c.table).Trailer("/Size 7 /Root 1 0 R /Info 6 0 R").StartXRef(xref);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file.str(), u""), 0) << c.name;
    EXPECT_EQ(doc.PageCount(), 2) << c.name;
    EXPECT_EQ(PageMark(doc, 4), "four") << c.name;
    EXPECT_EQ(PageMark(doc, 5), "five") << c.name;
    TPDFIndObj* infoObject = doc.FindObject(6);
    ASSERT_NE(infoObject, nullptr) << c.name;
    auto* info = As<TPDFDictionary>(infoObject->Value());
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_EQ(info->GetValue("Title")->ToString(), "(title)") << c.name;
  }
  // Numbers the shifted lines made up are no objects.
  PdfBuilder file = b;
  const int64_t xref = file.Size();
  file.Raw(cases[1].table).Trailer("/Size 12 /Root 1 0 R /Info 6 0 R").StartXRef(xref);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(file.str(), u""), 0);
  for (int32_t n = 7; n <= 11; ++n) {
    EXPECT_EQ(doc.FindObject(n), nullptr) << "object " << n;
  }
}

TEST(ObjectLocator, LinesOfAShiftedSectionOnTheirOwnHeadersStayTrusted) {
  // Three revisions of page 3; the newest section points 3 back at the first copy, and a stray second
  // line for 5 shifts the line after it onto 5's header.
  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, Page("first"));
  const int64_t first = b.Offset(3);
  b.XRefTable().Trailer("/Size 4 /Root 1 0 R").StartXRef(b.At("xref"));
  const int64_t firstTable = b.At("xref");
  b.Obj(3, Page("second"));
  const int64_t secondTable = b.Size();
  b.Raw("xref\n0 1\n" + XRefLine(0, 65535, 'f') + "3 1\n" + XRefLine(b.Offset(3), 0, 'n'));
  b.Trailer("/Size 4 /Root 1 0 R /Prev " + std::to_string(firstTable)).StartXRef(secondTable);
  b.Obj(5, "(five)");
  const int64_t newest = b.Size();
  b.Raw("xref\n0 1\n" + XRefLine(0, 65535, 'f') + "3 1\n" + XRefLine(first, 0, 'n') + "5 2\n" +
        XRefLine(b.Offset(5), 0, 'n') + XRefLine(b.Offset(5), 0, 'n'));
  b.Trailer("/Size 7 /Root 1 0 R /Prev " + std::to_string(secondTable)).StartXRef(newest);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(b.str(), u""), 0);
  EXPECT_FALSE(doc.Rebuilt);
  EXPECT_EQ(PageMark(doc), "first");
  EXPECT_EQ(Value(doc, 5), "(five)");
  EXPECT_EQ(doc.FindObject(6), nullptr);
}

// ---- Table entries that cannot be read are unknown, not absent ----

// Catalog, pages root, page 3 and fillers 4..`highest`, each filler "(object n)".
PdfBuilder ManyObjects(int32_t highest) {
  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, Page("page"));
  for (int32_t n = 4; n <= highest; ++n) b.Obj(n, "(object " + std::to_string(n) + ")");
  return b;
}

void ExpectEveryObject(TPDFDocument& doc, int32_t highest, const std::string& name) {
  EXPECT_EQ(doc.PageCount(), 1) << name;
  EXPECT_EQ(PageMark(doc), "page") << name;
  for (int32_t n = 4; n <= highest; ++n) {
    EXPECT_EQ(Value(doc, n), "(object " + std::to_string(n) + ")") << name << ": object " << n;
  }
}

TEST(ObjectLocator, UnreadableClassicEntriesAreLookedFor) {
  constexpr int32_t kHighest = 60;
  const PdfBuilder b = ManyObjects(kHighest);
  struct Case {
    const char* name;
    size_t from;    // bytes of the table (from its first entry) overwritten
    size_t count;
    char fill;      // 0: random bytes
  };
  const Case cases[] = {
      {"a handful of entries overwritten with random bytes", 45, 90, 0},
      {"most of the table overwritten with random bytes", 30, 1000, 0},
      {"a zeroed 512-byte block", 333, 512, '\0'},
      {"a zeroed 512-byte block at the table's start", 0, 512, '\0'},
  };
  std::mt19937 random(26);
  for (const Case& c : cases) {
    PdfBuilder file = b;
    const int64_t xref = file.Size();
    std::string table = Table(b, kHighest, [](int32_t, const std::string& right) { return right; });
    const size_t entries = table.find("0000000000 65535 f");
    for (size_t i = 0; i < c.count && entries + c.from + i < table.size(); ++i) {
      table[entries + c.from + i] = c.fill ? c.fill : static_cast<char>(random() % 256);
    }
    file.Raw(table).Trailer("/Size 61 /Root 1 0 R").StartXRef(xref);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file.str(), u""), 0) << c.name;
    ExpectEveryObject(doc, kHighest, c.name);
  }
}

TEST(ObjectLocator, SoundFreeEntriesStayFreeBesideUnreadableOnes) {
  // Object 4 was deleted: the table lists it free, though its bytes are still in the file. Object 5's
  // entry is unreadable, so the raw bytes are searched; object 4 stays free.
  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, Page("page")).Obj(4, "(deleted)").Obj(5, "(five)");
  const int64_t xref = b.Size();
  b.Raw(Table(b, 5, [](int32_t n, const std::string& right) {
    return n == 4 ? XRefLine(0, 1, 'f') : n == 5 ? std::string("00000\x01\x02zz 0?000 n \n") : right;
  }));
  b.Trailer("/Size 6 /Root 1 0 R").StartXRef(xref);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(b.str(), u""), 0);
  EXPECT_EQ(doc.FindObject(4), nullptr);
  EXPECT_EQ(Value(doc, 5), "(five)");
}

// Catalog 1, pages 2, page 3 inside object stream 6; object 4 a filler; the table a cross-reference
// stream (object 7) whose rows `damage` may change. Page 3 also stands, older, at the top level.
std::string CrossReferenceStreamFile(const std::function<void(std::vector<std::array<int64_t, 3>>&)>& damage,
                                     bool cutData = false) {
  PdfBuilder b("%PDF-1.5\n");
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, Page("old")).Obj(4, "(four)");
  const std::string page = Page("new");
  const std::string header = "3 0 ";
  b.StreamObj(6, "/Type /ObjStm /N 1 /First " + std::to_string(header.size()), header + page);
  const int64_t xrefAt = b.Size();
  std::vector<std::array<int64_t, 3>> rows = {{0, 0, 65535}, {1, b.Offset(1), 0}, {1, b.Offset(2), 0}, {2, 6, 0},
                                              {1, b.Offset(4), 0}, {0, 0, 0}, {1, b.Offset(6), 0}, {1, xrefAt, 0}};
  damage(rows);
  std::string data = PackXRefRows({1, 4, 2}, rows);
  if (cutData) data.resize(data.size() - 4 * 7);
  b.StreamObj(7, "/Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R", data);
  b.StartXRef(xrefAt);
  return b.str();
}

TEST(ObjectLocator, CrossReferenceStreamEntriesThatSayNothingAreLookedFor) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::array<int64_t, 3>>&)> damage;
    bool cut;
  };
  const Case cases[] = {
      {"type 7", [](auto& rows) { rows[3] = {7, 6, 0}; }, false},
      {"type 9 for the pages root", [](auto& rows) { rows[2] = {9, 0, 0}; }, false},
      {"offset past the file", [](auto& rows) { rows[2] = {1, 1 << 30, 0}; }, false},
      {"offset on no header", [](auto& rows) { rows[2] = {1, 3, 0}; }, false},
      {"object stream that is none", [](auto& rows) { rows[3] = {2, 4, 0}; }, false},
      {"index past the object stream's objects", [](auto& rows) { rows[3] = {2, 6, 5}; }, false},
      {"data cut short", [](auto&) {}, true},
  };
  for (const Case& c : cases) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(CrossReferenceStreamFile(c.damage, c.cut), u""), 0) << c.name;
    EXPECT_EQ(doc.PageCount(), 1) << c.name;
    EXPECT_EQ(PageMark(doc), "new") << c.name;
    EXPECT_EQ(Value(doc, 4), "(four)") << c.name;
  }
}

TEST(ObjectLocator, EntryNamingAStreamThatHoldsNoObjectsLeavesThatStreamWhole) {
  // Object 5's row names content stream 4 as its object stream: 5 is looked for in the file, and 4,
  // holding no objects, is saved as the stream it is.
  PdfBuilder b("%PDF-1.5\n");
  b.Obj(1, kCatalog).Obj(2, kPages);
  const std::string page = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Mark (new) >>";
  const std::string header = "3 0 5 " + std::to_string(page.size()) + " ";
  b.StreamObj(4, "", "BT ET");
  b.StreamObj(6, "/Type /ObjStm /N 2 /First " + std::to_string(header.size()), header + page + "(five)");
  const int64_t xrefAt = b.Size();
  const std::vector<std::array<int64_t, 3>> rows = {
      {0, 0, 65535},       {1, b.Offset(1), 0}, {1, b.Offset(2), 0}, {2, 6, 0},
      {1, b.Offset(4), 0}, {2, 4, 1},           {1, b.Offset(6), 0}, {1, xrefAt, 0}};
  b.StreamObj(7, "/Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R", PackXRefRows({1, 4, 2}, rows));
  b.StartXRef(xrefAt);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(b.str(), u""), 0);
  TPDFDocument saved;
  ASSERT_EQ(saved.LoadFromBytes(doc.SaveToString(false), u""), 0);
  EXPECT_EQ(PageMark(saved), "new");
  EXPECT_EQ(Value(saved, 5), "(five)");
  TPDFIndObj* contents = saved.FindObject(4);
  auto* stream = contents ? As<TPDFStream>(contents->Value()) : nullptr;
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->DecodedData(), "BT ET");
}

// ---- The newest version wins ----

TEST(ObjectLocator, CutEndReadsTheNewestSectionStandingInTheFile) {
  PdfBuilder b;
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, Page("old"));
  b.XRefTable().Trailer("/Size 4 /Root 1 0 R").StartXRef(b.At("xref"));
  const int64_t first = b.At("xref");
  b.Obj(3, Page("new"));
  b.Mark("update").Raw("xref\n3 1\n" + XRefLine(b.Offset(3), 0, 'n'));
  b.Trailer("/Size 4 /Root 1 0 R /Prev " + std::to_string(first));
  for (const std::string& end : {std::string(), std::string("startxref\n")}) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.str() + end, u""), 0);
    EXPECT_EQ(PageMark(doc), "new") << "end: " << end;
    EXPECT_FALSE(doc.Rebuilt);
  }
}

// The intact file with page 3 at the top level, then an update holding page 3 in an object stream,
// listed by a cross-reference stream that `damage` spoils.
std::string UpdateWithAnObjectStream(const std::function<void(std::string&)>& damage) {
  PdfBuilder b("%PDF-1.5\n");
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, Page("old"));
  b.XRefTable().Trailer("/Size 4 /Root 1 0 R").StartXRef(b.At("xref"));
  const int64_t first = b.At("xref");
  const std::string header = "3 0 ";
  b.StreamObj(4, "/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode", FlateCompress(header + Page("new")));
  const int64_t xrefAt = b.Size();
  std::string rows = PackXRefRows({1, 4, 1}, {{2, 4, 0}, {1, b.Offset(4), 0}, {1, xrefAt, 0}});
  damage(rows);
  b.StreamObj(5, "/Type /XRef /Size 6 /Index [3 3] /W [1 4 1] /Root 1 0 R /Prev " + std::to_string(first), rows);
  b.StartXRef(xrefAt);
  return b.str();
}

TEST(ObjectLocator, ObjectInAnObjectStreamIsAsNewAsItsStream) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"intact", [](std::string&) {}},
      {"row of page 3 flipped", [](std::string& rows) { rows[0] = '\x5a'; }},
      {"rows cut short", [](std::string& rows) { rows.resize(3); }},
  };
  for (const Case& c : cases) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(UpdateWithAnObjectStream(c.damage), u""), 0) << c.name;
    EXPECT_EQ(PageMark(doc), "new") << c.name;
  }
  // The update's section unreadable: the file is rebuilt, and the copy in the stream still wins.
  std::string file = UpdateWithAnObjectStream([](std::string&) {});
  file.replace(file.rfind("/Type /XRef"), 11, "/Type /XRaf");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(file, u""), 0);
  EXPECT_EQ(PageMark(doc), "new");
}

TEST(ObjectLocator, RebuiltLinearizedFileKeepsTheRootOfItsFirstPageSection) {
  // As a linearized file writes them: the first-page section (stream 9) carries Root, the main one
  // (stream 8), standing last, does not. An update holding page 3 in an object stream then lost its
  // section to junk, so the file is rebuilt.
  PdfBuilder b("%PDF-1.5\n");
  b.StreamObj(9, "/Type /XRef /Size 10 /Index [9 1] /W [1 4 1] /Root 1 0 R",
              PackXRefRows({1, 4, 1}, {{1, 9, 0}}));
  b.Obj(1, kCatalog).Obj(2, kPages).Obj(3, Page("old"));
  const int64_t mainAt = b.Size();
  b.StreamObj(8, "/Type /XRef /Size 9 /W [1 4 1]",
              PackXRefRows({1, 4, 1}, {{0, 0, 255},
                                       {1, b.Offset(1), 0},
                                       {1, b.Offset(2), 0},
                                       {1, b.Offset(3), 0},
                                       {0, 0, 0},
                                       {0, 0, 0},
                                       {0, 0, 0},
                                       {0, 0, 0},
                                       {1, mainAt, 0}}));
  b.StartXRef(mainAt);
  b.StreamObj(4, "/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode", FlateCompress("3 0 " + Page("new")));
  const int64_t lostAt = b.Size();
  b.Raw("#\x95Q~\xb1\xa6 \xe9\xa5Z\xc4\xf4 v=\xc7\n");
  b.StartXRef(lostAt);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(b.str(), u""), 0);
  EXPECT_TRUE(doc.Rebuilt);
  EXPECT_EQ(doc.PageCount(), 1);
  EXPECT_EQ(PageMark(doc), "new");
}

TEST(ObjectLocator, FileAppendedAfterAnotherIsReadWhole) {
  // The first file: a classic table, pages 3 and 4. The second: its own offsets, pages root and page in
  // an object stream, a cross-reference stream; it shares numbers with the first.
  PdfBuilder first;
  first.Obj(1, kCatalog).Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  first.Obj(3, Page("first file")).Obj(4, Page("first file, page 2"));
  first.XRefTable().Trailer("/Size 5 /Root 1 0 R").StartXRef(first.At("xref"));

  PdfBuilder second("%PDF-1.5\n");
  second.Obj(8, "<< /Type /Catalog /Pages 5 0 R >>");
  const std::string header = "5 0 3 45 ";
  const std::string objects = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>    " +
                              std::string("<< /Type /Page /Parent 5 0 R /Mark (second file) >>");
  second.StreamObj(6, "/Type /ObjStm /N 2 /First " + std::to_string(header.size()) + " /Filter /FlateDecode",
                   FlateCompress(header + objects));
  const int64_t xrefAt = second.Size();
  const std::string rows = PackXRefRows(
      {1, 4, 1}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {2, 6, 1}, {0, 0, 0}, {2, 6, 0}, {1, second.Offset(6), 0},
                  {1, xrefAt, 0}, {1, second.Offset(8), 0}});
  second.StreamObj(7, "/Type /XRef /Size 9 /W [1 4 1] /Root 8 0 R", rows);
  second.StartXRef(xrefAt);

  for (const bool damaged : {false, true}) {
    std::string file = first.str() + second.str();
    // Without a readable section the file is rebuilt: later copies, and the later file's trailer, win.
    if (damaged) file.replace(file.rfind("startxref\n") + 10, std::to_string(xrefAt).size(), "9");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file, u""), 0) << damaged;
    EXPECT_EQ(doc.Rebuilt, damaged);
    EXPECT_EQ(doc.PageCount(), 1) << damaged;
    ASSERT_TRUE(doc.PageTree->FindPage(1)) << damaged;
    EXPECT_EQ(PageMark(doc), "second file") << damaged;
  }
}

}  // namespace
}  // namespace pdf
