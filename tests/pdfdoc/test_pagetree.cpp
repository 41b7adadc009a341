// Page lookup with its repairs, page selection with its marker content stream, and the page width, on
// small documents loaded through the document's load road.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/object.h"
#include "pdfdoc/pagetree.h"
#include "tests/pdfdoc/pdfbuilder.h"

namespace pdf {
namespace {

using Objects = std::vector<std::pair<int32_t, std::string>>;

// A document whose catalog (object 1) names object 2 as its pages root; Size is one past the highest
// number given.
std::unique_ptr<TPDFDocument> LoadDocument(const Objects& objects) {
  test::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  int32_t highest = 1;
  for (const auto& [number, body] : objects) {
    b.Obj(number, body);
    highest = std::max(highest, number);
  }
  b.XRefTable().Trailer("/Size " + std::to_string(highest + 1) + " /Root 1 0 R").StartXRef(b.At("xref"));
  auto doc = std::make_unique<TPDFDocument>();
  EXPECT_EQ(doc->LoadFromBytes(b.str(), u""), 0);
  return doc;
}

int64_t Size(TPDFDocument& doc) { return doc.Trailer->GetInteger("Size", -1); }

std::string Printed(TPDFObject* value) { return value ? value->ToString() : "<none>"; }

// Pages carry "/Id (pN)" so that a lookup result can be named; "-" is no page.
std::string IdOf(const TPDFDictionary* page) {
  if (!page) return "-";
  const std::string id = page->GetText("Id");
  return id.empty() ? "?" : id;
}

std::string Page(const char* id, const char* parent = "2") {
  return std::string("<< /Type /Page /Parent ") + parent + " 0 R /Id (" + id + ") >>";
}

struct LookupCase {
  const char* name;
  Objects objects;
  std::vector<std::string> pages;  // what FindPage gives for 1 .. PageCount
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FindsEachPageWithoutRepairs) {
  const LookupCase& c = GetParam();
  auto doc = LoadDocument(c.objects);
  TPDFPageTree& tree = *doc->PageTree;
  const int64_t size = Size(*doc);
  ASSERT_EQ(tree.PageCount(), static_cast<int32_t>(c.pages.size()));
  EXPECT_EQ(tree.FindPage(0), nullptr);
  EXPECT_EQ(tree.FindPage(tree.PageCount() + 1), nullptr);
  for (int32_t n = 1; n <= tree.PageCount(); ++n) {
    TPDFDictionary* page = tree.FindPage(n);
    EXPECT_EQ(IdOf(page), c.pages[n - 1]) << "page " << n;
    if (static_cast<size_t>(n - 1) < tree.PageCache.size()) {
      EXPECT_EQ(tree.PageCache[n - 1], page) << "page " << n;
    }
  }
  EXPECT_EQ(Size(*doc), size) << "no blank page may be made";
}

INSTANTIATE_TEST_SUITE_P(
    Trees, Lookup,
    ::testing::Values(
        // Kid 2 has no Type: a dictionary without Kids is a page.
        LookupCase{"UntypedPage",
                   {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
                    {3, Page("p1")},
                    {4, "<< /Parent 2 0 R /Contents 6 0 R /Id (p2) >>"},
                    {5, Page("p3")},
                    {6, "<< /Length 0 >>\nstream\n\nendstream"}},
                   {"p1", "p2", "p3"}},
        LookupCase{"CountAboveKids",
                   {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 4 >>"},
                    {3, Page("p1")},
                    {4, Page("p2")},
                    {5, Page("p3")}},
                   {"p1", "p2", "p3", "-"}},
        LookupCase{"Nested",
                   {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 >>"},
                    {3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>"},
                    {4, "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R] /Count 2 >>"},
                    {5, Page("p1", "3")},
                    {6, Page("p2", "3")},
                    {7, Page("p3", "4")},
                    {8, Page("p4", "4")}},
                   {"p1", "p2", "p3", "p4"}},
        // The nodes' own counts are wrong (1 and 0): pages are found where they are, as readers find them.
        LookupCase{"NodeCountsNotTrusted",
                   {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 >>"},
                    {3, "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 1 >>"},
                    {4, "<< /Type /Pages /Kids [7 0 R 8 0 R] /Count 0 >>"},
                    {5, Page("p1", "3")},
                    {6, Page("p2", "3")},
                    {7, Page("p3", "4")},
                    {8, Page("p4", "4")}},
                   {"p1", "p2", "p3", "p4"}},
        // An untyped node with Kids is a Pages node; a dictionary of another type without Kids is a page, and
        // so is one typed Page that has Kids; an entry that is no reference and no dictionary is nothing.
        LookupCase{"UntypedAndForeignKids",
                   {{2, "<< /Type /Pages /Kids [3 0 R 7 0 R 12 8 0 R 5 0 R] /Count 5 >>"},
                    {3, "<< /Kids [4 0 R 6 0 R] /Count 0 >>"},
                    {4, Page("p1", "3")},
                    {6, Page("p2", "3")},
                    {7, "<< /Type /Template /Id (t) >>"},
                    {8, "<< /Type /Page /Kids [5 0 R] /Id (k) >>"},
                    {5, Page("p3")}},
                   {"p1", "p2", "t", "k", "p3"}},
        LookupCase{"CountByReference",
                   {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 0 R >>"},
                    {3, Page("p1")},
                    {4, Page("p2")},
                    {5, "2"}},
                   {"p1", "p2"}},
        LookupCase{"NegativeCount", {{2, "<< /Type /Pages /Kids [3 0 R] /Count -3 >>"}, {3, Page("p1")}}, {}},
        LookupCase{"NoCount", {{2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, Page("p1")}}, {}},
        LookupCase{"KidsNotArray", {{2, "<< /Type /Pages /Kids 3 0 R /Count 1 >>"}, {3, Page("p1")}}, {"-"}},
        // Node 3 lists the root and itself among its kids: the walk must neither loop nor count them.
        LookupCase{"KidsCycle",
                   {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"},
                    {3, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 3 0 R 5 0 R 6 0 R] /Count 2 >>"},
                    {4, Page("p3")},
                    {5, Page("p1", "3")},
                    {6, Page("p2", "3")}},
                   {"p1", "p2", "p3"}},
        // Node 3 hangs under the root and under node 4: readers show its pages twice.
        LookupCase{"NodeWithTwoParents",
                   {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 >>"},
                    {3, "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 2 >>"},
                    {4, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 3 >>"},
                    {5, Page("p1", "3")},
                    {6, Page("p2", "3")},
                    {7, Page("p3", "4")}},
                   {"p1", "p2", "p1", "p2", "p3"}},
        // The same page listed twice in one Kids array is two pages.
        LookupCase{
            "PageListedTwice",
            {{2, "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>"}, {3, Page("p1")}, {4, Page("p2")}},
            {"p1", "p1", "p2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A Count of two billion is taken as it stands, but must not reserve a cache slot per page; a node's
// count of as many does not make its one page the last.
TEST(Lookup, HugeCountKeepsTheCacheSmall) {
  auto doc = LoadDocument({{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2000000000 >>"},
                           {3, "<< /Type /Pages /Kids [5 0 R] /Count 1999999999 >>"},
                           {4, "<< /Type /Pages /Kids [6 0 R] /Count 1 >>"},
                           {5, Page("p1", "3")},
                           {6, Page("p2", "4")}});
  TPDFPageTree& tree = *doc->PageTree;
  EXPECT_EQ(tree.PageCount(), 2000000000);
  EXPECT_EQ(IdOf(tree.FindPage(1)), "p1");
  EXPECT_EQ(IdOf(tree.FindPage(2)), "p2");
  EXPECT_EQ(tree.FindPage(2000000000), nullptr);
  EXPECT_LE(tree.PageCache.size(), static_cast<size_t>(TPDFPageTree::kMaxCachedPages));
  tree.SelectPage(2);
  EXPECT_EQ(IdOf(tree.SelectedPage), "p2");
}

// Thirty levels of a node listing the next one twice: readers count 2^30 pages, and so does the walk,
// without visiting each of them; page 2^30 is found the same way.
TEST(Lookup, SharedNodesAreWalkedOnce) {
  constexpr int32_t kLevels = 30;
  Objects objects;
  for (int32_t k = 2; k < 2 + kLevels; ++k) {
    const std::string next = std::to_string(k + 1) + " 0 R ";
    objects.emplace_back(k, "<< /Type /Pages /Kids [" + next + next + "] /Count " +
                                (k == 2 ? std::to_string(1 << kLevels) : "2") + " >>");
  }
  objects.emplace_back(2 + kLevels, Page("leaf"));
  auto doc = LoadDocument(objects);
  EXPECT_EQ(TPDFPageTree::PagesHeld(doc->PagesRoot()), int64_t{1} << kLevels);
  EXPECT_EQ(IdOf(doc->PageTree->FindPage(1 << kLevels)), "leaf");
  EXPECT_EQ(IdOf(doc->PageTree->FindPage((1 << kLevels) - 1)), "leaf");
}

constexpr const char* kBlankPageText =
    "<<\n/Type /Page\n/Parent 4 0 R\n/Resources <<\n>>\n/MediaBox [ 0 0 612 792 ]\n/CropBox [ 0 0 612 792 ]\n"
    "/Rotate 0\n>>\n";

// Kid 9 of node 4 leads nowhere (missing, or a number): the walk puts a new blank page in its place, which
// then is the page it stands for, in this lookup and later ones.
TEST(Repair, BrokenKidBecomesABlankPage) {
  for (const char* broken : {"", "42", "[5 0 R]"}) {
    SCOPED_TRACE(std::string("object 9: ") + (*broken ? broken : "missing"));
    Objects objects = {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 >>"},
                       {3, Page("p1")},
                       {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 9 0 R 6 0 R] /Count 3 >>"},
                       {5, Page("p2", "4")},
                       {6, Page("p4", "4")}};
    if (*broken) objects.emplace_back(9, broken);
    auto doc = LoadDocument(objects);
    TPDFPageTree& tree = *doc->PageTree;
    const int64_t size = Size(*doc);  // page 1 got its marker stream on load
    const auto blankNumber = static_cast<int32_t>(size);

    TPDFDictionary* blank = tree.FindPage(3);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(Printed(blank), kBlankPageText);
    EXPECT_EQ(Size(*doc), size + 1);
    EXPECT_EQ(doc->FindObject(blankNumber)->Value(), blank);
    EXPECT_EQ(Printed(As<TPDFDictionary>(doc->FindObject(4)->Value())->GetValue("Kids")),
              "[ 5 0 R " + std::to_string(blankNumber) + " 0 R 6 0 R ]");
    EXPECT_EQ(tree.CurrentRefNumber, blankNumber);
    EXPECT_EQ(tree.CurrentRef, tree.CurrentKids->Items(1));

    EXPECT_EQ(tree.FindPage(3), blank);
    EXPECT_EQ(IdOf(tree.FindPage(4)), "p4");
    EXPECT_EQ(Size(*doc), size + 1) << "one repair only";
    TPDFStructure scratch;
    EXPECT_EQ(doc->PageNumberOfRef(As<TPDFIndRef>(scratch.ParseText(std::to_string(blankNumber) + " 0 R"))),
              3);
  }
}

// The walk runs past a broken kid to an earlier-numbered page without stopping there.
TEST(Repair, WalkPastABrokenKidStillCountsIt) {
  auto doc = LoadDocument({{2, "<< /Type /Pages /Kids [9 0 R 3 0 R] /Count 3 >>"}, {3, Page("p2")}});
  TPDFPageTree& tree = *doc->PageTree;
  // Loading selected page 1, which was the broken kid.
  EXPECT_EQ(Printed(doc->PagesRoot()->GetValue("Kids")), "[ 4 0 R 3 0 R ]");
  EXPECT_EQ(tree.SelectedPage, doc->FindObject(4)->Value());
  EXPECT_EQ(IdOf(tree.FindPage(2)), "p2");
  EXPECT_EQ(tree.FindPage(3), nullptr);
}

// A caller holds the reference of a broken kid while a walk replaces that kid.
TEST(Repair, ReplacedKidStaysValidForItsHolder) {
  auto doc = LoadDocument({{2, "<< /Type /Pages /Kids [3 0 R 9 0 R 4 0 R] /Count 3 >>"},
                           {3, Page("p1")},
                           {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>"},
                           {5, Page("p3", "4")}});
  TPDFPageTree& tree = *doc->PageTree;
  const auto* held = As<TPDFIndRef>(As<TPDFArray>(doc->PagesRoot()->GetValue("Kids"))->Items(1));
  ASSERT_EQ(held->Number, 9);
  EXPECT_EQ(doc->PageNumberOfRef(held), 0);  // page 2's walk replaced kid 9 meanwhile
  EXPECT_EQ(held->Number, 9);
  EXPECT_NE(tree.FindPage(2), nullptr);
  EXPECT_EQ(IdOf(tree.FindPage(3)), "p3");
}

// Dictionaries written directly into Kids, a page and a node: each becomes an object of its own (some
// readers take only references there), found where it stands and counted.
TEST(Repair, DirectKidsBecomeObjects) {
  auto doc = LoadDocument(
      {{2, "<< /Type /Pages /Kids [<< /Type /Page /Id (d1) >> << /Kids [<< /Id (d2) >> 3 0 R] >> 4 0 R] >>"},
       {3, Page("p3")},
       {4, Page("p4")}});
  TPDFDictionary* root = doc->PagesRoot();
  EXPECT_EQ(TPDFPageTree::PagesHeld(root), 4);
  const std::string kids = Printed(root->GetValue("Kids"));
  EXPECT_EQ(kids.find("<<"), std::string::npos) << kids;
  root->SetValue("Count", doc->Structure->NewNumber(4));
  TPDFPageTree& tree = *doc->PageTree;
  for (const auto& [n, id] : {std::pair{1, "d1"}, {2, "d2"}, {3, "p3"}, {4, "p4"}}) {
    EXPECT_EQ(IdOf(tree.FindPage(n)), id);
    ASSERT_NE(tree.CurrentRef, nullptr);
    EXPECT_EQ(doc->FindObject(tree.CurrentRefNumber)->Value(), tree.FindPage(n));
  }
  const int64_t size = Size(*doc);
  EXPECT_EQ(TPDFPageTree::PagesHeld(root), 4);
  EXPECT_EQ(Size(*doc), size) << "repaired once";
}

struct ContentsCase {
  const char* name;
  std::string contents;  // the page's "Contents" entry, or empty for none
  Objects objects;       // numbered from 4; Size is one past the highest
  std::string after;     // "Contents" as printed after selection
  std::string array;     // the array it resolves to
};

void PrintTo(const ContentsCase& c, std::ostream* os) { *os << c.name; }

class Contents : public ::testing::TestWithParam<ContentsCase> {};

std::string Stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TEST_P(Contents, SelectionEndsContentsInOneMarkerStream) {
  const ContentsCase& c = GetParam();
  Objects objects = {
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R " + (c.contents.empty() ? "" : "/Contents " + c.contents) + " >>"}};
  objects.insert(objects.end(), c.objects.begin(), c.objects.end());
  auto doc = LoadDocument(objects);  // selects page 1
  TPDFPageTree& tree = *doc->PageTree;
  auto* page = As<TPDFDictionary>(doc->FindObject(3)->Value());
  ASSERT_EQ(tree.SelectedPage, page);
  EXPECT_EQ(Printed(page->GetValue("Contents")), c.after);
  auto* array = As<TPDFArray>(page->GetValue("Contents", true));
  EXPECT_EQ(Printed(array), c.array);

  if (array) {
    ASSERT_TRUE(tree.ContentReady);
    ASSERT_EQ(tree.ContentCount, array->Count());
    ASSERT_EQ(tree.ContentStreams.size(), static_cast<size_t>(array->Count()));
    for (int32_t i = 0; i < array->Count(); ++i) {
      EXPECT_EQ(tree.ContentStreams[i], As<TPDFIndRef>(array->Items(i))->Resolve()) << i;
    }
    const TPDFStream* marker = tree.ContentStreams.back();
    EXPECT_EQ(Printed(marker->Dictionary()->GetValue("LC")), "/iSDL");
    EXPECT_EQ(tree.Painter->Target, marker);
  } else {
    EXPECT_FALSE(tree.ContentReady);
  }

  // Selecting again adds nothing.
  const int64_t size = Size(*doc);
  tree.SelectPage(1);
  EXPECT_EQ(Size(*doc), size);
  EXPECT_EQ(Printed(As<TPDFArray>(page->GetValue("Contents", true))), c.array);
}

const std::string kMarkedHundred = Stream("/LC /iSDL", std::string(100, 'x'));

INSTANTIATE_TEST_SUITE_P(
    Pages, Contents,
    ::testing::Values(
        ContentsCase{"Missing", "", {}, "[ 4 0 R ]", "[ 4 0 R ]"},
        ContentsCase{
            "OneStreamReference", "4 0 R", {{4, Stream("", "q Q")}}, "[ 4 0 R 5 0 R ]", "[ 4 0 R 5 0 R ]"},
        // The page keeps its reference; the array it names grows.
        ContentsCase{"ReferenceToArray",
                     "4 0 R",
                     {{4, "[ 5 0 R ]"}, {5, Stream("", "q Q")}},
                     "4 0 R",
                     "[ 5 0 R 6 0 R ]"},
        ContentsCase{"ReferenceToNothing", "9 0 R", {}, "[ 5 0 R 4 0 R ]", "[ 5 0 R 4 0 R ]"},
        ContentsCase{"EmptyArray", "[]", {}, "[ 4 0 R ]", "[ 4 0 R ]"},
        // The marker is appended first (as 5); then the number becomes a new empty stream (6).
        ContentsCase{"ArrayWithANumber",
                     "[ 4 0 R 7 ]",
                     {{4, Stream("", "q Q")}},
                     "[ 4 0 R 6 0 R 5 0 R ]",
                     "[ 4 0 R 6 0 R 5 0 R ]"},
        ContentsCase{"MarkerPresent",
                     "[ 4 0 R 5 0 R ]",
                     {{4, Stream("", "q Q")}, {5, kMarkedHundred}},
                     "[ 4 0 R 5 0 R ]",
                     "[ 4 0 R 5 0 R ]"},
        ContentsCase{"MarkerAtTheSizeLimit",
                     "[ 4 0 R ]",
                     {{4, Stream("/LC /iSDL", std::string(500000, 'x'))}},
                     "[ 4 0 R ]",
                     "[ 4 0 R ]"},
        ContentsCase{"MarkerAboveTheSizeLimit",
                     "[ 4 0 R ]",
                     {{4, Stream("/LC /iSDL", std::string(600000, 'x'))}},
                     "[ 4 0 R 5 0 R ]",
                     "[ 4 0 R 5 0 R ]"},
        ContentsCase{"MarkerKeyWithAnotherName",
                     "[ 4 0 R ]",
                     {{4, Stream("/LC /Other", "")}},
                     "[ 4 0 R 5 0 R ]",
                     "[ 4 0 R 5 0 R ]"},
        ContentsCase{"NeitherArrayNorReference", "<< /Length 0 >>", {}, "<<\n/Length 0\n>>\n", "<none>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Contents, NewMarkerStreamIsEmptyAndRegistered) {
  auto doc = LoadDocument({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, "<< /Type /Page >>"}});
  TPDFIndObj* object = doc->FindObject(4);
  ASSERT_NE(object, nullptr);
  auto* stream = As<TPDFStream>(object->Value());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->ToString(), "<<\n/Length 0\n/LC /iSDL\n>>\nstream\n\nendstream");
  EXPECT_EQ(Size(*doc), 5);
}

TEST(Selection, OutOfRangeSelectsTheCurrentPageAgain) {
  auto doc = LoadDocument(
      {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"}, {3, Page("p1")}, {4, Page("p2")}});
  TPDFPageTree& tree = *doc->PageTree;
  std::vector<std::string> seen;
  tree.OnPageSelected = [&](TPDFDictionary* page) { seen.push_back(IdOf(page)); };
  tree.SelectPage(2);
  tree.SelectPage(7);
  tree.SelectPage(0);
  EXPECT_EQ(seen, (std::vector<std::string>{"p2", "p2", "p2"}));
  EXPECT_EQ(tree.CurrentPage, 2);

  TPDFPageTree empty(nullptr, &doc->Images, &doc->ListedObjects, &doc->RendererObjects,
                     &doc->AuxiliaryObjects);
  empty.OnPageSelected = [&](TPDFDictionary* page) { seen.push_back(IdOf(page)); };
  empty.SelectPage(1);
  EXPECT_EQ(seen.back(), "-");
  EXPECT_EQ(empty.PageCount(), 0);
  EXPECT_EQ(empty.PageWidth(), 612);
}

struct WidthCase {
  const char* name;
  std::string page;  // entries of page 3
  std::string root;  // extra entries of the root
  Objects objects;   // more objects
  double width;
  std::string mediaBox;  // the page's own MediaBox afterwards
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class Width : public ::testing::TestWithParam<WidthCase> {};

TEST_P(Width, FromTheFirstMediaBoxUpwards) {
  const WidthCase& c = GetParam();
  Objects objects = {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + c.root + " >>"},
                     {3, "<< /Type /Page " + c.page + " >>"}};
  objects.insert(objects.end(), c.objects.begin(), c.objects.end());
  auto doc = LoadDocument(objects);
  TPDFPageTree& tree = *doc->PageTree;
  EXPECT_DOUBLE_EQ(tree.PageWidth(), c.width);
  EXPECT_EQ(Printed(tree.SelectedPage->GetValue("MediaBox")), c.mediaBox);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Width,
    ::testing::Values(WidthCase{"Own",
                                "/Parent 2 0 R /MediaBox [10 0 -190 800]",
                                "/MediaBox [0 0 300 400]",
                                {},
                                200,
                                "[ 10 0 -190 800 ]"},
                      WidthCase{"Inherited",
                                "/Parent 4 0 R",
                                "/MediaBox [0 0 300 400]",
                                {{4, "<< /Parent 2 0 R /MediaBox 5 0 R >>"}, {5, "[ 0 0 250 400 ]"}},
                                250,
                                "<none>"},
                      WidthCase{"NotANumber", "/MediaBox [0 0 (x) 792]", "", {}, 0, "[ 0 0 (x) 792 ]"},
                      WidthCase{"Nowhere", "/Parent 2 0 R", "", {}, 612, "[ 0 0 612 792 ]"},
                      // A Parent loop ends the search; the root is not on it, so its box is the default.
                      WidthCase{"ParentLoop",
                                "/Parent 4 0 R",
                                "/MediaBox [0 0 500 600]",
                                {{4, "<< /Parent 5 0 R >>"}, {5, "<< /Parent 4 0 R >>"}},
                                500,
                                "[ 0 0 500 600 ]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Width, CachedUntilTheNextSelection) {
  auto doc = LoadDocument({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                           {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"}});
  TPDFPageTree& tree = *doc->PageTree;
  EXPECT_EQ(tree.PageWidth(), 100);
  auto* box = As<TPDFArray>(tree.SelectedPage->GetValue("MediaBox"));
  As<TPDFNumeric>(box->Items(2))->SetValue(300);
  EXPECT_EQ(tree.PageWidth(), 100);
  tree.SelectPage(1);
  EXPECT_EQ(tree.PageWidth(), 300);
}

// Ten thousand nested Pages nodes above one page: found, selected and measured without deep recursion.
TEST(DeepTree, TenThousandLevels) {
  constexpr int32_t kLevels = 10000;
  Objects objects;
  for (int32_t k = 2; k < 2 + kLevels; ++k) {
    std::string node = "<< /Type /Pages /Kids [" + std::to_string(k + 1) + " 0 R] /Count 1";
    if (k > 2) node += " /Parent " + std::to_string(k - 1) + " 0 R";
    if (k == 2) node += " /MediaBox [0 0 123 456]";
    objects.emplace_back(k, node + " >>");
  }
  const int32_t leaf = 2 + kLevels;
  objects.emplace_back(leaf, Page("deep", std::to_string(leaf - 1).c_str()));
  auto doc = LoadDocument(objects);
  TPDFPageTree& tree = *doc->PageTree;
  ASSERT_EQ(IdOf(tree.SelectedPage), "deep");
  EXPECT_EQ(tree.CurrentRefNumber, leaf);
  EXPECT_EQ(tree.PageWidth(), 123);
  EXPECT_EQ(tree.ContentCount, 1);

  // The same depth closed into a loop: the last node lists the root again instead of a page.
  objects.back() = {leaf,
                    "<< /Type /Pages /Kids [2 0 R] /Count 1 /Parent " + std::to_string(leaf - 1) + " 0 R >>"};
  auto looped = LoadDocument(objects);
  EXPECT_EQ(looped->PageTree->SelectedPage, nullptr);
  EXPECT_EQ(looped->PageTree->FindPage(1), nullptr);
}

}  // namespace
}  // namespace pdf
