// Object stream expansion: which bytes become which object, where page-tree nodes and pages go, and
// that no object of a stream is lost.
#include "tests/pdfdoc/pdfbuilder.h"
#include "tests/repair/rawroadfixture.h"

using namespace rawroadtest;

namespace {

QByteArray plainObject(QByteArrayView number, QByteArrayView text) {
  return number.toByteArray() + " 0 obj\r" + text.toByteArray() + "\rendobj\r";
}

QByteArray padded(QByteArray text, qsizetype size) { return text + QByteArray(size - text.size(), ' '); }

}  // namespace

// Entry texts are the exact byte ranges between consecutive offsets, the first starting at First and
// the last running to the end of the data.
TEST_F(RawRoadTest, EntriesAreTheRangesBetweenOffsets) {
  const QByteArray header = padded("10 0 11 45 ", 20);
  const QByteArray text10 = padded("<</A 1>>", 45), text11 = padded("<</B 2>>\n", 55);
  load("%PDF-1.5\n" + objectStream("3", header, text10 + text11));
  addObjectStream("3");
  ASSERT_TRUE(write());
  EXPECT_TRUE(written().startsWith("%PDF-1.6\r%\xE2\xE3\xCF\xD3\n"_b + plainObject("10", text10) +
                                   plainObject("11", text11) + "xref\r\n"))
      << written().constData();
}

// Headers as writers lay them out: every pair must come through, whatever separates the tokens.
TEST_F(RawRoadTest, HeaderPairsSurviveEverySeparatorLayout) {
  const QByteArray a = "<</A 1>>", b = "<</B 2>>";
  struct Case {
    const char* name;
    QByteArray header;
    bool expectA, expectB;
  };
  const Case cases[] = {
      {"blanks", "10 0 11 8 ", true, true},
      {"line feeds", "10 0\n11 8\n", true, true},
      {"CR LF and runs of blanks", "10  0\r\n11   8\r\n", true, true},
      {"last offset ends at First", "10 0 11 8", true, true},
      {"number too long to pack ends the header", "10 0 123456789 8 11 8 ", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    load("%PDF-1.5\n" + objectStream("3", c.header, a + b));
    addObjectStream("3");
    ASSERT_TRUE(write());
    const QByteArray out = written();
    if (c.expectB) {
      EXPECT_TRUE(out.contains(plainObject("10", a))) << out.constData();
      EXPECT_TRUE(out.contains(plainObject("11", b))) << out.constData();
    } else {
      // The header ended after the first pair, so its text runs to the end of the data.
      EXPECT_TRUE(out.contains(plainObject("10", a + b))) << out.constData();
      EXPECT_FALSE(out.contains("11 0 obj"));
    }
  }
}

// Nodes go to the temporary pages file and are replaced by one generated root; pages point at the
// root the catalog names.
TEST_F(RawRoadTest, NodesAndPagesInsideStreamsMoveUnderTheGeneratedRoot) {
  const QByteArray root = "<</Type/Pages/Kids[4 0 R 5 0 R]/Count 2>>";
  const QByteArray page4 = "<</Type/Page/Parent 9 0 R/Contents 30 0 R>>";
  const QByteArray page5 = "<</Type/Page/Parent 9 0 R>>";
  const QByteArray other = "<</Producer(p)>>";
  load("%PDF-1.5\n"
       "1 0 obj\n<</Type/Catalog/Pages 12 0 R>>\nendobj\n"
       "4 0 obj\n<</Type/Page/Parent 12 0 R/Contents 30 0 R>>\nendobj\n" +
       objectStream("20", {{"12", root}, {"4", page4}, {"5", page5}, {"6", other}}));
  setCatalog("1", "12");
  addPage("4");
  addObjectStream("20");
  ASSERT_TRUE(write());

  const QByteArray out = written();
  EXPECT_TRUE(g_pagesFromObjectStreams);
  EXPECT_FALSE(out.contains("12 0 obj\r")) << "the node itself is not written";
  ASSERT_EQ(engine->tempPagesNodes.size(), 1);
  EXPECT_EQ(engine->tempPagesNodes[0].objnum, packed("12"));
  // Page 4 stands once: the stream's copy, which stands after the scan's in the file.
  EXPECT_EQ(out.count("\n4 0 obj") + out.count("\r4 0 obj"), 1);
  EXPECT_TRUE(out.contains(plainObject("4", "<</Type/Page/Parent 12 0 R/Contents 30 0 R>>")));
  EXPECT_TRUE(out.contains(plainObject("5", "<</Type/Page/Parent 12 0 R>>")));
  EXPECT_TRUE(out.contains(plainObject("6", other)));
  // Page 4 counts once although the scan found it too; the kids come from the copied node.
  EXPECT_TRUE(out.contains("1 0 obj\n<</Type/Catalog/Pages 12 0 R>>\nendobj\r"
                           "12 0 obj\n<<\n/Type /Pages\n/Count 2\n/Kids [ 4 0 R 5 0 R ]\n>>\nendobj\n"))
      << out.constData();
}

// The type key is read as in plain objects: white space may follow /Type, and the name ends at a
// delimiter. Most writers put a blank there, so missing it loses every page held in a stream.
TEST_F(RawRoadTest, TypeKeysInsideStreamsAreReadLikeThoseOfPlainObjects) {
  enum Kind { Node, Page, Other };
  struct Case {
    QByteArray text;
    Kind kind;
  };
  const Case cases[] = {
      {"<</Type/Pages/Parent 9 0 R/Kids[]/Count 0>>", Node},
      {"<</Type /Pages /Parent 9 0 R/Kids[]/Count 0>>", Node},
      {"<</Type\r\n/Pages/Parent 9 0 R>>", Node},
      {"<</Type/Page/Parent 9 0 R/MediaBox[0 0 9 9]>>", Page},
      {"<</Type /Page /Parent 9 0 R /MediaBox [0 0 9 9]>>", Page},
      {"<</Type\t/Page>>", Page},
      {"<</MediaBox[0 0 9 9]/Type /Page>>", Page},
      {"<</Type /PageLabel /S /D>>", Other},
      {"<</Type/PageLabel/S/D>>", Other},
      {"<</Type /Pagesx>>", Other},
      {"<</Types /Page>>", Other},
      {"<</Type /Annot /Subtype /Link>>", Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.constData());
    SetUp();
    load("%PDF-1.5\n" + objectStream("20", {{"30", c.text}, {"31", "<</Producer(p)>>"}}));
    addObjectStream("20");
    ASSERT_TRUE(write());
    const QByteArray out = written();
    EXPECT_EQ(engine->tempPagesNodes.size(), c.kind == Node ? 1 : 0);
    EXPECT_EQ(out.contains("30 0 obj\r"), c.kind != Node) << out.constData();
    EXPECT_EQ(out.contains("/Kids [ 30 0 R ]"), c.kind == Page) << out.constData();
    if (c.kind == Other) {
      EXPECT_TRUE(out.contains(plainObject("30", c.text)));
    }
    EXPECT_TRUE(out.contains(plainObject("31", "<</Producer(p)>>")));
  }
}

// Without a pages number from the catalog, pages found in streams still point at the generated root.
TEST_F(RawRoadTest, PagesInStreamsWithoutCatalogPointAtTheGeneratedRoot) {
  load("%PDF-1.5\n" + objectStream("20", {{"7", "<</Type/Pages/Kids[8 0 R]/Count 1>>"},
                                          {"8", "<</Type/Page/Parent 7 0 R/MediaBox[0 0 9 9]>>"}}));
  addObjectStream("20");
  ASSERT_TRUE(write());
  const QByteArray out = written();
  EXPECT_TRUE(out.contains(plainObject("8", "<</Type/Page/Parent 7 0 R/MediaBox[0 0 9 9]>>"))) << out.constData();
  EXPECT_TRUE(out.contains("/Pages 7 0 R\n"));
  EXPECT_TRUE(out.contains("7 0 obj\n<<\n/Type /Pages\n/Count 1\n/Kids [ 8 0 R ]"));
  EXPECT_FALSE(out.contains(" 0 0 R"));
}

// A stream that inflates to far more than its compressed size keeps every object.
TEST_F(RawRoadTest, HighlyCompressedStreamIsInflatedWhole) {
  const QByteArray filler = "<</Filler(" + QByteArray(200000, ' ') + ")>>";
  const QByteArray page = "<</Type/Page/MediaBox[0 0 9 9]>>";
  load("%PDF-1.5\n" + objectStream("20", {{"10", filler}, {"11", page}}));
  ASSERT_GT(filler.size(), 100 * deflated(filler + page).size()) << "the fixture must compress past 100:1";
  addObjectStream("20");
  ASSERT_TRUE(write());
  const QByteArray out = written();
  EXPECT_TRUE(out.contains(plainObject("10", filler)));
  EXPECT_TRUE(out.contains(plainObject("11", page)));
}

TEST_F(RawRoadTest, StreamThatCannotBeInflatedIsSkipped) {
  QByteArray broken = objectStream("20", {{"10", "<</A 1>>"}});
  broken.replace("stream\r\nx", "stream\r\n!");  // not a zlib header any more
  load("%PDF-1.5\n" + broken + objectStream("21", {{"11", "<</B 2>>"}}));
  addObjectStream("20");
  addObjectStream("21");
  ASSERT_TRUE(write());
  EXPECT_FALSE(written().contains("10 0 obj"));
  EXPECT_TRUE(written().contains(plainObject("11", "<</B 2>>")));
}

// Object streams as qpdf makes them, with the file's cross-reference broken afterwards: every page is
// found, in qpdf's own layout ("/Type /Page") as in the compact one, and every other object of the
// streams comes out as a plain object.
TEST_F(RawRoadTest, ObjectStreamsMadeByQpdf) {
  if (!toolAvailable("qpdf") || !toolAvailable("pdfinfo")) GTEST_SKIP() << "qpdf makes and checks the files";
  pdf::test::PdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>").Obj(2, "<</Type/Pages/Kids[3 0 R 6 0 R]/Count 3>>");
  b.Obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>");
  b.StreamObj(4, "", "BT ET");
  b.Obj(6, "<</Type/Pages/Parent 2 0 R/Kids[7 0 R 8 0 R]/Count 2>>");
  b.Obj(7, "<</Type/Page/Parent 6 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>");
  b.Obj(8, "<</Type/Page/Parent 6 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>");
  b.XRefTable().Trailer("/Size 9 /Root 1 0 R").StartXRef(b.At("xref"));
  const QByteArray generated =
      throughQpdf(tmp_.path(), QByteArray::fromStdString(b.str()), {"--object-streams=generate"});
  ASSERT_TRUE(generated.contains("/Type /ObjStm"));
  ASSERT_TRUE(generated.contains("/Type /XRef"));

  // The numbers of the streamed objects other than page-tree nodes, read from the stream headers.
  QList<QByteArray> streamedObjects;
  for (qsizetype at = generated.indexOf("/Type /ObjStm"); at >= 0; at = generated.indexOf("/Type /ObjStm", at + 1)) {
    const qsizetype lengthKey = generated.indexOf("/Length ", at) + 8, firstKey = generated.indexOf("/First ", at) + 7;
    const qsizetype data = generated.indexOf("stream\n", at) + 7;
    const QByteArray text = inflated(QByteArrayView(generated).sliced(
        data, generated.mid(lengthKey, generated.indexOf(' ', lengthKey) - lengthKey).toLongLong()));
    const qsizetype first = generated.mid(firstKey, generated.indexOf(' ', firstKey) - firstKey).toLongLong();
    const QList<QByteArray> header = text.left(first).simplified().split(' ');
    for (qsizetype i = 0; i + 1 < header.size(); i += 2) {
      const qsizetype from = first + header[i + 1].toLongLong();
      const qsizetype to = i + 3 < header.size() ? first + header[i + 3].toLongLong() : text.size();
      if (!text.mid(from, to - from).contains("/Type /Pages")) streamedObjects.append(header[i]);
    }
  }
  ASSERT_EQ(streamedObjects.size(), 4);

  struct Case {
    const char* name;
    QByteArray damaged;
  };
  const Case cases[] = {
      {"compact keys, startxref wrong", withBrokenStartxref(withCompactTypeKeys(generated))},
      {"startxref wrong", withBrokenStartxref(generated)},
      {"cross-reference stream removed", withXRefStreamDamaged(generated, false)},
      {"cross-reference stream overwritten", withXRefStreamDamaged(generated, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_EQ(repairRaw(c.damaged), PdfRepair::RawOutcome::Written);
    const QByteArray out = written();
    EXPECT_EQ(pagesSeenByOtherReaders(engine->outputPath), 3);
    EXPECT_EQ(numbersDefinedTwice(out), QList<QByteArray>{});
    for (const QByteArray& number : std::as_const(streamedObjects))
      EXPECT_TRUE(out.contains(number + " 0 obj\r<<")) << number.constData();
  }
}

// The pages root and catalog the writer generates must not take the number of an object written out
// of a stream, which the raw scan does not see; a catalog held among them is kept under its own number.
TEST_F(RawRoadTest, GeneratedNumbersLieAboveStreamedObjects) {
  const QByteArray page = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 1 0 R>>";
  const QByteArray info = "<</Producer(test)>>";
  struct Case {
    const char* name;
    QByteArray raw;  // plain objects before the stream
    std::vector<std::pair<QByteArray, QByteArray>> streamed;
    QByteArray root, catalog;  // the numbers generated, "" for none
    QByteArray trailerRoot;    // the catalog the trailer names
    int pages;
  };
  const Case cases[] = {
      {"catalog and tree inside the stream",
       "1 0 obj\n<</Length 5>>stream\nBT ET\nendstream\nendobj\n",
       {{"2", "<</Type/Catalog/Pages 3 0 R>>"}, {"3", "<</Type/Pages/Kids[5 0 R 6 0 R]/Count 2>>"},
        {"5", page}, {"6", page}, {"4", info}},
       "7", "", "2", 2},
      {"pages inside the stream without catalog or tree",
       "1 0 obj\n<</Length 5>>stream\nBT ET\nendstream\nendobj\n",
       {{"2", page}, {"3", page}, {"4", info}}, "5", "6", "6", 2},
      {"tree outside the stream, no catalog",
       "1 0 obj\n<</Length 5>>stream\nBT ET\nendstream\nendobj\n"
       "2 0 obj\n<</Type/Pages/Kids[5 0 R 6 0 R]/Count 2>>\nendobj\n",
       {{"5", page}, {"6", page}, {"4", info}}, "", "7", "7", 2},
      {"streamed numbers below the raw ones change nothing",
       "1 0 obj\n<</Length 5>>stream\nBT ET\nendstream\nendobj\n9 0 obj\n<<>>\nendobj\n",
       {{"2", page}, {"3", page}}, "10", "11", "11", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const QByteArray pdf = "%PDF-1.5\n" + c.raw + objectStream("20", c.streamed) +
                           "xref\ngarbage\ntrailer\n<</Size 21>>\nstartxref\n999999\n%%EOF\n";
    ASSERT_EQ(repairRaw(pdf), PdfRepair::RawOutcome::Written);
    EXPECT_EQ(engine->generatedRootNumber, c.root.isEmpty() ? 0 : packed(c.root));
    EXPECT_EQ(engine->generatedCatalogNumber, packed(c.catalog));
    const QByteArray out = written();
    EXPECT_EQ(numbersDefinedTwice(out), QList<QByteArray>{}) << out.constData();
    EXPECT_TRUE(out.contains("<</Root " + c.trailerRoot + " 0 R"));
    if (toolAvailable("qpdf") && toolAvailable("pdfinfo")) {
      EXPECT_EQ(pagesSeenByOtherReaders(engine->outputPath), c.pages);
    }
  }
}

// A stream whose data broke off inflates into noise after its good part, and the header may then hold
// pairs past an impossible size. Those pairs are never written, so their numbers must not lift the
// generated ones: a root numbered 91679160 makes a table that viewers refuse to allocate.
TEST_F(RawRoadTest, PairsNeverWrittenDoNotLiftTheGeneratedNumbers) {
  const QByteArray page = "<</Type/Page/Parent 9 0 R/MediaBox[0 0 612 792]/Contents 1 0 R>>";
  const QByteArray header = "2 0 3 " + QByteArray::number(page.size()) + " 91679159 " +
                            QByteArray::number(2 * page.size()) + " 7 99999999 ";
  const QByteArray pdf = "%PDF-1.5\n1 0 obj\n<</Length 5>>stream\nBT ET\nendstream\nendobj\n" +
                         objectStream("20", header, page + page + "noise") +
                         "xref\ngarbage\ntrailer\n<</Size 21>>\nstartxref\n999999\n%%EOF\n";
  ASSERT_EQ(repairRaw(pdf), PdfRepair::RawOutcome::Written);
  EXPECT_EQ(engine->generatedRootNumber, packed("4"));
  EXPECT_EQ(engine->generatedCatalogNumber, packed("5"));
  const QByteArray out = written();
  EXPECT_FALSE(out.contains("91679159 0 obj")) << out.constData();
  if (toolAvailable("qpdf") && toolAvailable("pdfinfo")) {
    EXPECT_EQ(pagesSeenByOtherReaders(engine->outputPath), 2);
  }
}

namespace {

// An object stream "N 0 obj" holding the objects back to back after a header of blank-separated pairs
// (listed in the order of `listed`, indexes into `objects`, when given), its First shifted by
// `firstShift`, its data deflated unless `compressed` is false.
QByteArray packedObjects(QByteArrayView number, const std::vector<std::pair<QByteArray, QByteArray>>& objects,
                         int firstShift, bool compressed, std::vector<size_t> listed = {}) {
  QByteArray texts;
  std::vector<QByteArray> pairs;
  for (const auto& [num, text] : objects) {
    pairs.push_back(num + " " + QByteArray::number(texts.size()) + " ");
    texts += text + "\n";
  }
  if (listed.empty()) {
    for (size_t i = 0; i < objects.size(); ++i) listed.push_back(i);
  }
  QByteArray header;
  for (const size_t i : listed) header += pairs[i];
  const QByteArray data = compressed ? deflated(header + texts) : header + texts;
  return number.toByteArray() + " 0 obj\n<</Type/ObjStm/N " + QByteArray::number(qsizetype(objects.size())) +
         "/First " + QByteArray::number(header.size() + firstShift) + "/Length " + QByteArray::number(data.size()) +
         (compressed ? "/Filter/FlateDecode" : "") + ">>\nstream\n" + data + "\nendstream\nendobj\n";
}

const QByteArray kBrokenTail = "xref\ngarbage\ntrailer\n<</Size 21>>\nstartxref\n999999\n%%EOF\n";

}  // namespace

// Object streams that are not what their dictionary says: every object they hold whole comes out as
// it was, and the file opens in other readers with its pages.
TEST_F(RawRoadTest, ObjectStreamsWithDamagedLayoutGiveTheirObjects) {
  const QByteArray page3 = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 1 0 R>>";
  const QByteArray page4 = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 1 0 R/Rotate 90>>";
  const QByteArray node = "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>";
  const QByteArray info = "<</Producer(" + QByteArray("a long producer name to fill the stream ").repeated(8) + ")>>";
  const std::vector<std::pair<QByteArray, QByteArray>> objects = {
      {"2", node}, {"3", page3}, {"4", page4}, {"5", "[/PDF/Text]"}, {"6", info}};
  const QByteArray raw = "%PDF-1.5\n1 0 obj\n<</Length 5>>stream\nBT ET\nendstream\nendobj\n"
                         "7 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n";
  struct Case {
    const char* name;
    QByteArray pdf;
    bool infoWhole;  // the last object came through whole
  };
  const QByteArray whole = raw + packedObjects("20", objects, 0, true);
  const qsizetype dataEnd = whole.lastIndexOf("\nendstream");
  const QByteArray reversed = raw + packedObjects("20", objects, 0, true, {4, 3, 2, 1, 0});
  const Case cases[] = {
      {"no filter", raw + packedObjects("20", objects, 0, false) + kBrokenTail, true},
      {"First 2 bytes short", raw + packedObjects("20", objects, -2, true) + kBrokenTail, true},
      {"First 2 bytes long", raw + packedObjects("20", objects, 2, true) + kBrokenTail, true},
      {"First 1 byte long, uncompressed", raw + packedObjects("20", objects, 1, false) + kBrokenTail, true},
      {"cut by the end of the file inside the data", whole.first(dataEnd - 12), false},
      {"pairs in reverse order", reversed + kBrokenTail, true},
      {"pairs in reverse order, cut inside the data", reversed.first(reversed.lastIndexOf("\nendstream") - 12), false},
      {"first two pairs swapped", raw + packedObjects("20", objects, 0, false, {1, 0, 2, 3, 4}) + kBrokenTail, true},
      {"pairs in reverse order, First 2 bytes long",
       raw + packedObjects("20", objects, 2, true, {4, 3, 2, 1, 0}) + kBrokenTail, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_EQ(repairRaw(c.pdf), PdfRepair::RawOutcome::Written);
    const QByteArray out = written();
    // The page-tree node goes under the generated root; the pages keep their text but the parent.
    EXPECT_TRUE(out.contains("3 0 obj\r<</Type/Page/Parent ")) << out.constData();
    EXPECT_TRUE(out.contains("/MediaBox[0 0 612 792]/Contents 1 0 R/Rotate 90>>\n\rendobj")) << out.constData();
    EXPECT_TRUE(out.contains(plainObject("5", "[/PDF/Text]\n"))) << out.constData();
    EXPECT_EQ(out.contains(plainObject("6", info + "\n")), c.infoWhole);
    EXPECT_EQ(out.contains("6 0 obj"), c.infoWhole) << "a cut object is not served";
    EXPECT_FALSE(out.contains("/ObjStm"));
    if (toolAvailable("qpdf") && toolAvailable("pdfinfo")) {
      EXPECT_EQ(pagesSeenByOtherReaders(engine->outputPath), 2);
    }
  }
}

// Object numbers no reader accepts name no object: a stream's pair with one is not written, and new
// numbers stay below the limit.
TEST_F(RawRoadTest, StreamedNumbersPastTheLimitAreNotWritten) {
  const QByteArray page = "<</Type/Page/Parent 9 0 R/MediaBox[0 0 612 792]/Contents 1 0 R>>";
  const QByteArray pdf = "%PDF-1.5\n1 0 obj\n<</Length 5>>stream\nBT ET\nendstream\nendobj\n" +
                         packedObjects("20", {{"2", page}, {"33554428", "<</Junk 1>>"}, {"3", page}}, 0, true) +
                         kBrokenTail;
  ASSERT_EQ(repairRaw(pdf), PdfRepair::RawOutcome::Written);
  EXPECT_EQ(engine->generatedRootNumber, packed("4"));
  EXPECT_EQ(engine->generatedCatalogNumber, packed("5"));
  EXPECT_FALSE(written().contains("33554428"));
  if (toolAvailable("qpdf") && toolAvailable("pdfinfo")) {
    EXPECT_EQ(pagesSeenByOtherReaders(engine->outputPath), 2);
  }
}
