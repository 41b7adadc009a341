// The raw rebuild writer: the layout it writes byte for byte, the pages root it points everything at,
// the page-tree walk, and how it ends when stopped or when the output cannot be written.
#include <csignal>
#include <sys/resource.h>

#include <QSet>

#include "repair/rawwriter_p.h"
#include "tests/pdfdoc/pdfbuilder.h"
#include "tests/repair/rawroadfixture.h"

using namespace rawroadtest;

namespace {

const QByteArray kDefaultHeader = "%PDF-1.6\r%\xE2\xE3\xCF\xD3\n"_b;
// The written file with its cross-reference section and trailer replaced by "<table root R>", after
// checking that the section lists every object the file defines at the offset of its header.
QByteArray withTableChecked(const QByteArray& pdf) {
  const qsizetype at = pdf.indexOf("xref\r\n");
  if (at < 0) return pdf;
  const qsizetype end = pdf.indexOf("%%EOF\r\n", at) + 7;
  const QByteArray section = pdf.mid(at, end - at);
  QSet<QByteArray> listed;
  const QList<QByteArray> lines = section.split('\n');
  for (qsizetype i = 1; i < lines.size() && !lines[i].startsWith("trailer");) {
    const QList<QByteArray> head = lines[i].trimmed().split(' ');
    const qlonglong first = head.value(0).toLongLong(), count = head.value(1).toLongLong();
    for (qlonglong k = 0; k < count; ++k) {
      const QByteArray entry = lines.value(i + 1 + k);
      EXPECT_EQ(entry.size(), 19) << entry.constData();  // 20 bytes with the line feed split off
      if (entry.mid(17, 1) != "n") continue;
      const QByteArray header = QByteArray::number(first + k) + " " + QByteArray::number(entry.mid(11, 5).toInt()) + " obj";
      EXPECT_TRUE(pdf.mid(entry.left(10).toLongLong()).startsWith(header)) << header.constData();
      listed.insert(QByteArray::number(first + k));
    }
    i += 1 + count;
  }
  EXPECT_TRUE(section.contains("startxref\r\n" + QByteArray::number(at) + "\r\n"));
  for (qsizetype h = pdf.indexOf(" 0 obj"); h >= 0; h = pdf.indexOf(" 0 obj", h + 1)) {
    qsizetype start = h;
    while (start > 0 && pdf[start - 1] >= '0' && pdf[start - 1] <= '9') --start;
    if (start < h && (start == 0 || pdf[start - 1] == '\r' || pdf[start - 1] == '\n')) {
      EXPECT_TRUE(listed.contains(pdf.mid(start, h - start))) << pdf.mid(start, h - start).constData();
    }
  }
  const qsizetype root = section.indexOf("/Root ") + 6;
  return pdf.left(at) + "<table root " + section.mid(root, section.indexOf(' ', root) - root) + ">" + pdf.mid(end);
}
QByteArray trailerFor(QByteArrayView root) { return "<table root "_b + root.toByteArray() + ">"; }

const QByteArray kTreeInput =
    "%PDF-1.4\n"
    "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
    "2 0 obj\n<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/MediaBox[0 0 612 792]>>\nendobj\n"
    "3 0 obj\n<</Type/Page/Parent 2 0 R/Contents 5 0 R>>\nendobj\n"
    "4 0 obj\n<</Type/Page/Parent 2 0 R/Contents 5 0 R>>\nendobj\n"
    "5 0 obj\n<</Length 0>>\nstream\n\nendstream\nendobj\n"
    "6 0 obj\n<</Producer(test)>>\nendobj\n"_b;

}  // namespace

TEST_F(RawRoadTest, OwnCatalogAndPageTreeAreWrittenInTheFixedLayout) {
  loadTree(kTreeInput);
  ASSERT_TRUE(write());

  const QByteArray node = bytesOf("2", 1);  // the node and its line end
  // The node is written once, from the copied page tree.
  const QByteArray expected = kDefaultHeader + bytesOf("5") + "\r" + bytesOf("6") + "\r" + trailerFor("1") +
                              bytesOf("1") + "\r" + node + bytesOf("3", 1) + bytesOf("4", 1);
  EXPECT_EQ(withTableChecked(written()), expected);
  EXPECT_EQ(g_outputPaths, QStringList{QFileInfo(engine->outputPath).fileName()});
  EXPECT_TRUE(g_pageCounts.isEmpty()) << "the page count comes from the normalisation";
  EXPECT_TRUE(engine->pageNumbers.isEmpty());
  EXPECT_EQ(engine->tempPagesFile, nullptr);
  EXPECT_FALSE(g_inputHandle.isOpen());
  EXPECT_EQ(g_outputHandle, nullptr);
}

// Pages without a catalog or a tree of their own: a new catalog and a generated root R above them.
// Objects copied whole are listed in the output's table at their headers whatever form of header the input
// gave them, as every reader of the raw bytes reads one: a "+" sign, a comment before "obj".
TEST_F(RawRoadTest, CopiedObjectsAreListedInEveryHeaderFormTheInputHolds) {
  const QByteArray input = kTreeInput + "+7 0 obj\n(seven)\nendobj\n8 0 %c\nobj\n(eight)\nendobj\n"_b;
  const std::pair<const char*, QByteArray> headers[] = {{"7", "+7 0 obj"}, {"8", "8 0 %c\nobj"}};
  loadTree(input);
  for (const auto& [number, header] : headers) {
    const qsizetype start = input.indexOf(header);
    engine->otherObjects.append(ObjectSpan{packed(number), start, input.indexOf("endobj", start) + 5});
  }
  ASSERT_TRUE(write());
  const QByteArray out = written();
  const qsizetype section = out.indexOf("xref\r\n0 ");
  ASSERT_GE(section, 0);
  // The table's one subsection starts at 0: entry n is 20 bytes long, after its line "0 count".
  const qsizetype entries = out.indexOf('\n', section + 6) + 1;
  for (const auto& [number, header] : headers) {
    SCOPED_TRACE(header.constData());
    const QByteArray entry = out.mid(entries + 20 * QByteArray(number).toInt(), 20);
    EXPECT_EQ(entry.mid(17, 1), "n");
    EXPECT_EQ(entry.left(10).toLongLong(), out.indexOf(header));
  }
}

TEST_F(RawRoadTest, WithoutCatalogOrTreeTheWriterGeneratesBoth) {
  load("%PDF-1.4\n"
       "5 0 obj\n<</Type/Page/Parent 3 0 R/MediaBox[0 0 10 10]>>\nendobj\n"
       "6 0 obj\n<</Type/Page/Parent 3 0 R/MediaBox[0 0 10 10]>>\nendobj\n"
       "7 0 obj\n<<>>\nendobj\n"
       "19 0 obj\n<<>>\nendobj\n"_b);
  addPage("5");
  addPage("6");
  addOther("7");
  addOther("19");
  ASSERT_TRUE(write());

  const QByteArray expected = kDefaultHeader + bytesOf("7") + "\r" + bytesOf("19") + "\r" + trailerFor("21") +
                              "21 0 obj\n<</Type /Catalog\n/Pages 20 0 R\n>>\nendobj\n"
                              "20 0 obj\n<<\n/Type /Pages\n/Count 2\n/Kids [ 5 0 R 6 0 R ]\n>>\nendobj\n" +
                              bytesOf("5", 1).replace("/Parent 3", "/Parent 20") +
                              bytesOf("6", 1).replace("/Parent 3", "/Parent 20");
  EXPECT_EQ(withTableChecked(written()), expected);
  EXPECT_EQ(engine->generatedRootNumber, packed("20"));
  EXPECT_EQ(engine->generatedCatalogNumber, packed("21"));
}

TEST_F(RawRoadTest, ChosenOutputVersionIsUsedOnceInTheHeader) {
  load("%PDF-1.4\n1 0 obj\n<</Type/Page/MediaBox[0 0 1 1]>>\nendobj\n"_b);
  addPage("1");
  g_outputVersion = "PDF 1.4";
  ASSERT_TRUE(write());
  EXPECT_TRUE(written().startsWith("%PDF-1.4\r%\xE2\xE3\xCF\xD3\r\nxref"_b));
  EXPECT_TRUE(g_outputVersion.isEmpty());

  // The next output of the pass is back to the default header.
  engine = std::make_unique<PdfRepair>();
  load(input);
  addPage("1");
  ASSERT_TRUE(write());
  EXPECT_TRUE(written().startsWith(kDefaultHeader + "xref"));
}

// A flat root generated for pages whose tree came out of object streams: the count, the MediaBox taken
// from the first node, the kids in tree order when the walk found them all, and every /Parent moved to it.
TEST_F(RawRoadTest, GeneratedPagesRoot) {
  struct Case {
    const char* name;
    QByteArray nodeEntries;
    QByteArray expectedMediaBox;
    QByteArray expectedKids;
  };
  const Case cases[] = {
      {"array MediaBox, walk order", "/MediaBox [0 0 612 792]/Kids[12 0 R 10 0 R 11 0 R]",
       "\n/MediaBox [0 0 612 792]", "12 0 R 10 0 R 11 0 R "},
      {"referenced MediaBox", "/MediaBox 7 0 R/Kids[12 0 R 10 0 R 11 0 R]", "\n/MediaBox 7 0 R ",
       "12 0 R 10 0 R 11 0 R "},
      {"walk misses a page: page numbers", "/Kids[12 0 R 10 0 R]", "", "10 0 R 11 0 R 12 0 R "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    load("%PDF-1.5\n"
         "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
         "2 0 obj\n<</Type/Pages/Count 3" + c.nodeEntries + ">>\nendobj\n"
         "10 0 obj\n<</Type/Page/Parent 99 0 R/Contents 7 0 R>>\nendobj\n"
         "11 0 obj\n<</Type/Page/Parent 99 0 R/Contents 7 0 R>>\nendobj\n"
         "12 0 obj\n<</Type/Page/Parent 99 0 R/Contents 7 0 R>>\nendobj\n"_b);
    setCatalog("1", "2");
    addNode("2");
    addPage("10");
    addPage("11");
    addPage("12");
    g_pagesFromObjectStreams = true;
    ASSERT_TRUE(write());

    const QByteArray root = "2 0 obj\n<<\n/Type /Pages\n/Count 3" + c.expectedMediaBox + "\n/Kids [ " +
                            c.expectedKids + "]\n>>\nendobj\n";
    QByteArray pages;
    for (const char* n : {"10", "11", "12"}) pages += bytesOf(n, 1).replace("/Parent 99 0 R", "/Parent 2 0 R");
    EXPECT_TRUE(written().endsWith(bytesOf("1") + "\r" + root + pages)) << written().constData();
  }
}

// Values of a node or page read from a damaged file: each entry's value stays inside the text, however
// the text ends or however deep it nests.
TEST(RawWriterText, TopLevelEntriesStayInsideTheText) {
  const QByteArray deep = "<</Resources " + QByteArray(200000, '[') + ">>";
  const QByteArray cases[] = {
      "<</Type/Page/Title(cut off\\",  // a backslash as the last byte
      "<</Type/Page/Rotate 90/Resources<</Font<</F1 5 0 R>>>>>>",
      deep,
  };
  for (const QByteArray& text : cases) {
    const QByteArrayView view(text);
    for (const rawlayout::DictEntry& entry : rawlayout::topLevelEntries(view)) {
      EXPECT_GE(entry.key.data(), view.data());
      EXPECT_LE(entry.value.data() + entry.value.size(), view.data() + view.size()) << text.left(40).constData();
    }
  }
  const QList<rawlayout::DictEntry> entries = rawlayout::topLevelEntries(cases[1]);
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[2].value, QByteArrayView("<</Font<</F1 5 0 R>>>>"));
}

TEST(RawWriterText, ValueAfterAKeyIsReplacedUpToTheNextBlank) {
  struct Case {
    QByteArray text, key, number, expected;
  };
  const Case cases[] = {
      {"<</Type/Catalog/Pages 2 0 R>>", "/Pages", "7", "<</Type/Catalog/Pages 7 0 R>>"},
      {"<</Pages  2 0 R>>", "/Pages", "7", "<</Pages 7 0 R>>"},
      {"<</Parent 4 0 R/Type/Page>>", "/Parent", "12", "<</Parent 12 0 R/Type/Page>>"},
      {"<</Pages 2", "/Pages", "7", "<</Pages 7"},
  };
  for (const Case& c : cases) {
    const qsizetype key = c.text.indexOf(c.key);
    EXPECT_EQ(rawlayout::withValueReplaced(c.text, key, c.key.size(), c.number), c.expected) << c.text.constData();
  }
}

TEST_F(RawRoadTest, PageTreeWalkFindsTheLevelBelowTheCopiedNodes) {
  struct Case {
    const char* name;
    std::vector<std::pair<QByteArray, QByteArray>> copies;  // number, text
    std::vector<QByteArray> expected;
  };
  const Case cases[] = {
      {"two levels",
       {{"2", "2 0 obj<</Kids[5 0 R 6 0 R]>>"}, {"5", "5 0 obj<</Kids[7 0 R 8 0 R]>>"}, {"6", "6 0 obj<</Kids[9 0 R]>>"}},
       {"7", "8", "9"}},
      // Kids written with blanks or other whitespace around the bracket and between the parts.
      {"blanks inside the brackets, as qpdf writes them",
       {{"2", "2 0 obj<< /Count 3 /Kids [ 5 0 R 6 0 R ] /Type /Pages >>"}, {"5", "5 0 obj<< /Kids [ 9 0 R 7 0 R ] >>"},
        {"6", "6 0 obj<< /Kids [ 8 0 R ] >>"}},
       {"9", "7", "8"}},
      {"blank before the bracket", {{"2", "2 0 obj<</Kids [5 0 R]>>"}}, {"5"}},
      {"line ends, tabs and form feeds",
       {{"2", "2 0 obj<</Kids\r\n[\t12 0 R\n10\t0\fR\r\n11 0 R\n]>>"}}, {"12", "10", "11"}},
      {"a generation other than 0", {{"2", "2 0 obj<</Kids[7 1 R 8 12 R]>>"}}, {"7", "8"}},
      // "R" reads as the parser reads it: a damaged delimiter goes with it, a glued word is no keyword.
      {"a damaged byte after R keeps the kid", {{"2", "2 0 obj<</Kids[7 0 R* 8 0 R]>>"}}, {"7", "8"}},
      {"R glued to a letter ends the kids", {{"2", "2 0 obj<</Kids[7 0 RG 8 0 R]>>"}}, {}},
      {"the list ends at a blank after the bracket", {{"2", "2 0 obj<</Kids[7 0 R] /Count 1>>"}}, {"7"}},
      {"something not a reference ends the kids", {{"2", "2 0 obj<</Kids[7 0 R 8 0 9 0 R]>>"}}, {"7"}},
      {"no bracket after the key gives no kids", {{"2", "2 0 obj<</Kids 7 0 R>>"}}, {}},
      {"root not copied", {{"5", "5 0 obj<</Kids[7 0 R]>>"}}, {}},
      {"last copy of the root counts", {{"2", "2 0 obj<</Kids[5 0 R]>>"}, {"2", "2 0 obj<</Kids[6 0 R]>>"}}, {"6"}},
      {"loop gives no order", {{"2", "2 0 obj<</Kids[5 0 R]>>"}, {"5", "5 0 obj<</Kids[2 0 R]>>"}}, {}},
      // Kids stand wherever they are listed; a node that is its own ancestor contributes nothing.
      {"kid listed twice", {{"2", "2 0 obj<</Kids[7 0 R 8 0 R 7 0 R]>>"}}, {"7", "8", "7"}},
      {"node listed twice", {{"2", "2 0 obj<</Kids[5 0 R 5 0 R]>>"}, {"5", "5 0 obj<</Kids[7 0 R]>>"}}, {"7", "7"}},
      {"node under two parents",
       {{"2", "2 0 obj<</Kids[5 0 R 6 0 R]>>"}, {"5", "5 0 obj<</Kids[9 0 R]>>"}, {"6", "6 0 obj<</Kids[10 0 R 9 0 R]>>"},
        {"9", "9 0 obj<</Kids[7 0 R]>>"}, {"10", "10 0 obj<</Kids[8 0 R]>>"}},
       {"7", "8", "7"}},
      {"loop back to the root beside pages",
       {{"2", "2 0 obj<</Kids[5 0 R 6 0 R]>>"}, {"5", "5 0 obj<</Kids[7 0 R]>>"}, {"6", "6 0 obj<</Kids[2 0 R 8 0 R]>>"}},
       {"7", "8"}},
      {"loop below the root",
       {{"2", "2 0 obj<</Kids[5 0 R]>>"}, {"5", "5 0 obj<</Kids[6 0 R]>>"}, {"6", "6 0 obj<</Kids[5 0 R 7 0 R]>>"}},
       {"7"}},
      {"over-long token ends the kids", {{"2", "2 0 obj<</Kids[7 0 R 123456789 0 R 8 0 R]>>"}}, {"7"}},
  };
  // Forty nodes each listing the next twice: the listings double level by level, and the walk gives
  // up rather than run on.
  Case doubling{"shared nodes listed 2^40 times give no order", {}, {}};
  for (int n = 2; n < 42; ++n)
    doubling.copies.push_back({QByteArray::number(n), QByteArray::number(n) + " 0 obj<</Kids[" + QByteArray::number(n + 1) +
                                                          " 0 R " + QByteArray::number(n + 1) + " 0 R]>>"});
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back(doubling);
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    SetUp();
    load("%PDF-1.4\n"_b);
    for (const auto& [number, text] : c.copies) engine->appendTempPagesCopy(packed(number), text);
    engine->walkPageTree(packed("2"));
    std::vector<PackedNumber> expected;
    for (const QByteArray& n : c.expected) expected.push_back(packed(n));
    EXPECT_EQ(std::vector<PackedNumber>(engine->kidsLevel.cbegin(), engine->kidsLevel.cend()), expected);
  }
}

// An output that cannot be created or written is no repair: nothing named, a 0 page count, no file.
TEST_F(RawRoadTest, OutputThatCannotBeCreatedEndsNotRepairable) {
  load(kTreeInput);
  addPage("3");
  g_outputFolder = tmp_.path() + "/missing/";
  EXPECT_FALSE(write());
  EXPECT_TRUE(g_fileNotRepairable);
  EXPECT_TRUE(g_outputPaths.isEmpty());
  EXPECT_EQ(g_pageCounts, QList<std::int32_t>{0});
  EXPECT_EQ(engine->tempPagesFile, nullptr);
  EXPECT_FALSE(g_inputHandle.isOpen());
}

TEST_F(RawRoadTest, OutputThatCannotBeWrittenEndsNotRepairable) {
  QByteArray big = "%PDF-1.4\n1 0 obj\n<</Type/Page/MediaBox[0 0 1 1]>>\nendobj\n2 0 obj\n<</Filler("_b;
  big += QByteArray(256 * 1024, 'x') + ")>>\nendobj\n";
  load(big);
  addPage("1");
  addOther("2");

  // Writes past a small file-size limit fail (EFBIG) instead of reaching the disk.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = write();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  EXPECT_TRUE(g_fileNotRepairable);
  EXPECT_TRUE(g_outputPaths.isEmpty());
  EXPECT_EQ(g_pageCounts, QList<std::int32_t>{0});
  EXPECT_FALSE(QFile::exists(engine->outputPath));
}

TEST_F(RawRoadTest, StopLeavesThePartlyWrittenFileAndItsName) {
  load(kTreeInput);
  setCatalog("1", "2");
  addNode("2");
  addPage("3");
  addOther("6");
  g_abortRequested = true;
  EXPECT_FALSE(write());
  EXPECT_EQ(written(), kDefaultHeader);
  EXPECT_EQ(g_outputPaths.size(), 1);
  EXPECT_TRUE(g_pageCounts.isEmpty());
  EXPECT_FALSE(g_fileNotRepairable);
  EXPECT_EQ(engine->tempPagesFile, nullptr);
  EXPECT_EQ(g_outputHandle, nullptr);
}

// Inputs whose cross-reference is gone, run through the whole raw road: another reader must find
// every page again in the written file.
TEST_F(RawRoadTest, RebuiltFilesKeepEveryPage) {
  if (!toolAvailable("qpdf") || !toolAvailable("pdfinfo")) GTEST_SKIP() << "qpdf and pdfinfo check the output";
  auto page = [](int parent) {
    return "<</Type/Page/Parent " + std::to_string(parent) + " 0 R/MediaBox[0 0 612 792]/Contents 9 0 R>>";
  };
  auto damaged = [](pdf::test::PdfBuilder& b) {
    b.StreamObj(9, "", "BT ET").Raw("xref\n0 10\n0000000000 65535 f \ngarbage\n");
    b.Raw("trailer\n<</Size 10/Root 1 0 R>>\nstartxref\n999999\n%%EOF\n");
    return QByteArray::fromStdString(b.str());
  };
  struct Case {
    const char* name;
    QByteArray pdf;
    int pages;
  };
  std::vector<Case> cases;
  {
    pdf::test::PdfBuilder b;
    b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>").Obj(2, "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>");
    b.Obj(3, page(2)).Obj(4, page(2)).Obj(5, page(2));
    cases.push_back({"own catalog and flat tree", damaged(b), 3});
  }
  {
    pdf::test::PdfBuilder b;
    b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>").Obj(2, "<</Type/Pages/Kids[7 0 R 5 0 R]/Count 3>>");
    b.Obj(7, "<</Type/Pages/Parent 2 0 R/Kids[3 0 R 4 0 R]/Count 2>>");
    b.Obj(3, page(7)).Obj(4, page(7)).Obj(5, page(2));
    cases.push_back({"nested tree", damaged(b), 3});
  }
  {
    pdf::test::PdfBuilder b;
    b.Obj(3, page(2)).Obj(4, page(2));
    cases.push_back({"pages without catalog or tree", damaged(b), 2});
  }
  {
    pdf::test::PdfBuilder b;
    b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>").Obj(3, page(2)).Obj(4, page(2));
    cases.push_back({"catalog whose tree is gone", damaged(b), 2});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_EQ(repairRaw(c.pdf), PdfRepair::RawOutcome::Written);
    EXPECT_EQ(pagesSeenByOtherReaders(engine->outputPath), c.pages);
  }
}

// A stop inside the writer leaves a prefix of the file it would have written, under its name, with
// no page count.
TEST_F(RawRoadTest, StopInsideTheWriterLeavesAPrefixOfTheOutput) {
  pdf::test::PdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>").Obj(2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>");
  b.Obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 9 9]>>").Obj(4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 9 9]>>");
  for (int n = 10; n < 20; ++n) b.Obj(n, "<</Filler " + std::to_string(n) + ">>");
  const QByteArray pdf = QByteArray::fromStdString(b.str());
  ASSERT_EQ(repairRaw(pdf), PdfRepair::RawOutcome::Written);
  const QByteArray complete = withTableChecked(written());

  // Ten other objects and two pages: stops while writing the others, before the pages, between them.
  for (int stopAt : {1, 5, 10, 11}) {
    SCOPED_TRACE(stopAt);
    SetUp();
    ASSERT_EQ(engine->collectRawObjects(inputPath()), PdfRepair::ScanEnd::Complete);
    int calls = 0;
    engine->onProcessEvents = [&calls, stopAt] {
      if (++calls == stopAt) g_abortRequested = true;
    };
    engine->readCatalog();
    EXPECT_FALSE(engine->writeRepairedFile(inputPath()));
    // The early copy of the root node, which the complete file leaves to the copied page tree.
    QByteArray partial = written();
    // A stopped writer lists only what it wrote in its cross-reference section.
    if (partial.contains("xref\r\n")) partial = withTableChecked(partial);
    const qsizetype early = partial.indexOf("2 0 obj\n<</Type/Pages");
    const qsizetype table = partial.indexOf("<table");
    if (early >= 0 && (table < 0 || early < table)) partial.remove(early, partial.indexOf("endobj\n", early) + 7 - early);
    EXPECT_TRUE(complete.startsWith(partial));
    EXPECT_LT(partial.size(), complete.size());
    EXPECT_EQ(g_outputPaths.size(), 1);
    EXPECT_TRUE(g_pageCounts.isEmpty());
    EXPECT_FALSE(g_fileNotRepairable);
  }
}

// A generated number must not take the number of the catalog or a page-tree node the scan set apart
// from the other objects: the file would hold two objects under one number and a reader keeps one.
TEST_F(RawRoadTest, GeneratedNumbersSkipTheCatalogAndNodesFound) {
  const QByteArray pages =
      "1 0 obj\n<</Type/Page/Parent 4 0 R/MediaBox[0 0 612 792]/Contents 3 0 R>>\nendobj\n"
      "2 0 obj\n<</Type/Page/Parent 4 0 R/MediaBox[0 0 612 792]/Contents 3 0 R>>\nendobj\n"
      "3 0 obj\n<</Length 5>>stream\nBT ET\nendstream\nendobj\n"_b;
  const QByteArray damagedEnd = "xref\ngarbage\ntrailer\n<</Size 5>>\nstartxref\n999999\n%%EOF\n"_b;
  struct Case {
    const char* name;
    QByteArray objects;  // after the pages
    QByteArray root, catalog;  // the numbers generated, "" for none
  };
  const Case cases[] = {
      {"catalog above the other objects, its tree gone", "4 0 obj\n<</Type/Catalog/Pages 9 0 R>>\nendobj\n",
       "5", ""},
      {"pages root above the other objects, no catalog",
       "4 0 obj\n<</Type/Pages/Kids[1 0 R 2 0 R]/Count 2>>\nendobj\n", "", "5"},
      // Packed, "5 " sorts above "40": taking it as the highest gave 6 and 7, numbers in use.
      {"two-digit generation below the highest number",
       "5 10 obj\n<<>>\nendobj\n6 0 obj\n<</Producer(a)>>\nendobj\n7 0 obj\n<<>>\nendobj\n"
       "40 0 obj\n<<>>\nendobj\n",
       "41", "42"},
      {"double blank in a header below the highest number",
       "5  0 obj\n<<>>\nendobj\n6 0 obj\n<</Producer(a)>>\nendobj\n40 0 obj\n<<>>\nendobj\n", "41", "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_EQ(repairRaw("%PDF-1.4\n" + pages + c.objects + damagedEnd), PdfRepair::RawOutcome::Written);
    EXPECT_EQ(engine->generatedRootNumber, c.root.isEmpty() ? 0 : packed(c.root));
    EXPECT_EQ(engine->generatedCatalogNumber, c.catalog.isEmpty() ? 0 : packed(c.catalog));
    EXPECT_EQ(numbersDefinedTwice(written()), QList<QByteArray>{}) << written().constData();
    if (toolAvailable("qpdf") && toolAvailable("pdfinfo")) {
      EXPECT_EQ(pagesSeenByOtherReaders(engine->outputPath), 2);
    }
  }
}

// Numbers far above the count of objects are kept apart without a table as large as the highest number:
// the last definition of a number is the one written, once.
TEST_F(RawRoadTest, LastDefinitionOfAFarNumberIsWrittenOnce) {
  const QByteArray input =
      "%PDF-1.4\n"
      "1 0 obj\n<</Type/Page/Parent 4 0 R/MediaBox[0 0 612 792]/Contents 3 0 R>>\nendobj\n"
      "3 0 obj\n<</Length 5>>stream\nBT ET\nendstream\nendobj\n"
      "4 0 obj\n<</Type/Pages/Kids[1 0 R]/Count 1>>\nendobj\n"
      "5000000 0 obj\n(first)\nendobj\n"
      "5000000 0 obj\n(last)\nendobj\n"
      "xref\ngarbage\ntrailer\n<</Size 5>>\nstartxref\n999999\n%%EOF\n"_b;
  ASSERT_EQ(repairRaw(input), PdfRepair::RawOutcome::Written);
  const QByteArray out = written();
  EXPECT_TRUE(numbersDefinedTwice(out).isEmpty()) << numbersDefinedTwice(out).join(' ').constData();
  EXPECT_TRUE(out.contains("5000000 0 obj\n(last)")) << out.constData();
  EXPECT_FALSE(out.contains("(first)"));
}

// A catalog numbered 0 names no object a reader can reach: it is written under a fresh number, the
// trailer names that one, and the node that the catalog names is written once.
TEST_F(RawRoadTest, CatalogNumberedZeroTakesAFreshNumber) {
  load("%PDF-1.4\n"
       "0 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
       "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 612 792]>>\nendobj\n"
       "3 0 obj\n<</Type/Page/Parent 2 0 R/Contents 5 0 R>>\nendobj\n"
       "5 0 obj\n<</Length 0>>\nstream\n\nendstream\nendobj\n"_b);
  setCatalog("0", "2");
  addNode("2");
  addPage("3");
  addOther("5");
  ASSERT_TRUE(write());
  const QByteArray out = written();
  EXPECT_TRUE(out.contains("/Root 6 0 R")) << out.constData();
  EXPECT_TRUE(out.contains("6 0 obj\n<</Type/Catalog/Pages 2 0 R>>"));
  EXPECT_FALSE(out.contains("0 0 obj"));
  EXPECT_TRUE(numbersDefinedTwice(out).isEmpty()) << numbersDefinedTwice(out).join(' ').constData();
  if (toolAvailable("qpdf") && toolAvailable("pdfinfo")) {
    EXPECT_EQ(pagesSeenByOtherReaders(engine->outputPath), 1);
  }
}

// Pages whose parent is replaced by a generated root get what they took from their own ancestors:
// the nearest ancestor's value wins, and a page's own value stays.
TEST_F(RawRoadTest, PagesUnderAGeneratedRootKeepInheritedAttributes) {
  const QByteArray root = "<</Type/Pages/Kids[13 0 R]/Count 2/Resources 40 0 R/Rotate 90/MediaBox[0 0 612 792]>>";
  const QByteArray middle = "<</Type/Pages/Parent 12 0 R/Kids[4 0 R 5 0 R]/Count 2/Resources<</Font<</F1 41 0 R>>>>>>";
  const QByteArray page4 = "<</Type/Page/Parent 13 0 R/Contents 30 0 R>>";
  const QByteArray page5 = "<</Type/Page/Parent 13 0 R/Rotate 0/Contents 31 0 R>>";
  load("%PDF-1.5\n1 0 obj\n<</Type/Catalog/Pages 12 0 R>>\nendobj\n" +
       objectStream("20", {{"12", root}, {"13", middle}, {"4", page4}, {"5", page5}}));
  setCatalog("1", "12");
  addObjectStream("20");
  ASSERT_TRUE(write());
  const QByteArray out = written();
  EXPECT_TRUE(out.contains("4 0 obj\r<</Resources <</Font<</F1 41 0 R>>>>/MediaBox [0 0 612 792]/Rotate 90"
                           "/Type/Page/Parent 12 0 R/Contents 30 0 R>>"))
      << out.constData();
  EXPECT_TRUE(out.contains("5 0 obj\r<</Resources <</Font<</F1 41 0 R>>>>/MediaBox [0 0 612 792]"
                           "/Type/Page/Parent 12 0 R/Rotate 0/Contents 31 0 R>>"));
}
