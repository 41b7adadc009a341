// Finding objects by number, adding new ones, and the catalog, pages root and Info repairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/object.h"
#include "tests/pdfdoc/pdfbuilder.h"

namespace pdf {
namespace {

using test::PdfBuilder;

// Objects with the given numbers, in this list order, each holding its position as a number.
void FillObjects(TPDFDocument& doc, std::initializer_list<int32_t> numbers) {
  for (int32_t number : numbers) {
    auto object = std::make_unique<TPDFIndObj>(&doc);
    object->Number = number;
    object->Loaded = true;
    object->LoadedValue = doc.Structure->NewNumber(static_cast<double>(doc.Objects.size()));
    doc.Objects.push_back(std::move(object));
  }
  doc.RebuildNumberIndex();
}

TEST(NumberIndex, FindsEveryNumberAndNothingElse) {
  TPDFDocument doc;
  FillObjects(doc, {40, 3, 17, 8, 1, 99, 23});
  EXPECT_TRUE(std::is_sorted(doc.IndexNumbers.begin(), doc.IndexNumbers.end()));
  for (const auto& object : doc.Objects) EXPECT_EQ(doc.FindObject(object->Number), object.get());
  for (int32_t missing : {0, 2, 41, 100, -1}) EXPECT_EQ(doc.FindObject(missing), nullptr) << missing;
}

TEST(NumberIndex, RepeatedNumbersFollowTheShellSortOrder) {
  // Sorting 5 9 3 5 1 with gaps 2 and 1 moves the second 5 in front of the first; a stable sort would not.
  TPDFDocument doc;
  FillObjects(doc, {5, 9, 3, 5, 1});
  EXPECT_EQ(doc.FindObject(5), doc.Objects[3].get());
  EXPECT_EQ(doc.IndexNumbers, (std::vector<int32_t>{1, 3, 5, 5, 9}));
  EXPECT_EQ(doc.IndexPositions, (std::vector<int32_t>{4, 2, 3, 0, 1}));
}

// Long lists are sorted in passes over packed keys: every number is found, and of repeated numbers in a
// rebuilt file the copy standing last; numbers may be negative.
TEST(NumberIndex, LongListsFindEveryNumber) {
  constexpr int32_t kCount = 5000;
  for (const bool rebuilt : {false, true}) {
    TPDFDocument doc;
    doc.Rebuilt = rebuilt;
    for (int32_t i = 0; i < kCount; ++i) {
      auto object = std::make_unique<TPDFIndObj>(&doc);
      // Distinct numbers from -100 on in no order; a rebuilt file repeats each number up to three times.
      object->Number = rebuilt ? (i * 7919 % kCount) / 3 - 100 : (i * 7919 % kCount) - 100;
      doc.Objects.push_back(std::move(object));
    }
    doc.RebuildNumberIndex();
    EXPECT_TRUE(std::is_sorted(doc.IndexNumbers.begin(), doc.IndexNumbers.end()));
    std::map<int32_t, TPDFIndObj*> last;
    for (const auto& object : doc.Objects) last[object->Number] = object.get();
    for (const auto& [number, object] : last) EXPECT_EQ(doc.FindObject(number), object) << number << rebuilt;
    EXPECT_EQ(doc.FindObject(kCount), nullptr);
  }
}

TEST(NumberIndex, DeleteObject) {
  TPDFDocument doc;
  doc.DeleteObject(1, 0);  // empty list: nothing happens
  FillObjects(doc, {4, 6, 4});
  doc.Objects[2]->Generation = 1;
  doc.DeleteObject(4, 1);
  EXPECT_EQ(doc.ObjectCount(), 2);
  EXPECT_EQ(doc.FindObject(4), doc.Objects[0].get());
  doc.DeleteObject(6, 3);  // generation differs: kept
  EXPECT_EQ(doc.ObjectCount(), 2);
}

TEST(AddIndirectObject, TakesTheNextNumberAndRaisesSize) {
  TPDFDocument doc;
  FillObjects(doc, {41, 7});
  doc.Trailer->SetValue("Size", doc.Structure->NewNumber(42));
  TPDFDictionary* value = doc.Structure->NewDictionary();
  TPDFIndObj* added = doc.AddIndirectObject(value, true);
  EXPECT_EQ(added->Number, 42);
  EXPECT_EQ(added->Generation, 0);
  EXPECT_TRUE(added->Loaded && added->Modified);
  EXPECT_EQ(added->Value(), value);
  EXPECT_EQ(value->ObjectNumber, 42);
  EXPECT_EQ(doc.FindObject(42), added);
  EXPECT_EQ(doc.HighestNumber, 43);
  EXPECT_EQ(doc.Trailer->GetValue("Size")->ToString(), "43");

  // Through the structure's callback, and with a Size that is no number.
  TPDFDocument empty;
  empty.Trailer->SetValue("Size", empty.Structure->NewName("x"));
  int32_t number = 0;
  int32_t generation = -1;
  empty.Structure->OnRegisterObject(empty.Structure->NewNull(), number, generation);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(generation, 0);
  EXPECT_EQ(empty.Trailer->GetValue("Size")->ToString(), "2");
}

// An added object's place in the index is the one a full rebuild gives, whatever the numbers before it:
// in order, out of order, repeated by a table (Shell sort order) or repeated in a rebuilt file.
TEST(AddIndirectObject, IndexMatchesAFullRebuild) {
  struct Case {
    const char* name;
    std::initializer_list<int32_t> numbers;
    bool rebuilt;
  };
  const Case cases[] = {
      {"in order", {1, 2, 3, 7}, false},
      {"out of order", {40, 3, 17, 8, 1}, false},
      {"repeated by a table", {5, 9, 3, 5, 1}, false},
      {"repeated by a table, many", {6, 2, 6, 4, 6, 2, 9, 1, 6, 3, 2}, false},
      {"repeated in a rebuilt file", {5, 9, 3, 5, 1, 9}, true},
  };
  for (const Case& c : cases) {
    TPDFDocument doc;
    doc.Rebuilt = c.rebuilt;
    FillObjects(doc, c.numbers);
    for (int added = 0; added < 3; ++added) {
      doc.AddIndirectObject(doc.Structure->NewNull(), true);
      const std::vector<int32_t> numbers = doc.IndexNumbers;
      const std::vector<int32_t> positions = doc.IndexPositions;
      doc.RebuildNumberIndex();
      EXPECT_EQ(numbers, doc.IndexNumbers) << c.name << ", object " << added;
      EXPECT_EQ(positions, doc.IndexPositions) << c.name << ", object " << added;
    }
  }
}

// New objects (here page 1's marker content stream, made when loading selects page 1) take numbers above
// every number the file's table lists, free entries included, and above every header its raw bytes hold
// once they have been scanned; references of the file to those numbers keep leading where they did.
TEST(AddIndirectObject, NumbersAboveEveryNumberOfTheFile) {
  auto base = [] {
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    b.StreamObj(4, "", "BT ET");
    return b;
  };
  struct Case {
    const char* name;
    std::string file;
    int32_t marker;  // number of the new marker stream
  };
  std::vector<Case> cases;
  {
    // Nothing beyond the objects: the next number, as always.
    PdfBuilder b = base();
    b.XRefTable().Trailer("/Size 5 /Root 1 0 R").StartXRef(b.At("xref"));
    cases.push_back({"intact", b.str(), 5});
  }
  {
    // Object 9 is in the file, but a damaged table lists it as free.
    PdfBuilder b = base();
    b.Obj(9, "<< /Type /Outlines /Count 0 >>");
    b.XRefTable();
    std::string file = b.str();
    const std::string entry = test::XRefLine(b.Offset(9), 0, 'n');
    file.replace(file.rfind(entry), entry.size(), test::XRefLine(b.Offset(9), 0, 'f'));
    PdfBuilder tail(file);
    tail.Trailer("/Size 10 /Root 1 0 R").StartXRef(b.At("xref"));
    cases.push_back({"free entry", tail.str(), 10});
  }
  {
    // The table ends before object 12; the content stream's entry points into nothing, so the raw bytes
    // are scanned for its header and hold 12 as well.
    PdfBuilder b = base();
    b.Obj(12, "<< /Type /Outlines /Count 0 >>");
    b.Mark("xref").Raw("xref\n0 5\n").Raw(test::XRefLine(0, 65535, 'f'));
    for (int32_t n = 1; n <= 3; ++n) b.Raw(test::XRefLine(b.Offset(n), 0, 'n'));
    b.Raw(test::XRefLine(b.Offset(4) + 30, 0, 'n'));
    b.Trailer("/Size 5 /Root 1 0 R").StartXRef(b.At("xref"));
    cases.push_back({"raw header", b.str(), 13});
  }
  {
    // The table stops before object 9 while Size says there are ten numbers: the raw bytes are scanned.
    PdfBuilder b = base();
    b.Obj(9, "<< /Type /Outlines /Count 0 >>");
    b.Mark("xref").Raw("xref\n0 5\n").Raw(test::XRefLine(0, 65535, 'f'));
    for (int32_t n = 1; n <= 4; ++n) b.Raw(test::XRefLine(b.Offset(n), 0, 'n'));
    b.Trailer("/Size 10 /Root 1 0 R").StartXRef(b.At("xref"));
    cases.push_back({"table shorter than Size", b.str(), 10});
  }
  for (const Case& c : cases) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(c.file, u""), 0) << c.name;
    const auto* contents = As<TPDFArray>(As<TPDFDictionary>(doc.FindObject(3)->Value())->GetValue("Contents"));
    ASSERT_TRUE(contents && contents->Count() == 2) << c.name;
    EXPECT_EQ(As<TPDFIndRef>(contents->Items(1))->Number, c.marker) << c.name;
    EXPECT_EQ(doc.Trailer->GetValue("Size")->ToString(), std::to_string(c.marker + 1)) << c.name;
    EXPECT_TRUE(As<TPDFStream>(doc.FindObject(4)->Value())) << c.name;
  }
}

TEST(ResolveReference, LoadsOnFirstUseAndGivesNothingForMissingObjects) {
  PdfBuilder b;
  b.Obj(1, "<< /Other 2 0 R /Missing 9 0 R >>").Obj(2, "(two)");
  b.XRefTable().Trailer("/Size 3").StartXRef(b.At("xref"));
  TPDFDocument doc;
  doc.FileData = b.str();
  ASSERT_TRUE(doc.LoadCrossReference());
  auto* one = As<TPDFDictionary>(doc.ResolveReference(1, 0));
  ASSERT_TRUE(one);
  EXPECT_FALSE(doc.FindObject(2)->Loaded);
  EXPECT_EQ(one->GetValue("Other", true)->ToString(), "(two)");
  EXPECT_TRUE(doc.FindObject(2)->Loaded);
  EXPECT_EQ(one->GetValue("Missing", true), nullptr);
}

// A loaded document over `objects` (1 is the catalog) whose trailer holds `trailer`.
void Load(TPDFDocument& doc, std::initializer_list<std::pair<int32_t, std::string>> objects,
          const std::string& trailer) {
  PdfBuilder b;
  int32_t highest = 0;
  for (const auto& [number, body] : objects) {
    b.Obj(number, body);
    highest = std::max(highest, number);
  }
  b.XRefTable().Trailer("/Size " + std::to_string(highest + 1) + " " + trailer).StartXRef(b.At("xref"));
  doc.FileData = b.str();
  ASSERT_TRUE(doc.LoadCrossReference());
}

TEST(Catalog, MissingRootGetsANewCatalog) {
  TPDFDocument doc;
  Load(doc, {{1, "<< /Type /Catalog >>"}, {2, "(not a dictionary)"}}, "/Root 2 0 R");
  TPDFDictionary* catalog = doc.Catalog();
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->Count(), 0);
  EXPECT_EQ(doc.Trailer->GetValue("Root")->ToString(), "3 0 R");
  EXPECT_EQ(doc.Catalog(), catalog);  // made once
  EXPECT_EQ(doc.PagesRoot(), nullptr);
}

TEST(PagesRoot, WrongTypeUsesTheLastPagesNode) {
  struct Case {
    const char* name;
    std::string pages;
    int32_t expected;  // object number of the root found, 0 for none
  };
  const Case cases[] = {
      {"right type", "<< /Type /Pages /Count 0 >>", 2},
      {"no type", "<< /Count 0 >>", 2},
      {"wrong type", "<< /Type /Page >>", 5},
      {"not a dictionary", "[ ]", 0},
  };
  for (const Case& c : cases) {
    TPDFDocument doc;
    Load(doc,
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, c.pages},
          {4, "<< /Type /Pages /Count 1 >>"},
          {5, "<< /Type /Pages /Count 2 >>"},
          {6, "<< /Type /Page >>"}},
         "/Root 1 0 R");
    TPDFDictionary* root = doc.PagesRoot();
    EXPECT_EQ(root ? root->ObjectNumber : 0, c.expected) << c.name;
  }
}

TEST(Info, EntriesFromStringsAndStreams) {
  TPDFDocument doc;
  Load(doc,
       {{1, "<< /Type /Catalog >>"},
        {2, "<< /Title 3 0 R /Author (J\\351r\\364me) /Subject <FEFF00410042> /Count 4 >>"},
        {3, "<< /Length 5 >>\nstream\nHello\nendstream"}},
       "/Root 1 0 R /Info 2 0 R");
  EXPECT_EQ(doc.GetInfoRaw("Title"), "Hello");
  EXPECT_EQ(doc.GetInfo("Author"), u"J\u00e9r\u00f4me");
  EXPECT_EQ(doc.GetInfo("Subject"), u"AB");
  EXPECT_EQ(doc.GetInfoRaw("Count"), "");
  EXPECT_EQ(doc.GetInfoRaw("Missing"), "");

  TPDFDocument noInfo;
  Load(noInfo, {{1, "<< /Type /Catalog >>"}}, "/Root 1 0 R");
  EXPECT_EQ(noInfo.GetInfo("Title"), u"");
  EXPECT_EQ(noInfo.Trailer->GetValue("Info")->ToString(), "2 0 R") << "a missing Info is made";
}

TEST(BackingStore, RecordsAreFoundByKey) {
  const auto path = std::filesystem::temp_directory_path() / "pdfdoc_backing_test.bin";
  {
    TPDFDocument doc;
    EXPECT_EQ(doc.ReadBacking(1), "") << "no backing file";
    doc.BackingFileName = path.u16string();
    doc.BackingStream = std::make_unique<std::fstream>(path, std::ios::in | std::ios::out | std::ios::binary |
                                                                  std::ios::trunc);
    doc.WriteBacking(7, "seven");
    doc.WriteBacking(8, "");  // nothing written for empty bytes
    doc.WriteBacking(9, std::string(2000, 'n'));
    EXPECT_EQ(doc.ReadBacking(9), std::string(2000, 'n'));
    EXPECT_EQ(doc.ReadBacking(7), "seven");  // found again from the start
    EXPECT_EQ(doc.ReadBacking(8), "");

    // An unloaded object with a long text goes to the backing store and comes back from it.
    auto object = std::make_unique<TPDFIndObj>(&doc);
    object->Number = 12;
    object->Loaded = true;
    object->LoadedValue = doc.Structure->NewString(std::string(1500, 'z'), false);
    object->Unload();
    EXPECT_TRUE(object->InBacking);
    EXPECT_TRUE(object->CachedText.empty());
    EXPECT_EQ(As<TPDFString>(object->Value())->Value(), std::string(1500, 'z'));
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << "the document deletes its backing file";
}

TEST(Document, SetVersionAndClear) {
  TPDFDocument doc;
  EXPECT_TRUE(doc.IsBlank);
  EXPECT_EQ(doc.LoadMode, 2);
  EXPECT_EQ(doc.PageCount(), 0);
  doc.SetVersion("1.7");
  EXPECT_EQ(doc.HeaderVersion, "1.7");
  EXPECT_TRUE(doc.VersionChanged);
  FillObjects(doc, {1, 2});
  doc.Clear();
  EXPECT_EQ(doc.ObjectCount(), 0);
  EXPECT_EQ(doc.FindObject(1), nullptr);
  EXPECT_EQ(doc.Trailer->Count(), 0);
  EXPECT_EQ(doc.HeaderVersion, "1.7");  // kept by Clear
}

}  // namespace
}  // namespace pdf
