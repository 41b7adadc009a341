// The flat interface: the instance list and its default instance, open failures and their error codes,
// several documents in one instance, object IDs, and two instances used on two threads at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "pdfdoc/pdflayer.h"
#include "tests/pdfdoc/pdfbuilder.h"
#include "tests/pdfdoc/testfiles.h"
#include "tests/pdfdoc/toolrun.h"

namespace pdf {
namespace {

namespace fs = std::filesystem;

// A flat tree of `pages` pages, each with the page tree's marker as its content.
std::string PagesFile(int pages) {
  test::PdfBuilder b;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) {
    b.Obj(10 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [" +
                          std::to_string(11 + 2 * i) + " 0 R] >>");
    b.StreamObj(11 + 2 * i, "/LC /iSDL", "");
  }
  b.XRefTable().Trailer("/Size " + std::to_string(10 + 2 * pages) + " /Root 1 0 R").StartXRef(b.At("xref"));
  return b.str();
}

int32_t LastError(InstanceID id) {
  TPDFLayerInstance* instance = nullptr;
  return FindInstance(id, instance) ? instance->Library->LastErrorCode : -1;
}

TPDFManager& Manager(InstanceID id) {
  TPDFLayerInstance* instance = nullptr;
  EXPECT_TRUE(FindInstance(id, instance));
  return *instance->Library;
}

class Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    PDLLibraryEntry(0, 0, 0);  // a fresh, empty list for every test
    PDLLibraryEntry(0, 1, 0);
    dir_ = test::FreshTempDir("pdfdoc_layer", ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    PDLLibraryEntry(0, 0, 0);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path File(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    test::WriteFile(path, bytes);
    return path;
  }
  static int32_t Open(InstanceID id, const fs::path& path, const std::u16string& password = u"") {
    return PDLOpenFile(id, path.u16string().c_str(), password.c_str());
  }
  static int32_t Save(InstanceID id, const fs::path& path) {
    return PDLSaveToFile(id, path.u16string().c_str());
  }
  // Page count of a saved file, read back through a new instance.
  static int32_t PagesOf(const fs::path& path) {
    const InstanceID id = PDLCreateInstance();
    const int32_t pages = Open(id, path) ? PDLPageCount(id) : -1;
    PDLReleaseInstance(id);
    return pages;
  }

  fs::path dir_;
};

TEST_F(Layer, FirstInstanceGoesToSlotOneAndReleasedSlotsAreReused) {
  const InstanceID a = PDLCreateInstance();
  ASSERT_NE(a, 0);
  std::vector<InstanceID> slots = InstanceSlots();
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_NE(slots[0], 0);  // the default instance
  EXPECT_EQ(slots[1], a);

  const InstanceID b = PDLCreateInstance();
  EXPECT_EQ(PDLReleaseInstance(a), 1);
  EXPECT_EQ(InstanceSlots(), (std::vector<InstanceID>{slots[0], 0, b}));
  const InstanceID c = PDLCreateInstance();
  EXPECT_NE(c, a);  // a stale ID never reaches a newer instance
  EXPECT_EQ(InstanceSlots(), (std::vector<InstanceID>{slots[0], c, b}));

  // A released ID names nothing any more.
  const fs::path file = File("one.pdf", PagesFile(1));
  EXPECT_EQ(PDLReleaseInstance(a), 0);
  EXPECT_EQ(Open(a, file), 0);
  EXPECT_EQ(PDLPageCount(a), 0);
  EXPECT_EQ(Save(a, dir_ / "out.pdf"), 0);
  EXPECT_FALSE(fs::exists(dir_ / "out.pdf"));
  EXPECT_EQ(PDLPageCount(12345), 0);
}

TEST_F(Layer, IdZeroNamesTheDefaultInstance) {
  // On an empty list the first use of 0 makes the default instance; its blank document has one page.
  EXPECT_EQ(PDLPageCount(0), 1);
  ASSERT_EQ(InstanceSlots().size(), 1u);
  const InstanceID defaultID = InstanceSlots()[0];
  EXPECT_EQ(PDLReleaseInstance(0), 0);
  EXPECT_EQ(InstanceSlots()[0], defaultID);

  // Released by its own ID, the default instance is made afresh by the next call with 0.
  EXPECT_EQ(PDLReleaseInstance(defaultID), 1);
  EXPECT_EQ(InstanceSlots(), std::vector<InstanceID>{0});
  const InstanceID created = PDLCreateInstance();
  EXPECT_EQ(InstanceSlots(), (std::vector<InstanceID>{0, created}));  // slot 0 stays the default's
  EXPECT_EQ(PDLPageCount(0), 1);
  EXPECT_NE(InstanceSlots()[0], 0);
  EXPECT_NE(InstanceSlots()[0], defaultID);
}

TEST_F(Layer, NothingRunsBeforeTheLayerIsInitialised) {
  const InstanceID kept = PDLCreateInstance();
  PDLLibraryEntry(0, 1, 0);  // a second initialisation changes nothing
  EXPECT_EQ(PDLPageCount(kept), 1);
  PDLLibraryEntry(0, 0, 0);
  EXPECT_EQ(PDLCreateInstance(), 0);
  EXPECT_EQ(PDLPageCount(0), 0);
  EXPECT_EQ(PDLPageCount(kept), 0);
  EXPECT_EQ(PDLReleaseInstance(kept), 0);
}

TEST_F(Layer, OpenFailuresSetTheLastErrorAndKeepTheSelection) {
  const bool haveQpdf = test::QpdfAvailable();
  const fs::path plain = File("plain.pdf", PagesFile(2));
  const fs::path locked = dir_ / "locked.pdf";
  if (haveQpdf) {
    test::RunCommand("qpdf --encrypt user owner 256 -- " + test::Quote(plain) + " " + test::Quote(locked) + " 2>&1");
  }
  const struct {
    fs::path path;
    std::u16string password;
    int32_t error;
  } cases[] = {
      {dir_, u"", kErrorOpenFailed},  // a folder
      {dir_ / "missing.pdf", u"", kErrorOpenFailed},
      {File("junk.pdf", "not a pdf at all"), u"", kErrorOpenFailed},
      {File("empty.pdf", ""), u"", kErrorOpenFailed},
      {locked, u"", kErrorWrongPassword},
      {locked, u"wrong", kErrorWrongPassword},
  };
  for (const auto& c : cases) {
    if (!haveQpdf && c.path == locked) continue;
    const InstanceID id = PDLCreateInstance();
    EXPECT_EQ(Open(id, c.path, c.password), 0) << c.path;
    EXPECT_EQ(LastError(id), c.error) << c.path;
    EXPECT_EQ(Manager(id).Documents.size(), 1u) << c.path;  // the failed document is freed
    // The blank document is still selected, and it is what a save writes.
    const fs::path out = dir_ / "blank.pdf";
    EXPECT_EQ(Save(id, out), 1);
    EXPECT_EQ(LastError(id), 0);
    EXPECT_EQ(PagesOf(out), 1) << c.path;
    PDLReleaseInstance(id);
  }
}

TEST_F(Layer, SecondOpenBecomesTheSelectedDocument) {
  const fs::path three = File("three.pdf", PagesFile(3));
  const fs::path five = File("five.pdf", PagesFile(5));
  const InstanceID id = PDLCreateInstance();
  ASSERT_EQ(Open(id, three), 1);
  EXPECT_EQ(PDLPageCount(id), 3);
  ASSERT_EQ(Open(id, five), 1);
  EXPECT_EQ(PDLPageCount(id), 5);
  EXPECT_EQ(Save(id, dir_ / "out.pdf"), 1);
  EXPECT_EQ(PagesOf(dir_ / "out.pdf"), 5);

  TPDFManager& manager = Manager(id);
  ASSERT_EQ(manager.Documents.size(), 3u);
  EXPECT_EQ(manager.Documents[2]->FileName, five.u16string());
  // The blank document has index 0, so the first opened one is base + 1.
  EXPECT_EQ(manager.DocumentFromID(0x58000001), manager.Documents[1].get());
  EXPECT_EQ(manager.SelectDocument(0x58000001), 1);
  EXPECT_EQ(PDLPageCount(id), 3);
  PDLReleaseInstance(id);
}

TEST_F(Layer, ObjectIDsAreAcceptedOnlyWithTheirBitsAndIndex) {
  TPDFManager manager;
  TPDFDocument* blank = manager.Documents[0].get();
  EXPECT_EQ(manager.ObjectID(blank), 0x58000000);
  EXPECT_EQ(manager.ObjectID(static_cast<TPDFDocument*>(nullptr)), 0);
  TPDFFont font;
  EXPECT_EQ(manager.ObjectID(&font), 0x58000001);
  EXPECT_EQ(manager.ObjectID(&font), 0x58000001);  // registered once

  const struct {
    int32_t id;
    bool accepted;
  } cases[] = {{0x58000000, true}, {0x58000001, true}, {0x58000002, false},
               {0x18000000, false}, {0x78000001, true}, {0, false}, {-1, false}};
  for (const auto& c : cases) EXPECT_EQ(manager.ObjectFromID(c.id) != nullptr, c.accepted) << std::hex << c.id;
  EXPECT_EQ(manager.DocumentFromID(0x58000000), blank);
  EXPECT_EQ(manager.DocumentFromID(0x58000001), nullptr);
  EXPECT_EQ(manager.FontFromID(0x58000001), &font);
  EXPECT_EQ(manager.FontFromID(0x58000000), nullptr);
  EXPECT_EQ(manager.SelectDocument(0x58000001), 0);  // a font is no document
  EXPECT_EQ(manager.SelectedDocument, blank);
}

TEST_F(Layer, BlankDocumentNamesTheApplication) {
  EXPECT_EQ(ProductText(), u"Korvane Ulvarin Repair for PDF " PDF_PRODUCT_VERSION);
  TPDFManager manager;
  TPDFDocument& blank = *manager.SelectedDocument;
  EXPECT_EQ(blank.GetInfo("Producer"), ProductText());
  EXPECT_EQ(blank.GetInfo("Creator"), ProductText());
  EXPECT_TRUE(blank.GetInfoRaw("CreationDate").starts_with("D:"));
  EXPECT_EQ(blank.GetInfoRaw("ModDate"), blank.GetInfoRaw("CreationDate"));
  // The saved blank document carries the names in its packet too.
  ASSERT_EQ(manager.SaveToFile((dir_ / "blank.pdf").u16string()), 1);
  TPDFDocument saved;
  std::ifstream in(dir_ / "blank.pdf", std::ios::binary);
  ASSERT_EQ(saved.LoadFromStream(in, u""), 0);
  const std::string packet = saved.GetMetadata();
  const std::string product = "Korvane Ulvarin Repair for PDF " PDF_PRODUCT_VERSION;
  EXPECT_NE(packet.find(">" + product + "</pdf:Producer>"), std::string::npos) << packet;
  EXPECT_NE(packet.find(">" + product + "</xmp:CreatorTool>"), std::string::npos) << packet;
}

TEST_F(Layer, SaveSetsModDateUnlessTheDocumentKeepsIt) {
  const fs::path source = File("dated.pdf", [] {
    test::PdfBuilder f;
    f.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    f.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    f.Obj(3, "<< /ModDate (D:19990101000000Z) >>");
    f.XRefTable().Trailer("/Size 4 /Root 1 0 R /Info 3 0 R").StartXRef(f.At("xref"));
    return f.str();
  }());
  for (bool keep : {false, true}) {
    const InstanceID id = PDLCreateInstance();
    ASSERT_EQ(Open(id, source), 1);
    Manager(id).SelectedDocument->KeepModDate = keep;
    ASSERT_EQ(Save(id, dir_ / "out.pdf"), 1);
    const std::string written = test::ReadFile(dir_ / "out.pdf");
    EXPECT_EQ(written.find("(D:19990101000000Z)") != std::string::npos, keep);
    PDLReleaseInstance(id);
  }
}

// Two instances used at once from two threads, each opening, counting and saving its own files, while
// the main thread creates and releases instances of its own.
TEST_F(Layer, TwoThreadsWithTwoInstances) {
  const fs::path files[2] = {File("a.pdf", PagesFile(4)), File("b.pdf", PagesFile(7))};
  const int32_t expected[2] = {4, 7};
  constexpr int kRounds = 20;
  int failures[2] = {0, 0};
  auto work = [&](int which) {
    const InstanceID id = PDLCreateInstance();
    for (int round = 0; round < kRounds; ++round) {
      const fs::path out = dir_ / ("out" + std::to_string(which) + ".pdf");
      if (Open(id, files[which]) != 1 || PDLPageCount(id) != expected[which] || Save(id, out) != 1) {
        ++failures[which];
      }
    }
    if (PDLReleaseInstance(id) != 1) ++failures[which];
  };
  std::thread first(work, 0);
  std::thread second(work, 1);
  for (int i = 0; i < kRounds; ++i) PDLReleaseInstance(PDLCreateInstance());
  first.join();
  second.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
  EXPECT_EQ(PagesOf(dir_ / "out0.pdf"), 4);
  EXPECT_EQ(PagesOf(dir_ / "out1.pdf"), 7);
}

}  // namespace
}  // namespace pdf
