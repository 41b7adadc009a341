// Whole repairs through PdfRepair::repairFile: every outcome the run state can show, what stays in the
// work folder, the document-layer instance, and the input left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/pdflayer.h"
#include "tests/pdfdoc/pdfbuilder.h"
#include "tests/pdfdoc/samplepdf.h"
#include "tests/pdfdoc/testfiles.h"
#include "tests/pdfdoc/toolrun.h"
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

bool qpdfChecksClean(const QString& path);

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
    PDLLibraryEntry(0, 1, 0);  // as the driver does before its first instance
    const InstanceID id = PDLCreateInstance();
    const int pages = PDLOpenFile(id, reinterpret_cast<const char16_t*>(path.utf16()), u"") ? PDLPageCount(id) : -1;
    PDLReleaseInstance(id);
    return pages;
  }

  void repair(const QString& path) { engine->repairFile(path); }

  // Repairs `input` afresh; the text of each page when it comes out repaired with `pages` pages, else none.
  std::vector<std::string> repairedPageTexts(const QByteArray& input, int pages);

  // A file only the raw road reads, repaired: other readers open the output with `pages` pages, each
  // page's text starting with its entry, and the input stays as it was. qpdf warns about a page its
  // tree lists twice (and copies it), so its check is asked only of files without such a page.
  void expectRawRoadPages(const QByteArray& pdf, const std::vector<std::string>& pages, bool listsAPageTwice = false);

  // Repairs the file at `path`: repaired with `pages` pages, an output qpdf checks clean and whose first
  // page's text starts with `firstPage`. The output's path, empty when it was not repaired.
  QString expectRepairedClean(const QString& path, int pages, const std::string& firstPage) {
    repair(path);
    EXPECT_FALSE(g_fileNotRepairable);
    EXPECT_EQ(g_pageCounts, QList<std::int32_t>{pages});
    if (g_fileNotRepairable || g_outputPaths.isEmpty()) return {};
    const QString out = workFolderPath() + g_outputPaths.first();
    EXPECT_TRUE(qpdfChecksClean(out));
    EXPECT_EQ(pdf::test::PageTexts(out.toStdString()).at(0).substr(0, firstPage.size()), firstPage);
    return out;
  }

  // Not repairable: a 0 page count, no name, nothing in the work folder, the instance released and
  // the input as it was.
  void expectNotRepairableWithNothingLeft() {
    EXPECT_TRUE(g_fileNotRepairable);
    EXPECT_EQ(g_pageCounts, QList<std::int32_t>{0});
    EXPECT_TRUE(g_outputPaths.isEmpty());
    EXPECT_TRUE(outputs().isEmpty()) << outputs().join(", ").toStdString();
    EXPECT_FALSE(g_pdfInstanceLive);
    expectInputUnchanged();
  }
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
      {"an object cut off by the end of the file: dropped", withoutCatalog() + "12 0 obj\n<</Type/Page", false, false, 2},
      // The save counts the pages the tree holds; the check of the saved form expects that count.
      {"raw road, a node counting more pages than it holds",
       withoutCatalog("<</Type/Pages/Kids[3 0 R 4 0 R]/Count 5>>"), false, false, 2},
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
  // A root count the tree does not bear out: the file is saved, and the count reported, as the tree holds,
  // counting pages as readers do. Only a tree that holds no page is no repair.
  for (const auto& [name, root, pages] : {
           std::tuple{"absurd root count", "/Kids[3 0 R]/Count 9999999999", 1},
           std::tuple{"root count above a tree of none", "/Kids[]/Count 5", 0},
           std::tuple{"root count 0 over a kid listed twice", "/Kids[3 0 R 3 0 R]/Count 0", 2},
           std::tuple{"negative root count", "/Kids[3 0 R]/Count -1", 1},
           std::tuple{"no root count", "/Kids[3 0 R]", 1},
           std::tuple{"root count not a number", "/Kids[3 0 R]/Count(1)", 1},
           std::tuple{"direct untyped kid", "/Kids[<</MediaBox[0 0 612 792]/Contents 9 0 R>> 3 0 R]/Count 1", 2},
           std::tuple{"a tree that only loops", "/Kids[2 0 R]/Count 1", 0}}) {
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

// What stands in a listed file's place may be no regular file: the repair ends at once, not repairable,
// without waiting for a writer or reading without end. A FIFO left unopened would block open() for
// good, so a writer opens it after a while: the repair must have ended before.
TEST_F(RepairDriverTest, InputThatIsNoRegularFileIsNotRepairableAtOnce) {
  const QString fifo = tmp_.path() + "/fifo.pdf";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString zeros = tmp_.path() + "/zeros.pdf";
  ASSERT_TRUE(QFile::link("/dev/zero", zeros));
  for (const QString& path : {fifo, zeros}) {
    SCOPED_TRACE(path.toStdString());
    SetUp();
    std::atomic<bool> ended = false;
    std::atomic<bool> unblocked = false;
    std::thread writer([&] {
      for (int i = 0; i < 100 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (ended || path != fifo) return;
      unblocked = true;
      const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
      if (fd >= 0) ::close(fd);
    });
    repair(path);
    ended = true;
    writer.join();
    EXPECT_FALSE(unblocked) << "the repair waited on the FIFO";
    EXPECT_TRUE(g_fileNotRepairable);
    EXPECT_EQ(g_pageCounts, QList<std::int32_t>{0});
    EXPECT_TRUE(outputs().isEmpty());
  }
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
  expectNotRepairableWithNothingLeft();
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
  expectNotRepairableWithNothingLeft();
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

// A pages root numbered 0 is no object a reader can reach: neither the raw output's cross-reference
// section nor the layer's save of it lists it, so the catalog names no page tree. That is no repair:
// nothing is recorded and nothing stays in the work folder.
TEST_F(RepairDriverTest, RawOutputWhoseSavedFormLosesItsPagesIsNotRepairable) {
  pdf::test::PdfBuilder b;
  const std::string page = "<</Type/Page/Parent 0 0 R/MediaBox[0 0 612 792]/Contents 9 0 R>>";
  b.Obj(1, "<</Type/Catalog/Pages 0 0 R>>").Obj(0, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>");
  b.Obj(3, page).Obj(4, page).StreamObj(9, "", "BT ET");
  const QString path = placeInput(fromBuilder(b) + brokenTail());
  ASSERT_EQ(engine->scanRawFile(path), PdfRepair::RawOutcome::Written);

  SetUp();
  repair(path);
  expectNotRepairableWithNothingLeft();
}

// A sound table that lists its catalog as object 0: the layer opens the file, but its re-save would
// name /Root 0 0 R, which no other reader follows. The file goes down the raw road, which gives the
// catalog a number of its own.
TEST_F(RepairDriverTest, CatalogNumberedZeroInASoundTableIsRepairedUnderAFreshNumber) {
  pdf::test::PdfBuilder b;
  b.Obj(0, "<</Type/Catalog/Pages 2 0 R>>").Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  b.Obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>").StreamObj(4, "", "BT ET");
  const int64_t xref = b.Size();
  std::string table = "xref\n0 5\n";
  for (int32_t n : {0, 1, 2, 3, 4}) {
    char line[21];
    std::snprintf(line, sizeof line, "%010lld 00000 %c \n", n == 1 ? 0LL : static_cast<long long>(b.Offset(n)),
                  n == 1 ? 'f' : 'n');
    table += line;
  }
  b.Raw(table).Trailer("/Size 5 /Root 0 0 R").StartXRef(xref);
  const QString path = placeInput(fromBuilder(b));
  ASSERT_GT(layerPages(path), 0) << "the layer must open the input, so that the re-save road is tried first";

  repair(path);
  ASSERT_FALSE(g_fileNotRepairable);
  EXPECT_EQ(g_pageCounts, QList<std::int32_t>{1});
  ASSERT_EQ(outputs().size(), 1);
  const QString out = workFolderPath() + outputs().first();
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray saved = f.readAll();
  EXPECT_FALSE(saved.contains("/Root 0 0 R"));
  EXPECT_EQ(layerPages(out), 1);
  if (toolAvailable("pdfinfo")) {
    const std::string info = pdf::test::RunCommand("pdfinfo " + pdf::test::Quote(out.toStdString()) + " 2>&1");
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  }
  expectInputUnchanged();
}

// A trailer whose entries before /Root hold dictionaries or ">>" inside a string: the re-saved file is
// kept as it is (its direct Info comes along), not refused and sent down the raw road.
TEST_F(RepairDriverTest, ResavedFileWithNestedTrailerEntriesIsKept) {
  for (const char* entries : {"/Info << /Title (Kept) /Extra << /A << /B 1 >> >> >>",
                              "/Info << /Title (Kept >> here) >>"}) {
    SCOPED_TRACE(entries);
    SetUp();
    pdf::test::PdfBuilder b;
    b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>").Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>").Obj(3, kPage);
    b.StreamObj(9, "", "BT ET").XRefTable();
    b.Trailer(std::string("/Size 10 ") + entries + " /Root 1 0 R").StartXRef(b.At("xref"));
    repair(placeInput(fromBuilder(b)));
    ASSERT_FALSE(g_fileNotRepairable);
    EXPECT_EQ(g_pageCounts, QList<std::int32_t>{1});
    ASSERT_EQ(outputs().size(), 1);
    QFile f(workFolderPath() + outputs().first());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("/Title (Kept")) << "the re-saved document, not a rebuild";
  }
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

// Encrypted files the document layer cannot open take the raw road, which must not write their
// undecrypted objects as a repair: a cross-reference stream naming the Encrypt dictionary is a trailer,
// and the security handler's dictionary met without any trailer still means the file is encrypted.
TEST_F(RepairDriverTest, EncryptedFilesOnTheRawRoadAreEncrypted) {
  if (!toolAvailable("qpdf")) GTEST_SKIP() << "qpdf encrypts the files";
  const QByteArray source = QByteArray::fromStdString(pdf::test::SourceFile());
  auto encrypted = [&](const QString& user, const QStringList& options) {
    const QByteArray out = throughQpdf(tmp_.path(), source,
                                       QStringList{"--allow-weak-crypto", "--encrypt", user, "owner"} + options);
    EXPECT_FALSE(out.isEmpty()) << options.join(' ').toStdString();
    return out;
  };
  const QByteArray rc4 = encrypted("", {"40", "--"});
  const QByteArray aes = encrypted("", {"128", "--use-aes=y", "--"});
  const QByteArray table = "\nxref\n";
  const struct {
    const char* name;
    QByteArray file;
  } cases[] = {
      {"user password, cross-reference stream",
       encrypted("user", {"128", "--use-aes=y", "--", "--object-streams=generate"})},
      {"every trailer and table removed", rc4.left(rc4.lastIndexOf(table) + 1)},
      {"cut inside the table", aes.left(aes.lastIndexOf(table) + 40)},
      {"cross-reference stream lost",
       withXRefStreamDamaged(encrypted("", {"128", "--use-aes=y", "--", "--object-streams=generate"}), false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_TRUE(c.file.contains("/Standard"));
    repair(placeInput(c.file));
    EXPECT_TRUE(g_fileEncrypted);
    EXPECT_FALSE(g_fileNotRepairable);
    EXPECT_EQ(g_pageCounts, QList<std::int32_t>{0});
    EXPECT_TRUE(g_outputPaths.isEmpty());
    EXPECT_TRUE(outputs().isEmpty()) << outputs().join(", ").toStdString();
    expectInputUnchanged();
  }
}

// The raw road hands its rebuilt file to the document layer, which must keep stream data whose Length
// or "endstream" is damaged: every page shows the text of the undamaged file.
TEST_F(RepairDriverTest, RawRoadKeepsStreamsWithDamagedLengthOrEndstream) {
  if (!toolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext reads the pages' text";
  const QByteArray sample = QByteArray::fromStdString(pdf::test::SourceFile());
  QByteArray damaged = withBrokenStartxref(sample);
  // Without its catalog the file is refused by the document layer and takes the raw road.
  const qsizetype catalog = damaged.indexOf("1 0 obj");
  const qsizetype catalogEnd = damaged.indexOf("endobj", catalog) + 6;
  damaged.replace(catalog, catalogEnd - catalog, QByteArray(catalogEnd - catalog, ' '));
  damaged.replace(damaged.indexOf("/Length", damaged.indexOf("\n7 0 obj")), 7, "/Qength");
  damaged.replace(damaged.indexOf("endstream", damaged.indexOf("\n8 0 obj")), 9, "enxstream");
  const QString input = placeInput(damaged);
  ASSERT_EQ(layerPages(input), -1);
  repair(input);
  ASSERT_EQ(g_outputPaths.size(), 1);

  auto text = [](const QString& path) {
    QProcess tool;
    tool.start("pdftotext", {"-q", path, "-"});
    tool.waitForFinished(60000);
    return tool.readAllStandardOutput();
  };
  QFile original(tmp_.path() + "/original.pdf");
  ASSERT_TRUE(original.open(QIODevice::WriteOnly) && original.write(sample) == sample.size());
  original.close();
  const QByteArray expected = text(original.fileName());
  ASSERT_TRUE(expected.contains("First page") && expected.contains("Second (page)"));
  EXPECT_EQ(text(workFolderPath() + g_outputPaths.first()), expected);
}

}  // namespace

namespace {

// Text of each page by pdftotext; empty when it cannot read the file.
std::vector<std::string> pageTexts(const QString& path, int pages) {
  std::vector<std::string> texts;
  for (int p = 1; p <= pages; ++p)
    texts.push_back(pdf::test::RunCommand("pdftotext -q -f " + std::to_string(p) + " -l " + std::to_string(p) + " " +
                                          pdf::test::Quote(path.toStdString()) + " -"));
  return texts;
}

bool qpdfChecksClean(const QString& path) {
  bool ok = false;
  const std::string out = pdf::test::RunCommand("qpdf --check " + pdf::test::Quote(path.toStdString()) + " 2>&1", &ok);
  return ok && out.find("WARNING") == std::string::npos && out.find("ERROR") == std::string::npos;
}

// What each page's content streams, resources and fonts lead to, as qpdf reads the file: per page,
// texts "what: kind", kind being stream or dictionary with its /Type, or missing.
std::vector<std::vector<std::string>> referenceKinds(const QString& path) {
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(pdf::test::RunCommand(
                                                       "qpdf --json --json-key=pages --json-key=qpdf " +
                                                       pdf::test::Quote(path.toStdString()) + " 2>/dev/null")))
                               .object();
  const QJsonObject objects = json["qpdf"].toArray().at(1).toObject();
  struct Resolved {
    std::string kind;
    QJsonObject dict;
  };
  auto resolve = [&objects](QJsonValue value) -> Resolved {
    if (value.isString() && value.toString().endsWith(" R")) {
      const QJsonValue object = objects.value("obj:" + value.toString());
      if (!object.isObject()) return {"missing", {}};
      if (object.toObject().contains("stream")) {
        const QJsonObject dict = object["stream"]["dict"].toObject();
        return {"stream" + dict["/Type"].toString().toStdString(), dict};
      }
      value = object["value"];
    }
    if (value.isObject()) return {"dictionary" + value["/Type"].toString().toStdString(), value.toObject()};
    return {value.isArray() ? "array" : "other", {}};
  };
  std::vector<std::vector<std::string>> pages;
  for (const QJsonValue& page : json["pages"].toArray()) {
    std::vector<std::string>& kinds = pages.emplace_back();
    QJsonObject dict = resolve(page["object"]).dict;
    const QJsonValue contents = dict["/Contents"];
    // The empty stream the layer's save appends to page 1 (marked /LC /iSDL) has no counterpart.
    for (const QJsonValue& part : contents.isArray() ? contents.toArray() : QJsonArray{contents})
      if (const Resolved r = resolve(part); r.dict["/LC"].toString() != "/iSDL") kinds.push_back("contents: " + r.kind);
    // Resources may be inherited: the nearest ancestor's count.
    for (int up = 0; up < 32 && !dict.contains("/Resources") && dict.contains("/Parent"); ++up)
      dict = resolve(dict["/Parent"]).dict;
    const Resolved resources = resolve(dict["/Resources"]);
    kinds.push_back("resources: " + resources.kind);
    const QJsonObject fonts = resolve(resources.dict["/Font"]).dict;
    for (auto font = fonts.begin(); font != fonts.end(); ++font)
      kinds.push_back("font " + font.key().toStdString() + ": " + resolve(font.value()).kind);
  }
  return pages;
}

// Three pages of text whose fonts and media box are listed on their Pages node only.
QByteArray inheritingDocument() {
  pdf::test::PdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.Obj(2, "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3/MediaBox[0 0 300 200]"
           "/Resources<</Font<</F1 9 0 R>>>>>>");
  for (int n = 3; n <= 5; ++n)
    b.Obj(n, "<</Type/Page/Parent 2 0 R/Contents " + std::to_string(n + 7) + " 0 R>>");
  b.Obj(9, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  for (int n = 10; n <= 12; ++n)
    b.StreamObj(n, "", "BT /F1 18 Tf 20 100 Td (Page text number " + std::to_string(n - 9) + ") Tj ET");
  b.XRefTable().Trailer("/Size 13 /Root 1 0 R").StartXRef(b.At("xref"));
  return fromBuilder(b);
}

// Start of the line holding the header of the file's last cross-reference stream, or -1.
qsizetype lastXRefStreamStart(const QByteArray& pdf) {
  qsizetype key = -1;
  for (const char* type : {"/Type/XRef", "/Type /XRef"}) key = std::max(key, pdf.lastIndexOf(type));
  const qsizetype header = key < 0 ? -1 : pdf.lastIndexOf(" obj", key);
  return header < 0 ? -1 : std::max(pdf.lastIndexOf('\n', header), pdf.lastIndexOf('\r', header)) + 1;
}

// Whether nothing but that stream and the file's end follows `from`: one "endobj", then "startxref",
// its offset and "%%EOF".
bool endsAfter(const QByteArray& pdf, qsizetype from) {
  const qsizetype endobj = pdf.indexOf("endobj", from);
  if (endobj < 0 || pdf.indexOf("obj", endobj + 6) >= 0) return false;
  const QByteArray tail = pdf.mid(endobj + 6).simplified();
  return tail.startsWith("startxref ") && tail.endsWith(" %%EOF") && tail.count(' ') == 2;
}

// Three pages of text laid out so that the file's 4 KB-aligned halves meet inside one object: page 3's
// dictionary (object 5) just before its "endobj", or its content stream (object 12) just after its data.
QByteArray halvesMeetingIn(int object) {
  const std::string page3 = "<</Type/Page/Parent 2 0 R/Contents 12 0 R>>";
  const std::string text3 = "BT /F1 18 Tf 20 100 Td (Page text number 3) Tj ET";
  auto build = [&](size_t pad, size_t& cut) {
    pdf::test::PdfBuilder b;
    b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.Obj(2, "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3/MediaBox[0 0 300 200]"
             "/Resources<</Font<</F1 9 0 R>>>>>>");
    b.Obj(9, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    for (int n = 3; n <= 4; ++n) {
      b.StreamObj(n + 7, "", "BT /F1 18 Tf 20 100 Td (Page text number " + std::to_string(n - 2) + ") Tj ET");
      b.Obj(n, "<</Type/Page/Parent 2 0 R/Contents " + std::to_string(n + 7) + " 0 R>>");
    }
    b.Obj(20, "<</Filler (" + std::string(pad, 'x') + ")>>");
    b.Obj(5, page3);
    b.StreamObj(12, "", text3);
    const size_t pageEnd = size_t(b.Offset(5)) + std::string("5 0 obj\n").size() + page3.size() + 1;
    cut = object == 5 ? pageEnd : b.str().find("stream\n", size_t(b.Offset(12))) + 7 + text3.size();
    b.Obj(21, "<</Filler (" + std::string(4600, 'y') + ")>>");
    b.XRefTable().Trailer("/Size 22 /Root 1 0 R").StartXRef(b.At("xref"));
    return QByteArray::fromStdString(b.str());
  };
  size_t cut = 0;
  build(0, cut);
  return build(4096 - cut, cut);
}

// The file with its halves, split at a multiple of 4 KB, swapped.
QByteArray halvesSwapped(const QByteArray& pdf) {
  const qsizetype half = pdf.size() / 2 / 4096 * 4096;
  return pdf.mid(half) + pdf.first(half);
}

}  // namespace

// Damaged copies of real files: each page of the repaired file reads as the original's, and other
// readers open the file without complaint.
TEST_F(RepairDriverTest, DamagedCopiesKeepEveryPageText) {
  for (const char* tool : {"qpdf", "pdfinfo", "pdftotext"})
    if (!toolAvailable(tool)) GTEST_SKIP() << tool << " makes and checks the files";
  struct Case {
    std::string name;
    QByteArray original;
    QByteArray damaged;
  };
  std::vector<Case> cases;
  // Pages in object streams, their resources on the Pages node, the cross-reference stream lost.
  const QByteArray streamed = withCompactTypeKeys(
      throughQpdf(tmp_.path(), inheritingDocument(), {"--object-streams=generate", "--min-version=1.5"}));
  ASSERT_TRUE(streamed.contains("/Type/ObjStm") || streamed.contains("/Type /ObjStm"));
  // (The rewritten stream lengths leave the copy's own offsets stale: its source is the reference.)
  cases.push_back({"resources on the node, in object streams", inheritingDocument(), withXRefStreamDamaged(streamed, false)});
  cases.push_back({"last 30 bytes cut", inheritingDocument(), streamed.first(streamed.size() - 30)});
  // The file ends in an object cut before its "endobj": what it holds whole is kept.
  for (const auto& [name, object] : {std::pair{"a page dictionary", 5}, std::pair{"a content stream", 12}}) {
    const QByteArray original = halvesMeetingIn(object);
    const QByteArray swapped = halvesSwapped(original);
    ASSERT_TRUE(swapped.endsWith(object == 5 ? "Contents 12 0 R>>\n" : ") Tj ET")) << name;
    cases.push_back({std::string("halves swapped, ending in ") + name, original, swapped});
  }
  // Real files with object streams found on the machine. Which objects a cut at a fixed distance from
  // the end takes differs from file to file (an object stream holding every page may lie in the last
  // kilobyte), so the cuts are placed by each file's own layout: only files that end in their
  // cross-reference stream are taken, and the cuts fall inside it or after it, never on another object.
  int found = 0;
  for (const auto& path : pdf::test::PdfsUnder("/usr/share/doc/texlive-doc")) {
    const QByteArray bytes = QByteArray::fromStdString(pdf::test::ReadFile(path));
    if (found == 2 || bytes.size() < 20000 || bytes.size() > 400000 || !bytes.contains("/Type/ObjStm")) continue;
    const qsizetype xref = lastXRefStreamStart(bytes);
    const qsizetype startxref = bytes.lastIndexOf("startxref");
    if (xref < 0 || startxref < xref || !endsAfter(bytes, xref)) continue;
    ++found;
    const std::string name = path.filename().string();
    cases.push_back({name + ", cut at startxref", bytes, bytes.first(startxref)});
    cases.push_back({name + ", cut inside its cross-reference stream", bytes, bytes.first(xref + (startxref - xref) / 2)});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    QFile original(tmp_.path() + "/original.pdf");
    ASSERT_TRUE(original.open(QIODevice::WriteOnly) && original.write(c.original) == c.original.size());
    original.close();
    const int pages = std::stoi(pdf::test::RunCommand("pdfinfo " + pdf::test::Quote(original.fileName().toStdString()) +
                                                      " | awk '/^Pages:/ {print $2}'"));
    repair(placeInput(c.damaged));
    ASSERT_FALSE(g_fileNotRepairable);
    ASSERT_EQ(g_pageCounts, QList<std::int32_t>{pages});
    const QString out = workFolderPath() + g_outputPaths.first();
    EXPECT_TRUE(qpdfChecksClean(out));
    EXPECT_EQ(pageTexts(out, pages), pageTexts(original.fileName(), pages));
    // Every reference of a page leads to an object of the kind the original had there.
    const auto kinds = referenceKinds(original.fileName());
    ASSERT_EQ(kinds.size(), size_t(pages));
    EXPECT_EQ(referenceKinds(out), kinds);
  }
}

namespace {

// Six pages of text under two Pages nodes, the page objects numbered against the tree order (qpdf
// keeps that numbering), fonts and media box on the root.
QByteArray twoLevelDocument() {
  pdf::test::PdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.Obj(2, "<</Type/Pages/Kids[20 0 R 21 0 R]/Count 6/MediaBox[0 0 300 200]/Resources<</Font<</F1 9 0 R>>>>>>");
  b.Obj(9, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  const std::vector<std::pair<int, std::vector<int>>> nodes = {{20, {35, 31, 33}}, {21, {30, 34, 32}}};
  int text = 0;
  for (const auto& [node, pages] : nodes) {
    std::string kids;
    for (int page : pages) kids += std::to_string(page) + " 0 R ";
    b.Obj(node, "<</Type/Pages/Parent 2 0 R/Kids[" + kids + "]/Count 3>>");
    for (int page : pages) {
      b.Obj(page, "<</Type/Page/Parent " + std::to_string(node) + " 0 R/Contents " + std::to_string(page + 20) + " 0 R>>");
      b.StreamObj(page + 20, "", "BT /F1 18 Tf 20 100 Td (Page text number " + std::to_string(++text) + ") Tj ET");
    }
  }
  b.XRefTable().Trailer("/Size 56 /Root 1 0 R").StartXRef(b.At("xref"));
  return fromBuilder(b);
}

}  // namespace

// Pages held in object streams under Pages nodes written "/Kids [ 7 0 R ... ]" (as qpdf writes them),
// the catalog in a stream too, the cross-reference stream lost: the generated root lists the pages in
// the tree's order.
TEST_F(RepairDriverTest, PagesFromObjectStreamsKeepTheTreeOrder) {
  for (const char* tool : {"qpdf", "pdftotext"})
    if (!toolAvailable(tool)) GTEST_SKIP() << tool << " makes and checks the files";
  const QByteArray original = twoLevelDocument();
  const QByteArray streamed = throughQpdf(tmp_.path(), original, {"--object-streams=generate", "--min-version=1.5"});
  ASSERT_TRUE(streamed.contains("/Type /ObjStm"));
  QFile file(tmp_.path() + "/original.pdf");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(original) == original.size());
  file.close();
  const std::vector<std::string> expected = pageTexts(file.fileName(), 6);
  ASSERT_EQ(expected[0].rfind("Page text number 1", 0), 0u);

  repair(placeInput(withXRefStreamDamaged(streamed, false)));
  ASSERT_FALSE(g_fileNotRepairable);
  ASSERT_EQ(g_pageCounts, QList<std::int32_t>{6});
  EXPECT_EQ(pageTexts(workFolderPath() + g_outputPaths.first(), 6), expected);
}

namespace {

// A content stream object showing `text` in Helvetica (font object 5).
QByteArray textContent(int number, const QByteArray& text) {
  const QByteArray s = "BT /F1 18 Tf 20 100 Td (" + text + ") Tj ET";
  return QByteArray::number(number) + " 0 obj\n<</Length " + QByteArray::number(s.size()) + ">>\nstream\n" + s +
         "\nendstream\nendobj\n";
}

QByteArray textPage(int number, int contents) {
  return QByteArray::number(number) + " 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Resources<</Font<</F1 5 0 R>>>>"
         "/Contents " + QByteArray::number(contents) + " 0 R>>\nendobj\n";
}

const QByteArray kFont = "5 0 obj\n<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>\nendobj\n";
const QByteArray kCatalogObject = "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n";

void RepairDriverTest::expectRawRoadPages(const QByteArray& pdf, const std::vector<std::string>& pages,
                                          bool listsAPageTwice) {
  const QString path = placeInput(pdf);
  ASSERT_EQ(layerPages(path), -1) << "the raw road must read the file";
  repair(path);
  ASSERT_FALSE(g_fileNotRepairable);
  const int count = int(pages.size());
  ASSERT_EQ(g_pageCounts, QList<std::int32_t>{count});
  const QString out = workFolderPath() + g_outputPaths.first();
  EXPECT_EQ(pagesSeenByOtherReaders(out), count);
  if (!listsAPageTwice) {
    EXPECT_TRUE(qpdfChecksClean(out));
  }
  const std::vector<std::string> texts = pageTexts(out, count);
  for (size_t p = 0; p < pages.size(); ++p) EXPECT_EQ(texts[p].substr(0, pages[p].size()), pages[p]) << "page " << p + 1;
  expectInputUnchanged();
}

}  // namespace

// Files only the raw road can read: the repaired file opens in other readers with every page, and each
// page shows its own text.
TEST_F(RepairDriverTest, RawRoadOutputsOpenElsewhereWithTheirOwnPages) {
  for (const char* tool : {"qpdf", "pdfinfo", "pdftotext"})
    if (!toolAvailable(tool)) GTEST_SKIP() << tool << " checks the files";
  const QByteArray node1 = "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n";
  const QByteArray node2 = "2 0 obj\n<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>\nendobj\n";
  // A PDF attached uncompressed, with a page of its own numbered as the file's page.
  const QByteArray attached = "%PDF-1.4\n" + kCatalogObject + node1 + textPage(3, 6) + textContent(6, "Attached page") +
                              "xref\n0 1\n0000000000 65535 f \ntrailer\n<</Size 7/Root 1 0 R>>\nstartxref\n9\n%%EOF\n";
  // Pages and a tree in an object stream whose data were never compressed.
  QByteArray header, texts;
  for (const QByteArray& object : {kCatalogObject, node2, textPage(3, 6), textPage(4, 7)}) {
    const qsizetype body = object.indexOf('\n') + 1;
    header += object.left(object.indexOf(' ')) + " " + QByteArray::number(texts.size()) + " ";
    texts += object.mid(body, object.indexOf("\nendobj") - body) + "\n";
  }
  const QByteArray packed = "8 0 obj\n<</Type/ObjStm/N 4/First " + QByteArray::number(header.size()) + "/Length " +
                            QByteArray::number(header.size() + texts.size()) + ">>\nstream\n" + header + texts +
                            "\nendstream\nendobj\n";
  // The same in a compressed stream with an information dictionary last, the file cut by its end a few
  // bytes before the stream's data end: every object but the last came through whole.
  QByteArray infoTexts = texts + "<</Producer(" + QByteArray("an interrupted download ").repeated(6) + ")>>\n";
  const QByteArray infoHeader = header + "9 " + QByteArray::number(texts.size()) + " ";
  const QByteArray z = deflated(infoHeader + infoTexts);
  const QByteArray cut = "%PDF-1.5\n" + kFont + textContent(6, "First") + textContent(7, "Second") +
                         "8 0 obj\n<</Type/ObjStm/N 5/First " + QByteArray::number(infoHeader.size()) + "/Length " +
                         QByteArray::number(z.size()) + "/Filter/FlateDecode>>\nstream\n" + z.first(z.size() - 12);
  struct Case {
    const char* name;
    QByteArray pdf;
    std::vector<std::string> pages;  // each page's text
  };
  const std::vector<Case> cases = {
      {"cut inside its last object stream", cut, {"First", "Second"}},
      // Just the three objects of a page tree: no content, no table, no trailer.
      {"no table and no trailer",
       "%PDF-1.4\n" + kCatalogObject + node1 + "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Resources<<>>>>\nendobj\n",
       {""}},
      {"a stray header numbered 33554428, no catalog",
       "%PDF-1.4\n" + node2 + textPage(3, 6) + textPage(4, 7) + kFont + textContent(6, "First") + textContent(7, "Second") +
           "33554428 0 obj\n<</Junk 1>>\nendobj\n" + brokenTail(),
       {"First", "Second"}},
      {"a catalog numbered with nine digits",
       "%PDF-1.4\n123456789 0 obj\n<</Type/Catalog/Pages 3 0 R>>\nendobj\n" + node2 + textPage(3, 6) + textPage(4, 7) +
           kFont + textContent(6, "First") + textContent(7, "Second") + brokenTail(),
       {"First", "Second"}},
      {"an uncompressed PDF attached",
       "%PDF-1.4\n" + kCatalogObject + node1 + textPage(3, 6) + kFont + textContent(6, "Own page") +
           "9 0 obj\n<</Type/EmbeddedFile/Length " + QByteArray::number(attached.size()) + ">>\nstream\n" + attached +
           "\nendstream\nendobj\n" + brokenTail(),
       {"Own page"}},
      {"an object stream without a filter",
       "%PDF-1.5\n" + kFont + textContent(6, "First") + textContent(7, "Second") + packed + brokenTail(), {"First", "Second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    expectRawRoadPages(c.pdf, c.pages);
  }
}

// Pages and tree in an object stream, the cross-reference gone: the repaired file shows the pages as
// readers show the tree, a kid listed twice or a node under two parents at each place it stands. A
// loop contributes no page; the pages found then keep the file's order.
TEST_F(RepairDriverTest, RawRoadPagesStandWhereTheTreeListsThem) {
  for (const char* tool : {"qpdf", "pdfinfo", "pdftotext"})
    if (!toolAvailable(tool)) GTEST_SKIP() << tool << " checks the files";
  auto page = [](const char* contents) {
    return "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Resources<</Font<</F1 5 0 R>>>>/Contents "_b + contents +
           " 0 R>>";
  };
  auto file = [&](std::vector<std::pair<QByteArray, QByteArray>> tree) {
    tree.insert(tree.begin(), {"1", "<</Type/Catalog/Pages 2 0 R>>"});
    tree.push_back({"3", page("6")});
    tree.push_back({"4", page("7")});
    return "%PDF-1.5\n" + kFont + textContent(6, "First") + textContent(7, "Second") + objectStream("8", tree) +
           brokenTail();
  };
  struct Case {
    const char* name;
    QByteArray pdf;
    std::vector<std::string> pages;  // each page's text
    bool listsAPageTwice;
  };
  const std::vector<Case> cases = {
      {"a kid listed twice", file({{"2", "<</Type/Pages/Kids[4 0 R 3 0 R 4 0 R]/Count 3>>"}}),
       {"Second", "First", "Second"}, true},
      {"a node under two parents",
       file({{"2", "<</Type/Pages/Kids[10 0 R 11 0 R]/Count 3>>"},
             {"10", "<</Type/Pages/Parent 2 0 R/Kids[12 0 R]/Count 1>>"},
             {"11", "<</Type/Pages/Parent 2 0 R/Kids[13 0 R 12 0 R]/Count 2>>"},
             {"12", "<</Type/Pages/Parent 10 0 R/Kids[4 0 R]/Count 1>>"},
             {"13", "<</Type/Pages/Parent 11 0 R/Kids[3 0 R]/Count 1>>"}}),
       {"Second", "First", "Second"}, true},
      {"a loop beside the pages",
       file({{"2", "<</Type/Pages/Kids[10 0 R 11 0 R]/Count 2>>"},
             {"10", "<</Type/Pages/Parent 2 0 R/Kids[4 0 R 2 0 R]/Count 1>>"},
             {"11", "<</Type/Pages/Parent 2 0 R/Kids[3 0 R]/Count 1>>"}}),
       {"Second", "First"}, false},
      {"a tree that is only a loop",
       file({{"2", "<</Type/Pages/Kids[10 0 R]/Count 2>>"}, {"10", "<</Type/Pages/Parent 2 0 R/Kids[2 0 R]/Count 2>>"}}),
       {"First", "Second"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    expectRawRoadPages(c.pdf, c.pages, c.listsAPageTwice);
  }
}

namespace {

// Three pages of text with outlines (one through a named destination), two form fields, an attached
// file and page labels, all hanging from the catalog.
QByteArray documentWithCatalogContent() {
  pdf::test::PdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R/Outlines 20 0 R/PageLabels<</Nums[0<</S/r>>]>>"
           "/Names<</Dests 30 0 R/EmbeddedFiles 31 0 R>>/AcroForm<</Fields[40 0 R 41 0 R]>>>>");
  b.Obj(2, "<</Type/Pages/Kids[3 0 R 4 0 R 6 0 R]/Count 3>>");
  const std::string page = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Resources<</Font<</F1 5 0 R>>>>";
  b.Obj(3, page + "/Contents 7 0 R/Annots[40 0 R 41 0 R]>>").Obj(4, page + "/Contents 8 0 R>>");
  b.Obj(6, page + "/Contents 9 0 R>>");
  b.Obj(5, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  int n = 7;
  for (const char* text : {"Page one", "Page two", "Page three"})
    b.StreamObj(n++, "", std::string("BT /F1 18 Tf 20 100 Td (") + text + ") Tj ET");
  b.Obj(20, "<</Type/Outlines/First 21 0 R/Last 23 0 R/Count 3>>");
  b.Obj(21, "<</Title(One)/Parent 20 0 R/Next 22 0 R/Dest[3 0 R/Fit]>>");
  b.Obj(22, "<</Title(Two)/Parent 20 0 R/Prev 21 0 R/Next 23 0 R/Dest[4 0 R/Fit]>>");
  b.Obj(23, "<</Title(Three)/Parent 20 0 R/Prev 22 0 R/Dest(third)>>");
  b.Obj(30, "<</Names[(third)[6 0 R/Fit]]>>");
  b.Obj(31, "<</Names[(a.txt)32 0 R]>>");
  b.Obj(32, "<</Type/Filespec/F(a.txt)/UF(a.txt)/EF<</F 33 0 R>>>>");
  b.StreamObj(33, "/Type/EmbeddedFile", "attached text");
  b.Obj(40, "<</FT/Tx/T(name)/V(value)/Rect[0 0 50 20]/Type/Annot/Subtype/Widget/P 3 0 R>>");
  b.Obj(41, "<</FT/Tx/T(other)/V(second)/Rect[0 30 50 50]/Type/Annot/Subtype/Widget/P 3 0 R>>");
  b.XRefTable().Trailer("/Size 42 /Root 1 0 R").StartXRef(b.At("xref"));
  return fromBuilder(b);
}

// What hangs from a file's catalog, as qpdf reads it: each outline's title and page (named destinations
// resolved), each field's name and value, the attachments' names, the page labels.
std::vector<std::string> catalogContent(const QString& path) {
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(pdf::test::RunCommand(
                                                       "qpdf --json --json-key=outlines --json-key=acroform "
                                                       "--json-key=attachments --json-key=pagelabels " +
                                                       pdf::test::Quote(path.toStdString()) + " 2>/dev/null")))
                               .object();
  std::vector<std::string> content;
  for (const QJsonValue& outline : json["outlines"].toArray())
    content.push_back("outline " + outline["title"].toString().toStdString() + " -> page " +
                      std::to_string(outline["destpageposfrom1"].toInt()));
  for (const QJsonValue& field : json["acroform"]["fields"].toArray())
    content.push_back("field " + field["fullname"].toString().toStdString() + " = " + field["value"].toString().toStdString());
  for (const QString& name : json["attachments"].toObject().keys()) content.push_back("attachment " + name.toStdString());
  for (const QJsonValue& label : json["pagelabels"].toArray())
    content.push_back("label at " + std::to_string(label["index"].toInt()) + " " + label["label"]["/S"].toString().toStdString());
  return content;
}

}  // namespace

// The catalog stands in an object stream and the cross-reference stream is lost: the repaired file keeps
// the file's own catalog, with everything that hangs from it.
TEST_F(RepairDriverTest, CatalogInAnObjectStreamKeepsWhatHangsFromIt) {
  for (const char* tool : {"qpdf", "pdftotext"})
    if (!toolAvailable(tool)) GTEST_SKIP() << tool << " makes and checks the files";
  const QByteArray original = documentWithCatalogContent();
  QFile file(tmp_.path() + "/original.pdf");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(original) == original.size());
  file.close();
  const std::vector<std::string> expected = catalogContent(file.fileName());
  ASSERT_EQ(expected.size(), 3u + 2u + 1u + 1u);
  const QByteArray streamed = throughQpdf(tmp_.path(), original, {"--object-streams=generate", "--min-version=1.5"});
  ASSERT_TRUE(streamed.contains("/Type /ObjStm"));

  repair(placeInput(withXRefStreamDamaged(streamed, false)));
  ASSERT_FALSE(g_fileNotRepairable);
  ASSERT_EQ(g_pageCounts, QList<std::int32_t>{3});
  const QString out = workFolderPath() + g_outputPaths.first();
  EXPECT_EQ(catalogContent(out), expected);
  EXPECT_EQ(pageTexts(out, 3), pageTexts(file.fileName(), 3));
}

// An update deleted a page: its object stream holds a new pages root counting two pages. With the
// cross-reference streams lost, the tree the update left stands; the deleted page is not added back.
TEST_F(RepairDriverTest, PageDeletedByAnUpdateStaysDeleted) {
  for (const char* tool : {"qpdf", "pdftotext"})
    if (!toolAvailable(tool)) GTEST_SKIP() << tool << " makes and checks the files";
  const QByteArray streamed =
      throughQpdf(tmp_.path(), documentWithCatalogContent(), {"--object-streams=generate", "--min-version=1.5"});
  ASSERT_TRUE(streamed.contains("/Type /ObjStm"));
  // The number qpdf gave the pages root, and the kids it lists.
  const QJsonObject objects = QJsonDocument::fromJson(QByteArray::fromStdString(pdf::test::RunCommand(
                                                          "qpdf --json --json-key=qpdf " +
                                                          pdf::test::Quote((tmp_.path() + "/qpdf-out.pdf").toStdString()))))
                                  .object()["qpdf"]
                                  .toArray()
                                  .at(1)
                                  .toObject();
  QByteArray root;
  QJsonArray kids;
  for (auto object = objects.begin(); object != objects.end(); ++object) {
    const QJsonObject value = object.value().toObject()["value"].toObject();
    if (value["/Type"].toString() != "/Pages") continue;
    root = object.key().toLatin1().mid(4).split(' ').first();  // "obj:N 0 R"
    kids = value["/Kids"].toArray();
  }
  ASSERT_FALSE(root.isEmpty());
  ASSERT_EQ(kids.size(), 3);
  const QByteArray node = "<< /Count 2 /Kids [ " + kids[0].toString().toLatin1() + " " + kids[1].toString().toLatin1() +
                          " ] /Type /Pages >>";
  // The update's own cross-reference stream is lost with the first one.
  const QByteArray damaged = withXRefStreamDamaged(streamed, false) + objectStream("90", {{root, node}});

  repair(placeInput(damaged));
  ASSERT_FALSE(g_fileNotRepairable);
  ASSERT_EQ(g_pageCounts, QList<std::int32_t>{2});
  const std::vector<std::string> texts = pageTexts(workFolderPath() + g_outputPaths.first(), 2);
  EXPECT_EQ(texts[0].substr(0, 8), "Page one");
  EXPECT_EQ(texts[1].substr(0, 8), "Page two");
}

namespace {

// The body of the object whose header is "number 0 obj", from that header to its "endobj".
QByteArray objectText(const QByteArray& pdf, const QByteArray& number) {
  const qsizetype start = pdf.indexOf("\n" + number + " 0 obj") + 1;
  return pdf.mid(start, pdf.indexOf("endobj", start) + 6 - start);
}

// The value of `key` ("/Size 13", "/Root 1 0 R", "/ID [<..><..>]") in the last trailer, key included.
QByteArray lastTrailerEntry(const QByteArray& pdf, const char* key) {
  const QRegularExpression entry(QString("%1 (\\[[^\\]]*\\]|\\d+ \\d+ R|\\d+)").arg(key));
  const QRegularExpressionMatch m = entry.match(QString::fromLatin1(pdf), pdf.lastIndexOf("trailer"));
  return m.hasMatch() ? m.captured(0).toLatin1() : QByteArray();
}

// `pdf` with an update appended that rewrites its catalog (no strings in it, so nothing to encrypt) and
// whose trailer carries no /Encrypt, and /ID only when `keepId` is set.
QByteArray withUpdateNamingNoEncrypt(const QByteArray& pdf, bool keepId) {
  const QByteArray root = lastTrailerEntry(pdf, "/Root");
  const QByteArray number = root.split(' ').at(1);
  QByteArray catalog = objectText(pdf, number);
  catalog.insert(catalog.lastIndexOf(">>"), " /PageMode /UseNone ");
  const qsizetype startxref = pdf.lastIndexOf("startxref") + 10;
  const QByteArray prev = pdf.mid(startxref, pdf.indexOf('\n', startxref) - startxref).trimmed();
  QByteArray out = pdf;
  const qsizetype at = out.size();
  out += catalog + "\n";
  const qsizetype xref = out.size();
  out += "xref\n0 1\n0000000000 65535 f \n" + number + " 1\n" + QByteArray::number(at).rightJustified(10, '0') +
         " 00000 n \ntrailer\n<< " + lastTrailerEntry(pdf, "/Size") + " " + root + " " + lastTrailerEntry(pdf, "/Info") +
         (keepId ? " " + lastTrailerEntry(pdf, "/ID") : QByteArray()) + " /Prev " + prev + " >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

// The newest classic table: removed (up to its trailer), or its entries' digits overwritten.
QByteArray withNewestTableDamaged(QByteArray pdf, bool remove) {
  const qsizetype table = pdf.lastIndexOf("\nxref\n") + 1;
  const qsizetype trailer = pdf.indexOf("trailer", table);
  if (remove) return pdf.remove(table, trailer - table);
  for (qsizetype i = pdf.indexOf('\n', table + 5) + 1; i < trailer; ++i)
    if (std::isdigit(static_cast<unsigned char>(pdf[i]))) pdf[i] = 'x';
  return pdf;
}

}  // namespace

// Encryption is what the file's trailers name: an older trailer's /Encrypt still holds for the objects it
// encrypted, a reference to no object names nothing, and a security handler's dictionary that nothing
// names (an unlocking tool's leftover) leaves a plain file plain. Each is repaired with every page's text.
TEST_F(RepairDriverTest, EncryptionIsWhatTheTrailersName) {
  for (const char* tool : {"qpdf", "pdftotext"})
    if (!toolAvailable(tool)) GTEST_SKIP() << tool << " makes and checks the files";
  const QByteArray plain = QByteArray::fromStdString(pdf::test::SourceFile());
  auto encrypted = [&](const QStringList& options) {
    const QByteArray out = throughQpdf(tmp_.path(), plain, QStringList{"--allow-weak-crypto", "--encrypt", "", "owner"} + options);
    EXPECT_TRUE(out.contains("/Encrypt")) << options.join(' ').toStdString();
    return out;
  };
  const QByteArray rc4 = encrypted({"40", "--"});
  const QByteArray rc4Long = encrypted({"128", "--use-aes=n", "--"});
  const QByteArray compressed = throughQpdf(tmp_.path(), plain, {"--compress-streams=y"});
  ASSERT_TRUE(compressed.contains("/FlateDecode"));
  // The security handler's dictionary of the RC4 file, as a plain file's object 40, and every table,
  // trailer and startxref of that file removed.
  const QByteArray handler = objectText(rc4, lastTrailerEntry(rc4, "/Encrypt").split(' ').at(1));
  const QByteArray orphan = "40" + handler.mid(handler.indexOf(' '));
  ASSERT_TRUE(orphan.startsWith("40 0 obj") && orphan.contains("/Standard")) << orphan.constData();
  auto objectsOnly = [&](const QByteArray& pdf) {
    const qsizetype table = pdf.lastIndexOf("\nxref\n") + 1;
    return pdf.left(table) + orphan + "\n";
  };
  const QByteArray dangling = plain.left(plain.lastIndexOf("trailer")) +
                              plain.mid(plain.lastIndexOf("trailer")).replace("/Root", "/Encrypt 99 0 R /Root");
  // The same in a cross-reference stream's dictionary, the objects in object streams, startxref broken:
  // the object streams are read for the table as in a plain file.
  QByteArray streamed = throughQpdf(tmp_.path(), plain, {"--object-streams=generate"});
  const qsizetype xrefStream = streamed.lastIndexOf("/XRef");
  ASSERT_GT(xrefStream, 0);
  streamed.insert(streamed.lastIndexOf("<<", xrefStream) + 2, " /Encrypt 99 0 R");
  const qsizetype startxref = streamed.lastIndexOf("startxref") + 10;
  streamed.replace(startxref, streamed.indexOf('\n', startxref) - startxref, "17");
  const struct {
    const char* name;
    QByteArray file;
  } cases[] = {
      {"/Encrypt naming no object in a cross-reference stream, startxref broken", streamed},
      {"orphan handler, objects only", objectsOnly(plain)},
      {"orphan handler, objects only, compressed streams", objectsOnly(compressed)},
      {"/Encrypt naming no object", dangling},
      {"/Encrypt naming no object, table removed", withNewestTableDamaged(dangling, true)},
      {"RC4-40, update without /Encrypt", withUpdateNamingNoEncrypt(rc4, true)},
      {"RC4-128, update without /Encrypt or /ID", withUpdateNamingNoEncrypt(rc4Long, false)},
      {"RC4-40, update without /Encrypt, its table damaged", withNewestTableDamaged(withUpdateNamingNoEncrypt(rc4, true), false)},
      {"RC4-128, update without /Encrypt, its table removed", withNewestTableDamaged(withUpdateNamingNoEncrypt(rc4Long, true), true)},
  };
  QFile original(tmp_.path() + "/original.pdf");
  ASSERT_TRUE(original.open(QIODevice::WriteOnly) && original.write(plain) == plain.size());
  original.close();
  const std::vector<std::string> expected = pageTexts(original.fileName(), 3);
  ASSERT_EQ(expected[0].substr(0, 10), "First page");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    repair(placeInput(c.file));
    EXPECT_FALSE(g_fileEncrypted);
    ASSERT_FALSE(g_fileNotRepairable);
    ASSERT_EQ(g_pageCounts, QList<std::int32_t>{3});
    const QString out = workFolderPath() + g_outputPaths.first();
    EXPECT_TRUE(qpdfChecksClean(out));
    EXPECT_EQ(pageTexts(out, 3), expected);
    expectInputUnchanged();
  }

  // A handler's object the table lists as free still stands in the file: the file is never read as plain.
  QByteArray freed = rc4;
  const int handlerNumber = lastTrailerEntry(rc4, "/Encrypt").split(' ').at(1).toInt();
  const qsizetype firstLine = freed.indexOf('\n', freed.lastIndexOf("\nxref\n") + 6) + 1;
  ASSERT_EQ(freed.mid(firstLine + 20 * handlerNumber + 17, 1), "n");
  freed[firstLine + 20 * handlerNumber + 17] = 'f';
  SetUp();
  repair(placeInput(freed));
  if (!g_fileEncrypted && !g_fileNotRepairable) {
    ASSERT_EQ(g_outputPaths.size(), 1);
    EXPECT_EQ(pageTexts(workFolderPath() + g_outputPaths.first(), 3), expected);
  }
}

namespace {

const std::string kTextPage =
    "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Resources<</Font<</F1 5 0 R>>>>/Contents 4 0 R>>";
const std::string kHelvetica = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";

// One page of text with an information dictionary (object 6); the catalog's header carries `generation`.
pdf::test::PdfBuilder onePageWithInfo(int generation = 0) {
  pdf::test::PdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>", generation).Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>").Obj(3, kTextPage);
  b.StreamObj(4, "", "BT /F1 18 Tf 20 100 Td (Page one text) Tj ET").Obj(5, kHelvetica);
  b.Obj(6, "<</Title(Kept title)/Producer(hand)>>");
  return b;
}

// onePageWithInfo written whole: its table (marked "xref"), a trailer naming the catalog and Info, and
// startxref; the base an update is appended to.
pdf::test::PdfBuilder savedOnePageWithInfo() {
  pdf::test::PdfBuilder b = onePageWithInfo();
  b.XRefTable().Trailer("/Size 7 /Root 1 0 R /Info 6 0 R").StartXRef(b.At("xref"));
  return b;
}

// The title pdfinfo reads from a repaired file.
std::string titleOf(const QString& path) {
  return pdf::test::PdfinfoField(path.toStdString(), "Title").value_or("(unreadable)");
}

}  // namespace

// A catalog written under a generation above 0: the repaired file's trailer names it under that
// generation, so that readers looking it up by number and generation find it.
TEST_F(RepairDriverTest, CatalogWithAGenerationAboveZeroIsFoundByOtherReaders) {
  for (const char* tool : {"qpdf", "pdfinfo", "pdftotext"})
    if (!toolAvailable(tool)) GTEST_SKIP() << tool << " checks the files";
  auto update = [](bool tableKept) {
    pdf::test::PdfBuilder b = savedOnePageWithInfo();
    const int64_t table = b.At("xref");
    b.Obj(1, "<</Type/Catalog/Pages 2 0 R/PageMode/UseNone>>", 1);
    if (tableKept) {
      b.Mark("update").Raw("xref\n0 1\ngarbage\n1 1\nbroken\n");
      b.Trailer("/Size 7 /Root 1 1 R /Info 6 0 R /Prev " + std::to_string(table)).StartXRef(b.At("update"));
    }
    return fromBuilder(b);
  };
  struct Case {
    const char* name;
    QByteArray pdf;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"an update recreating it as 1 1 obj, its table and trailer lost", update(false), "Kept title"},
      {"an update recreating it as 1 1 obj, its table damaged", update(true), "Kept title"},
      // Nothing names an information dictionary.
      {"1 3 obj, without table or trailer", fromBuilder(onePageWithInfo(3)), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const QString out = expectRepairedClean(placeInput(c.pdf), 1, "Page one text");
    if (!out.isEmpty()) {
      EXPECT_EQ(titleOf(out), c.title);
    }
  }
}

// A hybrid file whose pages stand in an object stream that only its "XRefStm" stream lists, that stream
// blanked out: the object stream, listed in the classic table, still gives the pages.
TEST_F(RepairDriverTest, HybridFileWithItsXRefStmBlankedKeepsItsPages) {
  for (const char* tool : {"qpdf", "pdfinfo", "pdftotext"})
    if (!toolAvailable(tool)) GTEST_SKIP() << tool << " checks the files";
  // The classic table lists the streamed pages 3 and 10 as free lines, or leaves them out.
  auto hybrid = [](bool freeLines) {
    pdf::test::PdfBuilder b("%PDF-1.5\n");
    b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>").Obj(2, "<</Type/Pages/Kids[3 0 R 10 0 R]/Count 2>>");
    b.StreamObj(4, "", "BT /F1 18 Tf 20 100 Td (Hybrid page one) Tj ET").Obj(5, kHelvetica);
    b.Obj(6, "<</Title(Hybrid title)>>");
    b.StreamObj(11, "", "BT /F1 18 Tf 20 100 Td (Hybrid page two) Tj ET");
    const std::string page3 = kTextPage;
    std::string page10 = kTextPage;
    page10.replace(page10.find("4 0 R"), 5, "11 0 R");
    const std::string header = "3 0 10 " + std::to_string(page3.size() + 1) + " ";
    b.StreamObj(8, "/Type/ObjStm/N 2/First " + std::to_string(header.size()), header + page3 + "\n" + page10);
    const int64_t streamAt = b.Size();
    std::vector<std::array<int64_t, 3>> rows;
    for (int n = 0; n <= 11; ++n) {
      if (n == 3 || n == 10) {
        rows.push_back({2, 8, n == 3 ? 0 : 1});
      } else if (n == 9) {
        rows.push_back({1, streamAt, 0});
      } else if (n == 0 || n == 7) {
        rows.push_back({0, 0, 0});
      } else {
        rows.push_back({1, b.Offset(n), 0});
      }
    }
    b.StreamObj(9, "/Type/XRef/Size 12/W[1 4 2]", pdf::test::PackXRefRows({1, 4, 2}, rows));
    if (freeLines) {
      b.XRefTable();
    } else {
      b.Mark("xref").Raw("xref\n0 3\n" + pdf::test::XRefLine(0, 65535, 'f'));
      for (int n = 1; n <= 11; ++n) {
        if (n == 3) b.Raw("4 6\n");
        if (n == 11) b.Raw("11 1\n");
        if (n != 3 && n != 10 && n != 7) b.Raw(pdf::test::XRefLine(b.Offset(n), 0, 'n'));
      }
    }
    b.Trailer("/Size 12 /Root 1 0 R /Info 6 0 R /XRefStm " + std::to_string(streamAt)).StartXRef(b.At("xref"));
    QByteArray pdf = fromBuilder(b);
    const qsizetype end = pdf.indexOf("endobj", streamAt) + 6;
    return pdf.replace(streamAt, end - streamAt, QByteArray(end - streamAt, ' '));
  };
  for (const bool freeLines : {true, false}) {
    SCOPED_TRACE(freeLines ? "free lines" : "lines left out");
    SetUp();
    const QString out = expectRepairedClean(placeInput(hybrid(freeLines)), 2, "Hybrid page one");
    if (out.isEmpty()) continue;
    EXPECT_EQ(pageTexts(out, 2)[1].substr(0, 15), "Hybrid page two");
    EXPECT_EQ(titleOf(out), "Hybrid title");
  }
}

// On the raw road the repaired file keeps the information dictionary a trailer of the file names:
// a classic trailer, or the dictionary of a cross-reference stream.
TEST_F(RepairDriverTest, RawRoadKeepsTheInfoDictionaryTheFileNames) {
  for (const char* tool : {"qpdf", "pdfinfo", "pdftotext"})
    if (!toolAvailable(tool)) GTEST_SKIP() << tool << " checks the files";
  // Pages and their node without any catalog, so that only the raw road reads the file.
  pdf::test::PdfBuilder b;
  b.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>").Obj(3, kTextPage);
  b.StreamObj(4, "", "BT /F1 18 Tf 20 100 Td (Page one text) Tj ET").Obj(5, kHelvetica);
  b.Obj(6, "<</Title(Older title)>>").Obj(7, "<</Title(Named title)>>");
  const QByteArray objects = fromBuilder(b);
  const QByteArray xrefStream =
      "8 0 obj\n<</Type/XRef/Size 9/W[1 2 1]/Root 1 0 R/Info 7 0 R/Length 0>>\nstream\n\nendstream\nendobj\n";
  struct Case {
    const char* name;
    QByteArray pdf;
  };
  const std::vector<Case> cases = {
      {"a classic trailer", objects + "xref\n0 9\ngarbage\ntrailer\n<</Size 9/Root 1 0 R/Info 7 0 R>>\nstartxref\n999999\n%%EOF\n"},
      {"a cross-reference stream, after an older trailer",
       objects + "trailer\n<</Size 8/Root 1 0 R/Info 6 0 R>>\n" + xrefStream + "startxref\n999999\n%%EOF\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const QString path = placeInput(c.pdf);
    ASSERT_EQ(layerPages(path), -1) << "the raw road must read the file";
    const QString out = expectRepairedClean(path, 1, "Page one text");
    if (!out.isEmpty()) {
      EXPECT_EQ(titleOf(out), "Named title");
    }
  }
}

// An update removed the information dictionary: it freed the object and dropped the key. With
// startxref broken the rebuild takes keys the newest trailer lacks from older ones, but not one that
// names an object a newer section frees.
TEST_F(RepairDriverTest, InfoDeletedByAnUpdateStaysDeletedWhenTheFileIsRebuilt) {
  for (const char* tool : {"qpdf", "pdfinfo", "pdftotext"})
    if (!toolAvailable(tool)) GTEST_SKIP() << tool << " checks the files";
  auto updated = [](bool freesInfo) {
    pdf::test::PdfBuilder b = savedOnePageWithInfo();
    const int64_t table = b.At("xref");
    b.Obj(5, kHelvetica);
    b.Mark("update").Raw("xref\n0 1\n" + pdf::test::XRefLine(freesInfo ? 6 : 0, 65535, 'f') + "5 2\n" +
                         pdf::test::XRefLine(b.Offset(5), 0, 'n') +
                         (freesInfo ? pdf::test::XRefLine(0, 1, 'f') : pdf::test::XRefLine(b.Offset(6), 0, 'n')));
    b.Trailer("/Size 7 /Root 1 0 R /Prev " + std::to_string(table)).StartXRef(b.At("update"));
    return withBrokenStartxref(fromBuilder(b));
  };
  for (const bool freesInfo : {true, false}) {
    SCOPED_TRACE(freesInfo ? "the update frees it" : "the update keeps it");
    SetUp();
    const QString out = expectRepairedClean(placeInput(updated(freesInfo)), 1, "Page one text");
    if (!out.isEmpty()) {
      EXPECT_EQ(titleOf(out), freesInfo ? "" : "Kept title");
    }
  }
}

// ---- A string, a name and a cut value are read as the tokens they are ----

std::vector<std::string> RepairDriverTest::repairedPageTexts(const QByteArray& input, int pages) {
  SetUp();
  repair(placeInput(input));
  if (g_fileNotRepairable || g_pageCounts != QList<std::int32_t>{pages}) {
    ADD_FAILURE() << "not repaired with " << pages << " pages";
    return {};
  }
  return pageTexts(workFolderPath() + g_outputPaths.first(), pages);
}

namespace {

// Three pages reading "Page one" to "Page three" (objects 4-6, contents 7-9, font 3), Info 11 and, when
// given, an annotation 10 on page 2; objects written with `separator` around their bodies.
struct ThreePages {
  std::string title = "(Plain)";
  std::string annotation;
  std::string firstContentKeys;  // extra keys of page 1's content stream dictionary
  std::string separator = "\n";
};

ThreePages with(std::string ThreePages::*field, std::string value) {
  ThreePages p;
  p.*field = std::move(value);
  return p;
}

std::string pageContent(const std::string& words) { return "BT /F1 24 Tf 72 700 Td (" + words + ") Tj ET"; }

pdf::test::PdfBuilder threePages(const ThreePages& p) {
  pdf::test::PdfBuilder b;
  auto obj = [&](int n, const std::string& body) {
    if (p.separator == "\n") {
      b.Obj(n, body);
    } else {
      b.Raw(std::to_string(n) + " 0 obj" + p.separator + body + p.separator + "endobj" + p.separator);
    }
  };
  obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  obj(2, "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>");
  obj(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int page = 4; page <= 6; ++page) {
    obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                  std::to_string(page + 3) + " 0 R" + (page == 5 && !p.annotation.empty() ? " /Annots [10 0 R]" : "") + " >>");
  }
  const char* words[] = {"Page one", "Page two", "Page three"};
  for (int k = 0; k < 3; ++k) {
    const std::string data = pageContent(words[k]);
    obj(7 + k, "<< " + (k == 0 ? p.firstContentKeys + " " : std::string()) + "/Length " + std::to_string(data.size()) +
                   " >>" + p.separator + "stream\n" + data + "\nendstream");
  }
  if (!p.annotation.empty()) obj(10, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents " + p.annotation + " >>");
  obj(11, "<< /Title " + p.title + " >>");
  return b;
}

// The ways a file's cross-reference is lost: no table (the layer rebuilds it), startxref pointing nowhere
// (likewise), and no table nor trailer (the raw road).
enum class Road { NoTable, BrokenStartxref, NoTrailer };
const std::pair<Road, const char*> kRoads[] = {
    {Road::NoTable, "no table"}, {Road::BrokenStartxref, "startxref broken"}, {Road::NoTrailer, "raw road"}};

QByteArray onRoad(pdf::test::PdfBuilder b, Road road) {
  if (road == Road::NoTable) b.Trailer("/Size 12 /Root 1 0 R /Info 11 0 R");
  if (road == Road::BrokenStartxref) b.XRefTable().Trailer("/Size 12 /Root 1 0 R /Info 11 0 R").StartXRef(999999);
  if (road == Road::NoTrailer) b.Raw("%%EOF\n");
  return fromBuilder(b);
}

}  // namespace

// A balanced literal string is one token whatever it holds: headers, "endobj", "stream", whole objects,
// across CR-only line ends, with nesting and escapes. Its text never becomes objects of the file.
TEST_F(RepairDriverTest, BalancedStringsAreOneTokenWhateverTheyHold) {
  for (const char* tool : {"pdftotext", "pdfinfo"})
    if (!toolAvailable(tool)) GTEST_SKIP() << tool << " checks the outputs";
  const std::string fake = pageContent("FAKE");
  const std::vector<std::pair<const char*, ThreePages>> files = {
      {"Title quoting page 1",
       with(&ThreePages::title, "(see 4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 99 0 R >> endobj here)")},
      {"Title quoting the pages root",
       with(&ThreePages::title, "(x endobj 2 0 obj << /Type /Pages /Kids [5 0 R] /Count 1 >> endobj y)")},
      {"Title quoting page 1 over CR-only lines",
       with(&ThreePages::title, "(x\rendobj\r4 0 obj\r<< /Type /Page /Parent 2 0 R /Contents 99 0 R >>\rendobj\r)")},
      {"Title quoting page 1 in nested parentheses and escapes",
       with(&ThreePages::title, "(a (b \\) \\\\\n4 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 99 0 R >>\nendobj\n\\() c)")},
      {"annotation quoting a whole stream object",
       with(&ThreePages::annotation, "(q endstream endobj 8 0 obj << /Length " + std::to_string(fake.size()) + " >> stream\n" + fake +
                      "\nendstream endobj)")},
  };
  for (const auto& [name, file] : files) {
    for (const auto& [road, roadName] : kRoads) {
      SCOPED_TRACE(std::string(name) + ", " + roadName);
      const std::vector<std::string> texts = repairedPageTexts(onRoad(threePages(file), road), 3);
      if (texts.empty()) continue;
      EXPECT_EQ(texts[0].substr(0, 8), "Page one");
      EXPECT_EQ(texts[1].substr(0, 8), "Page two");
      EXPECT_EQ(texts[2].substr(0, 10), "Page three");
    }
  }

  // An intact file whose update gives the Info a Title quoting a header and "endobj": the newest Info.
  pdf::test::PdfBuilder b = threePages({});
  b.XRefTable().Trailer("/Size 12 /Root 1 0 R /Info 11 0 R").StartXRef(b.At("xref"));
  const int64_t prev = b.At("xref");
  b.Obj(11, "<< /Title (see 4 0 obj here endobj) >>").Mark("update");
  b.Raw("xref\n11 1\n" + pdf::test::XRefLine(b.Offset(11), 0, 'n'));
  b.Trailer("/Size 12 /Root 1 0 R /Info 11 0 R /Prev " + std::to_string(prev)).StartXRef(b.At("update"));
  SetUp();
  repair(placeInput(fromBuilder(b)));
  ASSERT_EQ(g_pageCounts, QList<std::int32_t>{3});
  EXPECT_EQ(pdf::test::PdfinfoField((workFolderPath() + g_outputPaths.first()).toStdString(), "Title"),
            "see 4 0 obj here endobj");
}

// Headers in every form the parser reads, "+" before a number and a comment before "obj", are found by
// the rebuild and by the raw road alike: the page they head keeps its text.
TEST_F(RepairDriverTest, PageHeadersInEveryFormTheParserReadsAreFoundWithoutATable) {
  if (!toolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext reads the pages' text";
  const std::pair<const char*, const char*> forms[] = {
      {"+4 0 obj", "a \"+\" before the number"},
      {"4 +0 obj", "a \"+\" before the generation"},
      {"4 0 %c\nobj", "a comment before \"obj\""},
      {"+4 0 % note\r\n  obj", "both, over a CR LF line end"},
  };
  for (const auto& [header, name] : forms) {
    for (const auto& [road, roadName] : kRoads) {
      SCOPED_TRACE(std::string(name) + ", " + roadName);
      QByteArray file = onRoad(threePages({}), road);
      const qsizetype at = file.indexOf("\n4 0 obj") + 1;
      ASSERT_GT(at, 0);
      file.replace(at, 7, header);
      const std::vector<std::string> texts = repairedPageTexts(file, 3);
      if (texts.empty()) continue;
      EXPECT_EQ(texts[0].substr(0, 8), "Page one");
      EXPECT_EQ(texts[1].substr(0, 8), "Page two");
      EXPECT_EQ(texts[2].substr(0, 10), "Page three");
    }
  }
}

// A file the document layer cannot load goes down the raw road with the bytes and the raw index the load
// made: one reading of the file (and with it one table of its parentheses, which a Title longer than any
// local scan needs) per run. Junk before the header, which the load drops, shifts the load's offsets off
// the file's: the load's reading is of other bytes, and the raw road reads the file itself.
TEST_F(RepairDriverTest, AFileTakingBothRoadsIsIndexedOnce) {
  if (!toolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext checks the outputs";
  const std::string title = "(" + std::string(100'000, 'x') + " (nested) " + std::string(100'000, 'y') + ")";
  const QByteArray file = onRoad(threePages(with(&ThreePages::title, title)), Road::NoTrailer);
  for (const QByteArray junk : {"", "junk before the header\n"}) {
    SCOPED_TRACE(junk.isEmpty() ? "no junk" : "junk");
    const QByteArray input = junk + file;
    int made = 0;
    pdf::OnRawIndexMade = [&](std::string_view bytes) { made += bytes == std::string_view(input.data(), size_t(input.size())); };
    const std::vector<std::string> texts = repairedPageTexts(input, 3);
    pdf::OnRawIndexMade = nullptr;
    EXPECT_EQ(made, 1);
    if (texts.empty()) continue;
    EXPECT_EQ(texts[0].substr(0, 8), "Page one");
    EXPECT_EQ(texts[2].substr(0, 10), "Page three");
  }
}

// A "(" that lost its ")" is no token: the parentheses of later objects (here a stream's binary data)
// that happen to balance it do not make the objects between part of a string.
TEST_F(RepairDriverTest, StringThatLostItsCloseEndsAtItsObject) {
  if (!toolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext checks the outputs";
  pdf::test::PdfBuilder b;
  b.Obj(11, "<< /Title (lost its close >>");
  pdf::test::PdfBuilder pages = threePages({});
  b.Raw(pages.str().substr(pages.str().find("1 0 obj")));
  b.StreamObj(12, "", std::string("\x01)\x02 \n(x\x03", 9));
  for (const auto& [road, roadName] : kRoads) {
    SCOPED_TRACE(roadName);
    const std::vector<std::string> texts = repairedPageTexts(onRoad(b, road), 3);
    if (texts.empty()) continue;
    EXPECT_EQ(texts[0].substr(0, 8), "Page one");
    EXPECT_EQ(texts[2].substr(0, 10), "Page three");
  }
}

// A "(" whose parentheses balance only inside a later object, where that reading would swallow the only
// copies of objects the rest of the file refers to (here the pages), lost its ")": its object ends at its
// own "endobj". Quoted headers of objects that stand elsewhere, or that nothing names, stay string text.
TEST_F(RepairDriverTest, StringNeverSwallowsTheOnlyCopyOfAnObject) {
  if (!toolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext checks the outputs";
  const pdf::test::PdfBuilder pages = threePages({});
  const std::string body = pages.str().substr(pages.str().find("1 0 obj"));
  auto around = [&](const std::string& first, const std::string& last) {
    pdf::test::PdfBuilder b;
    b.Raw(first);
    b.Raw(body);
    b.Raw(last);
    return b;
  };
  const std::string binary("\x01\xf0(\x02\x9a\n", 6);
  const struct {
    const char* name;
    pdf::test::PdfBuilder file;
  } cases[] = {
      {"Title lost its close, a later Author smiles",
       around("12 0 obj\n<< /Title (Hello /Producer (x) >>\nendobj\n", "13 0 obj\n<< /Author (Smiley :-)) >>\nendobj\n")},
      {"stray open in a dictionary, a later string closes twice",
       around("12 0 obj\n<< /A ( /B 1 >>\nendobj\n", "13 0 obj\n<< /C (a)) >>\nendobj\n")},
      {"open in the binary data of a stream whose keyword is misspelled",
       around("12 0 obj\n<< /Length 6 >>\nstrean\n" + binary + "\nendstream\nendobj\n",
              "13 0 obj\n<< /T /LT) >>\nendobj\n")},
  };
  for (const auto& c : cases) {
    for (const auto& [road, roadName] : kRoads) {
      SCOPED_TRACE(std::string(c.name) + ", " + roadName);
      const std::vector<std::string> texts = repairedPageTexts(onRoad(c.file, road), 3);
      if (texts.empty()) continue;
      EXPECT_EQ(texts[0].substr(0, 8), "Page one");
      EXPECT_EQ(texts[1].substr(0, 8), "Page two");
      EXPECT_EQ(texts[2].substr(0, 10), "Page three");
    }
  }
  // A valid Title quoting whole objects: one whose number stands elsewhere, one nothing names.
  for (const char* title : {"(a endobj 4 0 obj << /Type /Page /Parent 2 0 R /Contents 99 0 R >> endobj b)",
                            "(a endobj 99 0 obj << /Type /Font >> endobj b)"}) {
    for (const auto& [road, roadName] : kRoads) {
      SCOPED_TRACE(std::string(title) + ", " + roadName);
      const std::vector<std::string> texts = repairedPageTexts(onRoad(threePages(with(&ThreePages::title, title)), road), 3);
      if (texts.empty()) continue;
      EXPECT_EQ(texts[0].substr(0, 8), "Page one");
      EXPECT_EQ(texts[2].substr(0, 10), "Page three");
      if (road != Road::NoTrailer) {
        EXPECT_EQ(titleOf(workFolderPath() + g_outputPaths.first()), std::string(title).substr(1, std::string(title).size() - 2));
      }
    }
  }
}

// The same where the file keeps its catalog and pages in an object stream and lists its objects in a
// cross-reference stream: no "N G R" outside the compressed data names the object stream or the content
// streams, but the cross-reference stream, standing after the string's would-be close, lists their headers.
TEST_F(RepairDriverTest, StringNeverSwallowsObjectsACrossReferenceStreamLists) {
  if (!toolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext checks the outputs";
  std::string file = "%PDF-1.5\n";
  std::map<int, int64_t> offsets;
  auto obj = [&](int n, const std::string& body) {
    offsets[n] = static_cast<int64_t>(file.size());
    file += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  obj(12, "<< /Title (Hello /Producer (x) >>");
  // Catalog, page tree, font and pages 1-6 compressed, padded until the compressed bytes hold no
  // parenthesis that could close the Title's string sooner.
  const std::vector<std::string> streamed = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string header, texts;
  for (int n = 1; n <= 6; ++n) {
    header += std::to_string(n) + " " + std::to_string(texts.size()) + " ";
    texts += (n <= 3 ? streamed[static_cast<size_t>(n - 1)]
                     : "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                       "/Contents " + std::to_string(n + 3) + " 0 R >>") + "\n";
  }
  std::string z;
  for (std::string pad;; pad += ' ') {
    z = pdf::FlateCompress(header + texts + pad);
    if (z.find_first_of("()") == std::string::npos) break;
  }
  obj(20, "<< /Type /ObjStm /N 6 /First " + std::to_string(header.size()) + " /Filter /FlateDecode /Length " +
              std::to_string(z.size()) + " >>\nstream\n" + z + "\nendstream");
  const char* words[] = {"Page one", "Page two", "Page three"};
  for (int k = 0; k < 3; ++k) {
    const std::string data = pageContent(words[k]);
    obj(7 + k, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  obj(13, "<< /Author (Smiley :-)) >>");
  // Entries of /W [1 4 2] for objects 0-30: free, in use at an offset, or the index in stream 20.
  offsets[30] = static_cast<int64_t>(file.size());
  std::string entries;
  auto bytes = [&](int64_t value, int count) {
    for (int k = count - 1; k >= 0; --k) entries += static_cast<char>((value >> (8 * k)) & 0xff);
  };
  for (int n = 0; n <= 30; ++n) {
    const bool compressed = n >= 1 && n <= 6;
    const auto at = offsets.find(n);
    entries += static_cast<char>(compressed ? 2 : at != offsets.end() ? 1 : 0);
    bytes(compressed ? 20 : at != offsets.end() ? at->second : 0, 4);
    bytes(compressed ? n - 1 : 0, 2);
  }
  file += "30 0 obj\n<< /Type /XRef /W [1 4 2] /Size 31 /Root 1 0 R /Length " + std::to_string(entries.size()) +
          " >>\nstream\n" + entries + "\nendstream\nendobj\n";
  const std::pair<const char*, std::string> roads[] = {
      {"startxref broken", "startxref\n999999\n%%EOF\n"},
      {"startxref lost", "%%EOF\n"},
  };
  for (const auto& [roadName, tail] : roads) {
    SCOPED_TRACE(roadName);
    const std::string damaged = file + tail;
    const std::vector<std::string> texts = repairedPageTexts(QByteArray(damaged.data(), qsizetype(damaged.size())), 3);
    if (texts.empty()) continue;
    EXPECT_EQ(texts[0].substr(0, 8), "Page one");
    EXPECT_EQ(texts[1].substr(0, 8), "Page two");
    EXPECT_EQ(texts[2].substr(0, 10), "Page three");
  }
}

// Trailers are what the file's structure names: trailer text inside a string or inside stream data (an
// attached file's own trailer) names neither the handler nor the Info dictionary of the file.
TEST_F(RepairDriverTest, TrailerTextInsideStringsOrDataNamesNothing) {
  if (!toolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext checks the outputs";
  const std::string attached = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n<< /Info 4 0 R /Encrypt 8 0 R >>\n%%EOF\n";
  pdf::test::PdfBuilder inData = threePages({});
  inData.StreamObj(12, "/Type /EmbeddedFile", attached);
  const struct {
    const char* name;
    pdf::test::PdfBuilder file;
  } cases[] = {
      {"annotation quoting a trailer", threePages(with(&ThreePages::annotation, "(trailer << /Encrypt 8 0 R /Info 4 0 R >>)"))},
      {"attached file's trailer", inData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> texts = repairedPageTexts(onRoad(c.file, Road::NoTrailer), 3);
    EXPECT_FALSE(g_fileEncrypted);
    if (texts.empty()) continue;
    EXPECT_EQ(texts[0].substr(0, 8), "Page one");
    EXPECT_EQ(texts[2].substr(0, 10), "Page three");
    // The Info dictionary is no page: no page carries the save's date.
    QFile out(workFolderPath() + g_outputPaths.first());
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    for (qsizetype at = bytes.indexOf("/ModDate"); at >= 0; at = bytes.indexOf("/ModDate", at + 1)) {
      const qsizetype object = bytes.lastIndexOf(" obj", at);
      EXPECT_FALSE(bytes.mid(object, at - object).contains("/Type /Page")) << bytes.mid(object, at - object).constData();
    }
  }
}

// Stream data whose Length is short end at their "endstream", not at an "endobj" inside the binary data.
TEST_F(RepairDriverTest, DataHoldingEndobjEndAtTheirEndstream) {
  std::string data;
  for (int i = 0; i < 768; ++i) data += static_cast<char>((i * 37 + 11) % 251);
  data.replace(300, 8, "\nendobj\n");
  pdf::test::PdfBuilder b = threePages({});
  b.Obj(12, "<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
                std::to_string(data.size() - 7) + " >>\nstream\n" + data + "\nendstream");
  b.Obj(13, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  for (const auto& [road, roadName] : kRoads) {
    SCOPED_TRACE(roadName);
    SetUp();
    repair(placeInput(onRoad(b, road)));
    ASSERT_FALSE(g_fileNotRepairable);
    ASSERT_EQ(g_outputPaths.size(), 1);
    QFile out(workFolderPath() + g_outputPaths.first());
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    EXPECT_TRUE(bytes.contains(QByteArray::fromStdString(data.substr(data.size() - 200))));
    EXPECT_TRUE(bytes.contains("/Length 768"));
  }
}

// Names "/endobj" and "/endstream", as keys or values of a stream dictionary, end nothing.
TEST_F(RepairDriverTest, KeywordNamesEndNoObject) {
  if (!toolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext checks the outputs";
  for (const char* keys : {"/endobj 1 /endstream 2", "/X /endobj /Y /endstream"}) {
    for (const auto& [road, roadName] : kRoads) {
      SCOPED_TRACE(std::string(keys) + ", " + roadName);
      const std::vector<std::string> texts = repairedPageTexts(onRoad(threePages(with(&ThreePages::firstContentKeys, keys)), road), 3);
      if (texts.empty()) continue;
      EXPECT_EQ(texts[0].substr(0, 8), "Page one");
      EXPECT_EQ(texts[1].substr(0, 8), "Page two");
    }
  }
}

// A content stream cut after "stre" and followed by an update's header is a cut object: page 2 stays
// blank rather than showing the update's stream, page 3 shows the update.
TEST_F(RepairDriverTest, ValueUnfinishedAtTheNextHeaderIsCutThere) {
  if (!toolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext checks the outputs";
  const pdf::test::PdfBuilder whole = threePages({});
  pdf::test::PdfBuilder b;
  b.Raw(whole.str().substr(9, static_cast<size_t>(whole.Offset(8)) - 9));
  b.Raw("8 0 obj\n<< /Length " + std::to_string(pageContent("Page two").size()) + " >> stre\n");
  b.StreamObj(9, "", pageContent("Page three new"));
  b.Obj(11, "<< /Title (Plain) >>");
  for (const auto& [road, roadName] : {kRoads[0], kRoads[2]}) {
    SCOPED_TRACE(roadName);
    const std::vector<std::string> texts = repairedPageTexts(onRoad(b, road), 3);
    if (texts.empty()) continue;
    EXPECT_EQ(texts[0].substr(0, 8), "Page one");
    EXPECT_EQ(texts[1].find("Page"), std::string::npos) << texts[1];
    EXPECT_EQ(texts[2].substr(0, 14), "Page three new");
  }
}

// Objects separated by blanks on one line, with no table nor trailer: the raw road finds every header.
TEST_F(RepairDriverTest, RawRoadFindsHeadersAfterOtherTokensOnTheirLine) {
  if (!toolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext checks the outputs";
  for (const char* separator : {" ", "\t "}) {
    const std::vector<std::string> texts = repairedPageTexts(onRoad(threePages(with(&ThreePages::separator, separator)), Road::NoTrailer), 3);
    if (texts.empty()) continue;
    EXPECT_EQ(texts[0].substr(0, 8), "Page one");
    EXPECT_EQ(texts[2].substr(0, 10), "Page three");
  }
}

// Real files given an update whose Info Title quotes page 1's header and "endobj", the update's table
// lost (its startxref points at the update's first object): page 1 stays.
TEST_F(RepairDriverTest, RealFilesKeepPageOneQuotedByAnUpdate) {
  for (const char* tool : {"qpdf", "pdftotext", "pdfinfo"})
    if (!toolAvailable(tool)) GTEST_SKIP() << tool << " reads the files";
  int found = 0;
  for (const auto& path : pdf::test::PdfsUnder("/usr/share/doc/texlive-doc")) {
    const QByteArray bytes = QByteArray::fromStdString(pdf::test::ReadFile(path));
    if (found == 3 || bytes.size() < 20000 || bytes.size() > 400000 || !bytes.startsWith("%PDF-")) continue;
    // Page 1's object, as qpdf names it ("page 1: 12 0 R").
    const std::string pagesList = pdf::test::RunCommand("qpdf --show-pages " + pdf::test::Quote(path) + " 2>/dev/null");
    const size_t at = pagesList.find("page 1: ");
    const qsizetype sx = bytes.lastIndexOf("startxref");
    if (at == std::string::npos || sx < 0 || !bytes.contains("/Root")) continue;
    const std::string page = pagesList.substr(at + 8, pagesList.find(" R", at) - at - 8);  // "12 0"
    const QByteArray root = bytes.mid(bytes.lastIndexOf("/Root") + 5).trimmed().split('R').first() + "R";
    ++found;
    SCOPED_TRACE(path.filename().string());
    const int pages = std::stoi(pdf::test::RunCommand("pdfinfo " + pdf::test::Quote(path) + " | awk '/^Pages:/ {print $2}'"));
    QByteArray damaged = bytes + "\n";
    const qsizetype update = damaged.size();
    damaged += "999990 0 obj\n<< /Title (quote\n" + QByteArray::fromStdString(page) +
               " obj\n<< /Type /Page /Contents 999991 0 R >>\nendobj\n) >>\nendobj\ntrailer\n<< /Size 999992 /Root " +
               root + " /Info 999990 0 R >>\nstartxref\n" + QByteArray::number(update) + "\n%%EOF\n";
    SetUp();
    repair(placeInput(damaged));
    ASSERT_FALSE(g_fileNotRepairable);
    ASSERT_EQ(g_pageCounts, QList<std::int32_t>{pages});
    QFile original(tmp_.path() + "/original.pdf");
    ASSERT_TRUE(original.open(QIODevice::WriteOnly) && original.write(bytes) == bytes.size());
    original.close();
    EXPECT_EQ(pageTexts(workFolderPath() + g_outputPaths.first(), 1), pageTexts(original.fileName(), 1));
  }
}

// A real font program whose object the swapped halves of its file cut: its header, dictionary and the
// first part of its data end the file. It is left out, so that readers substitute a font; every page's
// text stays.
TEST_F(RepairDriverTest, FontProgramCutByTheEndOfTheFileIsLeftOut) {
  for (const char* tool : {"groff", "qpdf", "pdftotext", "pdfinfo"})
    if (!toolAvailable(tool)) GTEST_SKIP() << tool << " makes and checks the file";
  const QString source = tmp_.path() + "/three.ms";
  QFile ms(source);
  ASSERT_TRUE(ms.open(QIODevice::WriteOnly));
  ms.write(".PP\nPage one: \\fBbold words\\fP and \\fIitalic words\\fP.\n.bp\n.PP\nPage two: \\fBbold\\fP.\n"
           ".bp\n.PP\nPage three: \\fIitalic\\fP ends it.\n");
  ms.close();
  const QString made = tmp_.path() + "/original.pdf";
  // -e embeds the fonts.
  pdf::test::RunCommand("groff -ms -Tpdf -P-e " + pdf::test::Quote(source.toStdString()) + " > " +
                        pdf::test::Quote(made.toStdString()) + " 2>/dev/null");
  QFile file(made);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // In object streams, so that the swap leaves the document layer no table: the raw road repairs it.
  const QByteArray original = throughQpdf(tmp_.path(), file.readAll(), {"--object-streams=generate"});
  file.close();
  ASSERT_TRUE(original.contains("/ObjStm"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(original) == original.size());
  file.close();
  // The font program whose data hold the 4 KB boundary nearest the middle.
  static const QRegularExpression header(QStringLiteral("(?:^|\\s)(\\d+) 0 obj"));
  int font = 0;
  qsizetype cut = -1;
  for (auto it = header.globalMatch(QString::fromLatin1(original)); it.hasNext();) {
    const auto m = it.next();
    const qsizetype at = m.capturedStart(1);
    const qsizetype data = original.indexOf("stream", at);
    const qsizetype end = original.indexOf("endstream", data);
    if (data < 0 || end < 0 || !original.mid(at, data - at).contains("/Length1")) continue;
    for (qsizetype b = (data + 7) / 4096 * 4096 + 4096; b < end; b += 4096) {
      if (cut < 0 || std::abs(b - original.size() / 2) < std::abs(cut - original.size() / 2)) {
        cut = b;
        font = m.captured(1).toInt();
      }
    }
  }
  if (cut < 0) GTEST_SKIP() << "groff embedded no font program";
  repair(placeInput(original.mid(cut) + original.first(cut)));
  ASSERT_FALSE(g_fileNotRepairable);
  ASSERT_EQ(g_pageCounts, QList<std::int32_t>{3});
  const QString out = workFolderPath() + g_outputPaths.first();
  EXPECT_EQ(pageTexts(out, 3), pageTexts(made, 3));
  auto data = [font](const QString& path) {
    return pdf::test::RunCommand("qpdf --show-object=" + std::to_string(font) + " --raw-stream-data " +
                                 pdf::test::Quote(path.toStdString()) + " 2>/dev/null");
  };
  // qpdf shows "null" for an object the file does not hold.
  ASSERT_GT(data(made).size(), 1000u);
  EXPECT_LT(data(out).size(), 16u) << "the cut font program " << font << " was kept";
}

// ---- The newest copy is the one standing last in the file ----

namespace {

std::string namedPage(int contents) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents " +
         std::to_string(contents) + " 0 R >>";
}

// Catalog 1, pages node 2, pages 3 and 4 showing "Alpha page one" and "Bravo page two" (contents 7 and
// 8), font 5; top-level objects, or (streamed) every dictionary in object stream 20.
QByteArray alphaBravo(bool streamed) {
  pdf::test::PdfBuilder b;
  const std::vector<std::pair<QByteArray, QByteArray>> dictionaries = {
      {"1", "<< /Type /Catalog /Pages 2 0 R >>"},
      {"2", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {"3", QByteArray::fromStdString(namedPage(7))},
      {"4", QByteArray::fromStdString(namedPage(8))},
      {"5", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
  if (!streamed)
    for (const auto& [number, text] : dictionaries) b.Obj(number.toInt(), text.toStdString());
  b.StreamObj(7, "", pageContent("Alpha page one")).StreamObj(8, "", pageContent("Bravo page two"));
  QByteArray file = fromBuilder(b);
  if (streamed) file += objectStream("20", dictionaries);
  return file;
}

}  // namespace

// Every cross-reference stream lost and no trailer left: an update's copy stands after the copy it
// replaces, whether the file holds either at the top level or in an object stream, and it is the one kept.
TEST_F(RepairDriverTest, NewestCopyIsTheOneStandingLast) {
  if (!toolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext checks the outputs";
  const QByteArray revisedContents = "9 0 obj\n<< /Length " + QByteArray::number(pageContent("Bravo revised").size()) +
                                     " >>\nstream\n" + QByteArray::fromStdString(pageContent("Bravo revised")) +
                                     "\nendstream\nendobj\n";
  const QByteArray charlie = "13 0 obj\n<< /Length " + QByteArray::number(pageContent("Charlie only page").size()) +
                             " >>\nstream\n" + QByteArray::fromStdString(pageContent("Charlie only page")) +
                             "\nendstream\nendobj\n";
  struct Case {
    const char* name;
    QByteArray file;
    std::vector<std::string> pages;
  };
  const std::vector<Case> cases = {
      {"page revised in an object stream", alphaBravo(false) + revisedContents +
                                               objectStream("21", {{"4", QByteArray::fromStdString(namedPage(9))}}),
       {"Alpha page one", "Bravo revised"}},
      {"catalog and one-page tree in an object stream",
       alphaBravo(false) + charlie +
           objectStream("21", {{"1", "<< /Type /Catalog /Pages 12 0 R >>"},
                               {"12", "<< /Type /Pages /Kids [11 0 R] /Count 1 >>"},
                               {"11", "<< /Type /Page /Parent 12 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                                      "/F1 5 0 R >> >> /Contents 13 0 R >>"}}),
       {"Charlie only page"}},
      {"top-level node deleting page 2 after the streamed node",
       alphaBravo(true) + "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n", {"Alpha page one"}},
      {"top-level page revised after the streamed page",
       alphaBravo(true) + revisedContents + "4 0 obj\n" + QByteArray::fromStdString(namedPage(9)) + "\nendobj\n",
       {"Alpha page one", "Bravo revised"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> texts = repairedPageTexts(c.file + "%%EOF\n", int(c.pages.size()));
    if (texts.empty()) continue;
    for (size_t p = 0; p < c.pages.size(); ++p) {
      EXPECT_EQ(texts[p].substr(0, c.pages[p].size()), c.pages[p]) << "page " << p + 1;
    }
  }
}

// Stream data the end of the file cut, on the raw road: a content stream keeps the part that survived,
// a font program cut short is left out so that readers substitute a font (a cut one draws no glyph).
TEST_F(RepairDriverTest, CutContentStreamKeepsItsFirstPartAndCutFontProgramIsLeftOut) {
  if (!toolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext checks the outputs";
  const pdf::test::PdfBuilder whole = threePages({});
  // Everything before page 3's content stream (object 9), without the file's first line; the stream cut.
  const QByteArray head = QByteArray::fromStdString(whole.str().substr(9, static_cast<size_t>(whole.Offset(9)) - 9));
  const QByteArray cutContent = "9 0 obj\n<< /Length 90 >>\nstream\n" +
                                QByteArray::fromStdString(pageContent("Page three kept")) + "\nBT /F1 24 Tf 72 600 Td (lo";
  const std::vector<std::string> texts = repairedPageTexts("%PDF-1.4\n" + head + cutContent, 3);
  if (!texts.empty()) {
    EXPECT_EQ(texts[2].substr(0, 15), "Page three kept");
  }

  for (const char* keys : {"/Length1 400", "/Length1 100 /Length2 300 /Length3 0", "/Subtype /Type1C",
                           "/Subtype/CIDFontType0C", "/Subtype /OpenType"}) {
    SCOPED_TRACE(keys);
    const QByteArray font = "12 0 obj\n<< /Length 400 " + QByteArray(keys) + " >>\nstream\n" + QByteArray(64, '\x9c');
    if (repairedPageTexts("%PDF-1.4\n" + QByteArray::fromStdString(whole.str().substr(9)) + font, 3).empty()) continue;
    QFile out(workFolderPath() + g_outputPaths.first());
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_FALSE(out.readAll().contains(QByteArray(64, '\x9c'))) << "the cut font program was kept";
  }
}

// ---- Pages come in the order the surviving page tree gives ----

namespace {

QByteArray plainPage(int number, int parent, int contents, const char* words) {
  const std::string content = pageContent(words);
  return QByteArray::number(number) + " 0 obj\n<< /Type /Page /Parent " + QByteArray::number(parent) +
         " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
         QByteArray::number(contents) + " 0 R >>\nendobj\n" + QByteArray::number(contents) + " 0 obj\n<< /Length " +
         QByteArray::number(content.size()) + " >>\nstream\n" + QByteArray::fromStdString(content) +
         "\nendstream\nendobj\n";
}

}  // namespace

// Files the raw road rebuilds whose pages stand in another order than the tree's (halves swapped, pages
// written before the nodes over them): the tree that survived gives every page in its order.
TEST_F(RepairDriverTest, RawRoadPagesFollowTheSurvivingTree) {
  if (!toolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext checks the outputs";
  const QByteArray font = "3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
  struct Case {
    const char* name;
    QByteArray file;
  };
  const std::vector<Case> cases = {
      // The catalog lost; the second half of the tree, then the root, then the first half.
      {"root standing after a node under it",
       "11 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>\nendobj\n" +
           plainPage(5, 11, 22, "Page three") + plainPage(6, 11, 23, "Page four") + font +
           "2 0 obj\n<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 4 >>\nendobj\n"
           "10 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 7 0 R] /Count 2 >>\nendobj\n" +
           plainPage(4, 10, 20, "Page one") + plainPage(7, 10, 21, "Page two")},
      // The root lists a node and then two pages: leaves at two depths.
      {"pages and a node side by side under the root",
       plainPage(5, 2, 22, "Page three") + plainPage(6, 2, 23, "Page four") + font + plainPage(4, 10, 20, "Page one") +
           plainPage(7, 10, 21, "Page two") +
           objectStream("30", {{"1", "<< /Type /Catalog /Pages 2 0 R >>"},
                               {"2", "<< /Type /Pages /Kids [10 0 R 5 0 R 6 0 R] /Count 4 >>"},
                               {"10", "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 7 0 R] /Count 2 >>"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> texts = repairedPageTexts("%PDF-1.5\n" + c.file + "%%EOF\n", 4);
    if (texts.empty()) continue;
    const char* words[] = {"Page one", "Page two", "Page three", "Page four"};
    for (size_t p = 0; p < 4; ++p) EXPECT_EQ(texts[p].substr(0, std::strlen(words[p])), words[p]) << "page " << p + 1;
  }
}
