// Whole repairs through PdfRepair::repairFile: every outcome the run state can show, what stays in the
// work folder, the document-layer instance, and the input left as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <string>
#include <tuple>
#include <vector>

#include "pdfdoc/pdflayer.h"
#include "tests/pdfdoc/pdfbuilder.h"
#include "tests/pdfdoc/samplepdf.h"
#include "tests/repair/rawroadfixture.h"

using namespace rawroadtest;

namespace {

const QDateTime kPast = QDateTime::fromSecsSinceEpoch(1'000'000'000);

QByteArray fromBuilder(const pdf::test::PdfBuilder& b) { return QByteArray::fromStdString(b.str()); }

// The tail of a file whose cross-reference cannot be used.
QByteArray brokenTail() { return "xref\n0 9\ngarbage\ntrailer\n<</Size 9>>\nstartxref\n999999\n%%EOF\n"; }

const char* kPage = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 9 0 R>>";

// Pages and their node without any catalog: the document layer finds no page tree, the raw road
// generates a catalog over the node.
QByteArray withoutCatalog(const char* node = "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>") {
  pdf::test::PdfBuilder b;
  b.Obj(2, node).Obj(3, kPage).Obj(4, kPage).StreamObj(9, "", "BT ET");
  return fromBuilder(b) + brokenTail();
}

// Pages sent to a stream through a hand-set standard security handler whose passwords are unknown.
QByteArray withUnknownPassword() {
  pdf::test::PdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>").Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>").Obj(3, kPage);
  b.Obj(8, "<</Filter/Standard/V 2/R 3/Length 128/P -4/O <" + std::string(64, '1') + ">/U <" +
               std::string(64, '2') + ">>>");
  b.XRefTable().Trailer("/Size 10 /Root 1 0 R /Encrypt 8 0 R /ID [<" + std::string(32, 'a') + "><" +
                        std::string(32, 'a') + ">]");
  b.StartXRef(b.At("xref"));
  return fromBuilder(b);
}

class RepairDriverTest : public RawRoadTest {
 protected:
  // Also run between the cases of one test: an empty work folder as well.
  void SetUp() override {
    RawRoadTest::SetUp();
    QDir folder(workFolderPath());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) folder.remove(name);
  }

  // Writes the input with a modification time in the past, so that any rewrite would show.
  QString placeInput(const QByteArray& bytes) {
    const QString path = writeInput(bytes);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(kPast, QFileDevice::FileModificationTime));
    return path;
  }

  void expectInputUnchanged() {
    QFile f(inputPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), input);
    EXPECT_EQ(QFileInfo(inputPath()).lastModified(), kPast);
  }

  // Files in the work folder besides the raw road's temporary pages file.
  static QStringList outputs() {
    QStringList names = QDir(workFolderPath()).entryList(QDir::Files | QDir::Hidden);
    names.removeAll("pages");
    return names;
  }

  // Page count the document layer reads from a file, -1 when it cannot open it.
  static int layerPages(const QString& path) {
    const InstanceID id = PDLCreateInstance();
    const int pages = PDLOpenFile(id, reinterpret_cast<const char16_t*>(path.utf16()), u"") ? PDLPageCount(id) : -1;
    PDLReleaseInstance(id);
    return pages;
  }

  void repair(const QString& path) { engine->repairFile(path); }
};

struct OutcomeCase {
  const char* name;
  QByteArray input;
  bool encrypted;
  bool notRepairable;
  int pages;  // the one page count recorded
};

// Every outcome that ends with a page count: the outputs, the flags, and the input left alone.
TEST_F(RepairDriverTest, EachOutcomeRecordsOnePageCountAndLeavesTheInputAlone) {
  std::vector<OutcomeCase> cases = {
      {"well-formed: re-saved", QByteArray::fromStdString(pdf::test::SourceFile()), false, false, 3},
      {"no catalog: rebuilt and normalised", withoutCatalog(), false, false, 2},
      {"unknown password: encrypted", withUnknownPassword(), true, false, 0},
      {"not a PDF", "This is a plain text file, not a PDF at all.\n", false, true, 0},
      {"an object cut off by the end of the file", withoutCatalog() + "12 0 obj\n<</Type/Page", false, true, 0},
  };
  {
    // Loaded by the layer, but its tree holds no page.
    pdf::test::PdfBuilder b;
    b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>").Obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    b.XRefTable().Trailer("/Size 3 /Root 1 0 R").StartXRef(b.At("xref"));
    cases.push_back({"no pages on the re-save road", fromBuilder(b), false, true, 0});
  }
  // The rebuilt file's only node counts no page.
  cases.push_back({"no pages on the raw road", withoutCatalog("<</Type/Pages/Kids[]/Count 0>>"), false, true, 0});
  // A root count the tree does not bear out: the file is saved, and the count reported, as the tree holds.
  for (const auto& [name, root, pages] : {std::tuple{"absurd root count", "/Kids[3 0 R]/Count 9999999999", 1},
                                           std::tuple{"root count above a tree of none", "/Kids[]/Count 5", 0}}) {
    pdf::test::PdfBuilder b;
    b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>").Obj(2, std::string("<</Type/Pages") + root + ">>").Obj(3, kPage);
    b.StreamObj(9, "", "BT ET").XRefTable().Trailer("/Size 10 /Root 1 0 R").StartXRef(b.At("xref"));
    cases.push_back({name, fromBuilder(b), false, pages == 0, pages});
  }
  {
    // The catalog's /Pages names a number, so the rebuilt file cannot be read back either.
    pdf::test::PdfBuilder b;
    b.Obj(1, "<</Type/Catalog/Pages 7 0 R>>").Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>").Obj(3, kPage);
    b.Obj(7, "42").StreamObj(9, "", "BT ET");
    cases.push_back({"rebuilt file the layer cannot open", fromBuilder(b) + brokenTail(), false, true, 0});
  }

  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    repair(placeInput(c.input));
    EXPECT_EQ(g_fileEncrypted, c.encrypted);
    EXPECT_EQ(g_fileNotRepairable, c.notRepairable);
    EXPECT_EQ(g_pageCounts, QList<std::int32_t>{c.pages});
    EXPECT_EQ(outputs(), g_outputPaths);
    if (c.pages > 0) {
      ASSERT_EQ(g_outputPaths.size(), 1);
      EXPECT_TRUE(g_outputPaths.first().startsWith("Repaired_input_"));
      const QByteArray saved = [] {
        QFile f(workFolderPath() + g_outputPaths.first());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
      }();
      // The document layer's own save: a classic table and trailer, the page count it reads back.
      EXPECT_TRUE(saved.contains("\nxref") && saved.contains("trailer")) << saved.left(200).constData();
      EXPECT_EQ(layerPages(workFolderPath() + g_outputPaths.first()), c.pages);
    }
    EXPECT_FALSE(g_pdfInstanceLive);
    expectInputUnchanged();
  }
}

TEST_F(RepairDriverTest, MissingInputIsNotRepairable) {
  repair(tmp_.path() + "/absent.pdf");
  EXPECT_TRUE(g_fileNotRepairable);
  EXPECT_EQ(g_pageCounts, QList<std::int32_t>{0});
  EXPECT_TRUE(g_outputPaths.isEmpty());
  EXPECT_TRUE(outputs().isEmpty());
}

TEST_F(RepairDriverTest, SaveModeRecordsNoNameOnEitherRoad) {
  for (const QByteArray& pdf : {QByteArray::fromStdString(pdf::test::SourceFile()), withoutCatalog()}) {
    SetUp();
    g_saveMode = true;
    repair(placeInput(pdf));
    EXPECT_FALSE(g_fileNotRepairable);
    EXPECT_TRUE(g_outputPaths.isEmpty());
    EXPECT_EQ(outputs().size(), 1);
    g_saveMode = false;
  }
}

// A live instance is used as it is; the driver creates one only when none is live.
TEST_F(RepairDriverTest, LiveInstanceIsUsedAndReleased) {
  PDLLibraryEntry(0, 1, 0);
  g_pdfInstanceId = PDLCreateInstance();
  g_pdfInstanceLive = true;
  const InstanceID id = g_pdfInstanceId;
  repair(placeInput(QByteArray::fromStdString(pdf::test::SourceFile())));
  EXPECT_EQ(g_pageCounts, QList<std::int32_t>{3});
  EXPECT_FALSE(g_pdfInstanceLive);
  EXPECT_EQ(PDLReleaseInstance(id), 0) << "the driver released the instance it was handed";
}

// Writes beyond `bytes` fail (as on a full disk) while the object lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST_F(RepairDriverTest, FailedSaveOnTheResaveRoadLeavesNothing) {
  const QString path = placeInput(QByteArray::fromStdString(pdf::test::SourceFile()));
  {
    FileSizeLimit limit(256);
    repair(path);
  }
  EXPECT_TRUE(g_fileNotRepairable);
  EXPECT_EQ(g_pageCounts, QList<std::int32_t>{0});
  EXPECT_TRUE(g_outputPaths.isEmpty());
  EXPECT_TRUE(outputs().isEmpty()) << outputs().join(", ").toStdString();
  expectInputUnchanged();
}

// The writer's raw output fits, the document layer's save over it does not: the raw output goes too.
TEST_F(RepairDriverTest, FailedSaveDuringNormalisationLeavesNothing) {
  const QString path = placeInput(withoutCatalog());
  ASSERT_EQ(engine->scanRawFile(path), PdfRepair::RawOutcome::Written);
  const qint64 rawSize = QFileInfo(engine->outputPath).size();
  SetUp();
  repair(path);
  ASSERT_EQ(g_outputPaths.size(), 1);
  ASSERT_GT(QFileInfo(workFolderPath() + g_outputPaths.first()).size(), rawSize) << "the limit must fall between";

  SetUp();
  {
    FileSizeLimit limit{rlim_t(rawSize)};
    repair(path);
  }
  EXPECT_TRUE(g_fileNotRepairable);
  EXPECT_EQ(g_pageCounts, QList<std::int32_t>{0});
  EXPECT_TRUE(g_outputPaths.isEmpty());
  EXPECT_TRUE(outputs().isEmpty()) << outputs().join(", ").toStdString();
  EXPECT_FALSE(g_pdfInstanceLive);
  expectInputUnchanged();
}

TEST_F(RepairDriverTest, StopDuringTheScanRecordsNothingAndKeepsTheInstance) {
  const QString path = placeInput(withoutCatalog());
  engine->onProcessEvents = [] { g_abortRequested = true; };
  repair(path);
  EXPECT_TRUE(g_pageCounts.isEmpty());
  EXPECT_TRUE(g_outputPaths.isEmpty());
  EXPECT_FALSE(g_fileEncrypted || g_fileNotRepairable);
  EXPECT_TRUE(outputs().isEmpty());
  EXPECT_TRUE(g_pdfInstanceLive);
  const InstanceID kept = g_pdfInstanceId;
  expectInputUnchanged();

  // The next repair uses the instance left live, and releases it.
  g_abortRequested = false;
  engine = std::make_unique<PdfRepair>();
  repair(path);
  EXPECT_EQ(g_pageCounts, QList<std::int32_t>{2});
  EXPECT_FALSE(g_pdfInstanceLive);
  EXPECT_EQ(PDLReleaseInstance(kept), 0);
}

TEST_F(RepairDriverTest, StopInsideTheWriterLeavesThePartlyWrittenFileUnnormalised) {
  const QString path = placeInput(withoutCatalog());
  engine->onProcessEvents = [] {
    if (g_outputHandle != nullptr) g_abortRequested = true;
  };
  repair(path);
  EXPECT_TRUE(g_pageCounts.isEmpty());
  EXPECT_FALSE(g_fileEncrypted || g_fileNotRepairable);
  ASSERT_EQ(g_outputPaths.size(), 1);
  EXPECT_EQ(outputs(), g_outputPaths);
  EXPECT_TRUE(written().startsWith("%PDF-1.6")) << "the writer's own header, not the layer's save";
  EXPECT_FALSE(g_pdfInstanceLive);
  EXPECT_TRUE(engine->pageObjects.isEmpty() && engine->pagesNodes.isEmpty() && engine->otherObjects.isEmpty());
  expectInputUnchanged();
}

// A PDF 1.5 file whose pages live in object streams ("/Type /Page", as qpdf writes them) and whose
// cross-reference stream is lost: the repaired file holds every page for other readers too.
TEST_F(RepairDriverTest, ObjectStreamFileWithItsCrossReferenceStreamLost) {
  if (!toolAvailable("qpdf") || !toolAvailable("pdfinfo")) GTEST_SKIP() << "qpdf and pdfinfo make and check the files";
  const QByteArray streamed = throughQpdf(tmp_.path(), QByteArray::fromStdString(pdf::test::SourceFile()),
                                          {"--object-streams=generate", "--min-version=1.5"});
  ASSERT_TRUE(streamed.contains("/Type /ObjStm") && streamed.contains("/Type /XRef"));
  for (bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "overwritten" : "removed");
    SetUp();
    const QByteArray damaged = withXRefStreamDamaged(streamed, overwrite);
    ASSERT_NE(damaged, streamed);
    repair(placeInput(damaged));
    ASSERT_FALSE(g_fileNotRepairable);
    ASSERT_EQ(g_outputPaths.size(), 1);
    EXPECT_EQ(g_pageCounts, QList<std::int32_t>{3});
    EXPECT_EQ(pagesSeenByOtherReaders(workFolderPath() + g_outputPaths.first()), 3);
    expectInputUnchanged();
  }
}

}  // namespace
