/*
 * Tests how PdfRepair scans a file's raw objects. Small PDF byte arrays are assembled from the
 * object snippets below by pdf() and passed to the engine's scan entry points: collectRawObjects
 * takes a written path, collectRawObjectsFromBytes takes memory, and scanRawFile returns the whole
 * outcome. The tests then check the engine's page, pages-node, other-object, object-stream,
 * catalog, encrypt and ID results together with shared globals such as g_pageCounts,
 * g_fileEncrypted and g_outputPaths. expectSameAsModel compares every one of these results with
 * ScanModel over prefixes, mutations and large inputs. The globals outlive each scan, so cases
 * clear them and close g_inputHandle before the next run.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "repair/pdfrepair.h"
#include "repair/runstate.h"
#include "tests/repair/rawroadfixture.h"
#include "tests/repair/rawscan_model.h"

namespace {

// Packs a decimal digit text with the engine's own packDigits, so expected numbers compare
// directly with the engine's records.
PackedNumber P(const char* text) { return PdfRepair::packDigits(QByteArrayView(text)); }

// The first test expects the "1.4" from this version line in g_inputVersionBytes.
const QByteArray kHeader = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
const QByteArray kCatalog = "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n";
// The Pages node whose two kids are the page objects 3 and 4; both pages name it as /Parent.
const QByteArray kNode = "2 0 obj\n<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>\nendobj\n";
const QByteArray kPage3 = "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 5 0 R>>\nendobj\n";
const QByteArray kPage4 = "4 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>\nendobj\n";
// Length 8 counts the seven bytes "BT ET q" and the newline in front of "endstream".
const QByteArray kContent = "5 0 obj\n<</Length 8>>\nstream\nBT ET q\nendstream\nendobj\n";
// An object stream with three data bytes matching its /Length; the case "object stream only" shows
// that such a stream alone lets a file without pages be written.
const QByteArray kObjStm = "6 0 obj\n<</Type/ObjStm/N 1/First 4/Length 3>>\nstream\nabc\nendstream\nendobj\n";
// A stream holding a whole PDF, whose own objects are no objects of the file.
const QByteArray kEmbedded = "%PDF-1.4\n3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 9 9]>>\nendobj\n"
                             "8 0 obj\n<</Length 3>>\nstream\nabc\nendstream\nendobj\n%%EOF\n";
// The /Length equals the embedded file's size, so its data end exactly at "endstream"; its pages 3
// and 8 must not become objects of the outer file.
const QByteArray kEmbedding = "7 0 obj\n<</Type/EmbeddedFile/Subtype/application#2Fpdf/Length " +
                              QByteArray::number(kEmbedded.size()) + ">>\nstream\n" + kEmbedded + "\nendstream\nendobj\n";
// The same with the attached file's page behind a stream of its own and a Length past the data, as
// when the attached file lost bytes.
const QByteArray kEmbeddedShort = "%PDF-1.4\n8 0 obj\n<</Length 3>>\nstream\nabc\nendstream\nendobj\n"
                                  "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 9 9]>>\nendobj\n";
// The Length is 500 bytes past the data, so the data must still end where the outer file's own
// objects resume; the tests expect pages 3 and 4 and others 5 and 7.
const QByteArray kEmbeddingTooLong = "7 0 obj\n<</Type/EmbeddedFile/Length " + QByteArray::number(kEmbeddedShort.size() + 500) +
                                     ">>\nstream\n" + kEmbeddedShort + "\nendstream\nendobj\n";
// The table announces six entries but holds one entry and then garbage, so the sample files carry
// no usable cross-reference section.
const QByteArray kBrokenXref = "xref\n0 6\n0000000000 65535 f\r\ngarbage\n";
const QByteArray kTrailer = "trailer\n<</Size 6/Root 1 0 R>>\nstartxref\n999\n%%EOF\n";
// Two 32-digit hex strings in brackets: 1 + 34 + 34 + 1 = 70 bytes, the length the trailer tests
// expect an ID to have.
const QByteArray kId = "[<0123456789ABCDEF0123456789ABCDEF><0123456789ABCDEF0123456789ABCDEF>]";
// The standard security handler's dictionary, as writers lay it out (no /Type; binary literal strings).
const QByteArray kSecurity = "8 0 obj\n<< /Filter /Standard /V 1 /R 2 /O (\x8f\x01\\)/x) /P -4 /U <0a1b> >>\nendobj\n";

// Joins the header, the objects in the given order and a tail; the default tail is the broken
// table and trailer, and an empty tail gives a file with no trailer at all.
QByteArray pdf(const QList<QByteArray>& objects, const QByteArray& tail = kBrokenXref + kTrailer) {
  QByteArray out = kHeader;
  for (const QByteArray& o : objects) out += o;
  return out + tail;
}

const QByteArray kWithTree = pdf({kCatalog, kNode, kPage3, kPage4, kContent});

// Byte range of the object whose header is `header`: its first digit to the byte before the line end
// after "endobj".
ObjectSpan spanIn(const QByteArray& file, const char* header, const char* number) {
  // The end is the index of the final "j" of "endobj", inclusive: if "endobj" starts at 40, the
  // end is 45 and the object spans end - start + 1 bytes.
  const std::int64_t start = file.indexOf(header);
  const std::int64_t end = file.indexOf("endobj", start) + 5;
  return {P(number), start, end};
}
// Builds the record in the engine's field order (number, start, parent, end); a null parent gives
// 0.
ObjectRecord recordIn(const QByteArray& file, const char* header, const char* number, const char* parent) {
  const ObjectSpan s = spanIn(file, header, number);
  return {s.objnum, s.start, parent ? P(parent) : 0, s.end};
}

class RawScanTest : public rawroadtest::RawRoadTest {
 protected:
  // The input handle is global, so it is closed before the base fixture tears down.
  void TearDown() override {
    g_inputHandle.close();
    RawRoadTest::TearDown();
  }
  // Returns "<missing>" when the temp file cannot be opened, so a comparison fails rather than
  // matching an empty expectation.
  static QByteArray tempPagesContents() {
    QFile f(g_tempPagesPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // Scans append to g_pageCounts and g_outputPaths and set the flags; cases run inside one test,
  // so each one starts from cleared state.
  void clearRunState() {
    g_pageCounts.clear();
    g_outputPaths.clear();
    g_fileEncrypted = false;
    g_fileNotRepairable = false;
  }
  // The engine's scan and the slow model agree on every result.
  void expectSameAsModel(const QByteArray& file, const char* what) {
    SCOPED_TRACE(what);
    // With the state cleared, g_pageCounts.size() counts only this scan's appends, which is what
    // model.pageCountsAppended stands for.
    clearRunState();
    PdfRepair engine;
    const PdfRepair::ScanEnd end = engine.collectRawObjectsFromBytes(file);
    // The temp pages file is closed before tempPagesContents reads it back.
    engine.closeTempPagesFile();
    const ScanModel model(file);
    EXPECT_EQ(end == PdfRepair::ScanEnd::CutOff, model.cutOff);
    EXPECT_EQ(engine.pageObjects, model.pageObjects);
    EXPECT_EQ(toVector(engine.pageNumbers), toVector(model.pageNumbers));
    EXPECT_EQ(engine.pagesNodes, model.pagesNodes);
    EXPECT_EQ(engine.tempPagesNodes, model.tempPagesNodes);
    EXPECT_EQ(tempPagesContents(), model.tempPages);
    EXPECT_EQ(engine.otherObjects, model.otherObjects);
    EXPECT_EQ(engine.cutStreamStart, model.cutStreamStart);
    EXPECT_EQ(engine.objectStreams, model.objectStreams);
    EXPECT_EQ(engine.catalogNumber, model.catalogNumber);
    EXPECT_EQ(engine.catalogStart, model.catalogStart);
    EXPECT_EQ(engine.catalogEnd, model.catalogEnd);
    EXPECT_EQ(g_catalogPagesNumber, model.catalogPagesNumber);
    EXPECT_EQ(engine.encryptNumber, model.encryptNumber);
    EXPECT_EQ(engine.idArrayText, model.idArray);
    EXPECT_EQ(g_fileEncrypted, model.encrypted);
    EXPECT_EQ(g_fileNotRepairable, model.notRepairable);
    EXPECT_EQ(g_pageCounts.size(), model.pageCountsAppended);
    // Closed here so the next call of this helper, or the next case, opens the input again.
    g_inputHandle.close();
  }
};

TEST_F(RawScanTest, RecordsPagesNodeCatalogAndOtherObjects) {
  const QByteArray& f = kWithTree;
  PdfRepair engine;
  // The bytes are written to a file first because this entry point reads from a path.
  ASSERT_EQ(engine.collectRawObjects(writeInput(f)), PdfRepair::ScanEnd::Complete);
  engine.closeTempPagesFile();

  // Each page carries parent 2, taken from its "/Parent 2 0 R".
  EXPECT_EQ(engine.pageObjects,
            (QList<ObjectRecord>{recordIn(f, "3 0 obj", "3", "2"), recordIn(f, "4 0 obj", "4", "2")}));
  EXPECT_EQ(toVector(engine.pageNumbers), (std::vector<PackedNumber>{P("3"), P("4")}));
  const ObjectRecord node = recordIn(f, "2 0 obj", "2", nullptr);
  EXPECT_EQ(engine.pagesNodes, QList<ObjectRecord>{node});
  // The catalog, the node and the pages go to their own lists, so only the content stream 5
  // remains among the other objects.
  EXPECT_EQ(engine.otherObjects, QList<ObjectSpan>{spanIn(f, "5 0 obj", "5")});
  const ObjectSpan catalog = spanIn(f, "1 0 obj", "1");
  EXPECT_EQ(engine.catalogNumber, P("1"));
  EXPECT_EQ(engine.catalogStart, catalog.start);
  EXPECT_EQ(engine.catalogEnd, catalog.end);
  EXPECT_EQ(g_catalogPagesNumber, P("2"));
  // The node's copy carries the object and its one line-end byte.
  const QByteArray copy = f.mid(node.start, node.end - node.start + 2);
  ASSERT_TRUE(copy.endsWith("endobj\n"));
  EXPECT_EQ(tempPagesContents(), copy);
  // In the temp file the node starts at 0, and its end is the index of the copied line-end byte,
  // one byte further than the end recorded for the input.
  EXPECT_EQ(engine.tempPagesNodes, (QList<ObjectRecord>{{P("2"), 0, 0, copy.size() - 1}}));
  // The version is stored as eight bytes: "1.4" padded with five NUL bytes.
  EXPECT_EQ(QByteArray(g_inputVersionBytes.data(), 8), QByteArray("1.4\0\0\0\0\0", 8));
  EXPECT_EQ(engine.encryptNumber, 0u);
  EXPECT_FALSE(g_fileEncrypted || g_fileNotRepairable);
  EXPECT_TRUE(g_pageCounts.isEmpty());
}

TEST_F(RawScanTest, Outcomes) {
  using O = PdfRepair::RawOutcome;
  // This trailer names object 8 as the handler and carries an ID; the cases decide whether object
  // 8 exists.
  const QByteArray encryptTrailer = "trailer\n<</Size 6/Root 1 0 R/Encrypt 8 0 R/ID" + kId + ">>\n%%EOF\n";
  const QByteArray xrefStream =
      "7 0 obj\n<</Type/XRef/Size 8/Encrypt 8 0 R/W[1 2 1]/Length 0>>\nstream\n\nendstream\nendobj\n";
  // A catalog with /Collection marks a portfolio, which the cases expect to end NotRepairable.
  const QByteArray portfolio = "1 0 obj\n<</Type/Catalog/Pages 2 0 R/Collection 9 0 R>>\nendobj\n";
  // Builds a stream object whose /Length always equals the data's size, so the data end exactly at
  // "endstream".
  auto stream = [](const char* number, const QByteArray& entries, const QByteArray& data) {
    return QByteArray(number) + " 0 obj\n<<" + entries + "/Length " + QByteArray::number(data.size()) + ">>\nstream\n" + data +
           "\nendstream\nendobj\n";
  };
  const QByteArray text = "BT /F1 24 Tf 72 700 Td (First page) Tj ET";
  // Data as a cipher leaves them: no zlib stream, no text.
  const QByteArray cipher = QByteArray::fromHex("9be3c6d9a2e1fd1a6f0f7b40bd7a4e5c3bb3a1a6c0cbe4e9f0d3e1f07a8a9b1c2d");
  const QByteArray plainText = stream("5", "", text);
  const QByteArray plainFlate = stream("9", "/Filter/FlateDecode", rawroadtest::deflated(text));
  const QByteArray cipherText = stream("5", "", cipher);
  const QByteArray cipherFlate = stream("9", "/Filter/FlateDecode", cipher);
  // One scanRawFile run: the file, the expected outcome and the two flags it must leave set.
  struct Case {
    const char* name;
    QByteArray file;
    O outcome;
    bool encrypted, notRepairable;
  };
  const Case cases[] = {
      {"page tree", kWithTree, O::Written, false, false},
      {"pages without a tree", pdf({kPage3, kPage4, kContent}), O::Written, false, false},
      {"object stream only", pdf({kCatalog, kObjStm}), O::Written, false, false},
      {"encrypted by trailer", pdf({kCatalog, kNode, kPage3, kSecurity}, encryptTrailer), O::Encrypted, true, false},
      // A cross-reference stream's dictionary is a trailer; another object's /Encrypt names no handler.
      {"encrypted by a cross-reference stream", pdf({kCatalog, kNode, kPage3, kSecurity, xrefStream}, "%%EOF\n"),
       O::Encrypted, true, false},
      {"cross-reference stream cut inside its data",
       pdf({kCatalog, kNode, kPage3, kSecurity}, "7 0 obj\n<</Type/XRef/Encrypt 8 0 R/Length 90>>\nstream\n\x01\x02"),
       O::Encrypted, true, false},
      {"encrypt inside another object",
       pdf({kCatalog, kNode, kPage3, kSecurity, "9 0 obj\n<</A<</Encrypt 8 0 R>>>>\nendobj\n"}, QByteArray(encryptTrailer).replace("/Encrypt", "/Encrypu")),
       O::Written, false, false},
      // An /Encrypt naming no object of the file encrypts nothing; names that start alike are other keys.
      {"trailer naming no handler", pdf({kCatalog, kNode, kPage3}, encryptTrailer), O::Written, false, false},
      {"cross-reference stream naming no handler", pdf({kCatalog, kNode, kPage3, xrefStream}, "%%EOF\n"), O::Written,
       false, false},
      {"keys that start as /Encrypt", pdf({kCatalog, kNode, kPage3, kSecurity},
                                          "trailer\n<</Size 9/EncryptionNote 8 0 R/EncryptMetadata 8 0 R>>\n%%EOF\n"),
       O::Written, false, false},
      // Trailer text inside a string or stream data is no trailer of the file.
      {"trailer quoted by a page", pdf({kCatalog, kNode, kPage3, kSecurity,
                                        "5 0 obj\n<</T (trailer << /Encrypt 8 0 R >>)>>\nendobj\n",
                                        stream("6", "", "trailer\n<< /Encrypt 8 0 R >>\n")}, "%%EOF\n"),
       O::Written, false, false},
      // Its dictionary without any trailer: the file cannot be decrypted, unless its streams are plain
      // (an unlocking tool left the dictionary behind). A trailer that does not name it says the same.
      {"security handler without a trailer", pdf({kCatalog, kNode, kPage3, kSecurity}, ""), O::Encrypted, true, false},
      {"security handler beside ciphertext", pdf({kCatalog, kNode, kPage3, cipherText, cipherFlate, kSecurity}, ""),
       O::Encrypted, true, false},
      {"security handler beside plain text", pdf({kCatalog, kNode, kPage3, plainText, kSecurity}, ""), O::Written,
       false, false},
      {"security handler beside plain zlib data", pdf({kCatalog, kNode, kPage3, cipherText, plainFlate, kSecurity}, ""),
       O::Written, false, false},
      {"security handler with a plain trailer", pdf({kSecurity, kCatalog, kNode, kPage3}), O::Written, false, false},
      {"standard filter without /U", pdf({kCatalog, kNode, kPage3, "8 0 obj\n<</Filter/Standard/O<0a>/Ux<0b>>>\nendobj\n"}),
       O::Written, false, false},
      {"portfolio", pdf({portfolio, kNode, kPage3, kPage4}), O::NotRepairable, false, true},
      // The end of the file cuts the last object: one whole but for its "endobj" is kept, one cut inside
      // its value is dropped; the pages before it stand.
      {"cut-off last object", pdf({kCatalog, kNode, kPage3}, "4 0 obj\n<</Type/Page/MediaBox[0 0 1 1]"),
       O::Written, false, false},
      {"cut-off only page", pdf({kCatalog, kNode}, "4 0 obj\n<</Type/Page/MediaBox[0 0 1 1]"),
       O::NotRepairable, false, true},
      {"only page lacking its endobj", pdf({kCatalog, kNode}, "4 0 obj\n<</Type/Page/MediaBox[0 0 1 1]>>\n"),
       O::Written, false, false},
      {"no pages and no object streams", pdf({kCatalog, kNode, kContent}), O::NotRepairable, false, true},
      {"shorter than 15 bytes", "%PDF-1.4\n1 0 o", O::NotRepairable, false, true},
  };
  // Each case starts from cleared globals and a fresh engine, because every outcome writes to the
  // shared state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearRunState();
    PdfRepair engine;
    EXPECT_EQ(engine.scanRawFile(writeInput(c.file)), c.outcome);
    EXPECT_EQ(g_fileEncrypted, c.encrypted);
    EXPECT_EQ(g_fileNotRepairable, c.notRepairable);
    // A written file leaves exactly one output path that exists under g_outputFolder. Every other
    // outcome appends a single zero page count and leaves no pages and no outputs.
    if (c.outcome == O::Written) {
      ASSERT_EQ(g_outputPaths.size(), 1);
      EXPECT_TRUE(QFile::exists(g_outputFolder + g_outputPaths[0]));
    } else {
      EXPECT_EQ(toVector(g_pageCounts), std::vector<std::int32_t>{0});
      EXPECT_TRUE(engine.pageNumbers.isEmpty());
      EXPECT_TRUE(g_outputPaths.isEmpty());
    }
    // In every outcome scanRawFile closes the temp pages file and the input handle before it
    // returns.
    EXPECT_EQ(engine.tempPagesFile, nullptr);
    EXPECT_FALSE(g_inputHandle.isOpen());
  }

  // A path that does not exist ends like an unreadable file: NotRepairable, with one zero page
  // count.
  clearRunState();
  PdfRepair engine;
  EXPECT_EQ(engine.scanRawFile(tmp_.filePath("missing.pdf")), O::NotRepairable);
  EXPECT_TRUE(g_fileNotRepairable);
  EXPECT_EQ(toVector(g_pageCounts), std::vector<std::int32_t>{0});
}

TEST_F(RawScanTest, TrailerEntries) {
  // encryptNumber is the handler number expected to be taken, or null when none is; idKept says
  // whether the ID text is stored.
  struct Case {
    const char* name;
    QByteArray trailers;
    const char* encryptNumber;
    bool idKept;
  };
  // Objects 8, 9 and 12 exist in every file but 13 does not, so only an entry naming 8, 9 or 12
  // encrypts. Runs of blanks or a CRLF after /Encrypt are still read. A nine-digit number is
  // rejected, and so is an ID of any length other than 70 bytes. The "later trailer" case finds
  // the /Encrypt entry of a second trailer after a first trailer that has none.
  const Case cases[] = {
      {"number and id", "trailer\n<</Encrypt 8 0 R/ID" + kId + ">>\n", "8", true},
      {"blank before the id", "trailer\n<</ID " + kId + "/Encrypt 12 0 R>>\n", "12", true},
      {"number naming no object", "trailer\n<</Encrypt 13 0 R/ID" + kId + ">>\n", nullptr, true},
      {"two blanks before the number", "trailer\n<</Encrypt  8 0 R>>\n", "8", false},
      {"line end before the number", "trailer\n<</Encrypt\r\n8 0 R>>\n", "8", false},
      {"number of nine characters", "trailer\n<</Encrypt 123456789 0 R>>\n", nullptr, false},
      {"id that is no 70-byte array", "trailer\n<</ID[<01><02>]/Size 3>>\n%%EOF\n", nullptr, false},
      {"later trailer", "trailer\n<</Size 6>>\n7 0 obj\n<<>>\nendobj\ntrailer\n<</Encrypt 9 0 R>>\n", "9",
       false},
      // An empty number names no object.
      {"empty numbers", "trailer\n<</Encrypt   x/Encrypt   y>>\n", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page 3, the security dictionary and objects 9 and 12 give the trailer entries objects to
    // name.
    const QByteArray file =
        pdf({kCatalog, kNode, kPage3, kSecurity, "9 0 obj\n<<>>\nendobj\n", "12 0 obj\n<<>>\nendobj\n"}, c.trailers + "%%EOF\n");
    clearRunState();
    PdfRepair engine;
    engine.collectRawObjectsFromBytes(file);
    EXPECT_EQ(engine.encryptNumber, c.encryptNumber ? P(c.encryptNumber) : 0);
    const bool encrypted = c.encryptNumber != nullptr;
    EXPECT_EQ(g_fileEncrypted, encrypted);
    // An encrypted file appends one zero page count; an unencrypted one appends none.
    EXPECT_EQ(toVector(g_pageCounts), std::vector<std::int32_t>(encrypted ? 1 : 0, 0));
    // An encrypted file's objects are not scanned.
    EXPECT_EQ(engine.pageObjects.size(), encrypted ? 0 : 1);
    // idArrayText always holds 71 bytes: the 70-byte array and a NUL when the ID is kept,
    // otherwise all NULs.
    EXPECT_EQ(engine.idArrayText, c.idKept ? kId + '\0' : QByteArray(71, '\0'));
    // The same file also goes through the model comparison, covering the fields not checked above.
    expectSameAsModel(file, c.name);
  }
}

TEST_F(RawScanTest, ObjectHeadersAndExtents) {
  {
    SCOPED_TRACE("two-digit generation");
    // A generation of two digits still makes a header.
    const QByteArray f = pdf({"12 10 obj\n<</A 1>>\nendobj\n"});
    PdfRepair engine;
    engine.collectRawObjectsFromBytes(f);
    EXPECT_EQ(engine.otherObjects, QList<ObjectSpan>{spanIn(f, "12 10 obj", "12 ")});
  }
  {
    SCOPED_TRACE("headers after other tokens on their line");
    // Headers follow "junk endobj " on one line and a tab on another, and both must still be
    // found.
    const QByteArray f = pdf({kContent, "junk endobj 8 0 obj\n<<>>\nendobj\t9 0 obj <<>> endobj\n", kPage3});
    PdfRepair engine;
    EXPECT_EQ(engine.collectRawObjectsFromBytes(f), PdfRepair::ScanEnd::Complete);
    const qsizetype nine = f.indexOf("9 0 obj");
    EXPECT_EQ(engine.otherObjects,
              (QList<ObjectSpan>{spanIn(f, "5 0 obj", "5"), spanIn(f, "8 0 obj", "8"), spanIn(f, "9 0 obj", "9")}));
    EXPECT_EQ(engine.otherObjects[1].end, nine - 2);  // "endobj" and the tab in front of the next header
    EXPECT_EQ(engine.pageObjects.size(), 1);
  }
  {
    SCOPED_TRACE("blanks between endobj and the line end");
    const QByteArray f = pdf({"7 0 obj\n<<>>\nendobj  \r\n"});
    PdfRepair engine;
    engine.collectRawObjectsFromBytes(f);
    ASSERT_EQ(engine.otherObjects.size(), 1);
    EXPECT_EQ(engine.otherObjects[0].end, f.indexOf("endobj") + 7);  // the second blank
  }
  {
    SCOPED_TRACE("header after %%EOF without a line end");
    // "%%EOF" runs straight into the next header without a line end, and the header is still
    // found.
    const QByteArray f = pdf({kContent}, "%%EOF7 0 obj\n<<>>\nendobj\n");
    PdfRepair engine;
    engine.collectRawObjectsFromBytes(f);
    ASSERT_EQ(engine.otherObjects.size(), 2);
    EXPECT_EQ(engine.otherObjects[1], spanIn(f, "7 0 obj", "7"));
  }
}

TEST_F(RawScanTest, PageRules) {
  const QByteArray noBox = "3 0 obj\n<</Type/Page/Parent 2 0 R>>\nendobj\n";
  const QByteArray page3Again = "3 0 obj\n<</Type/Page/MediaBox[0 0 1 1]>>\nendobj\n";
  const QByteArray withAnnot =
      "8 0 obj\n<</Type/Page/MediaBox[0 0 1 1]/Annots[<</Type/Annot/Subtype/Link>>]>>\nendobj\n";
  // A nested annotation's /Type comes first; the page's own /Type follows, and it has /Contents
  // but no /MediaBox.
  const QByteArray annotFirst = "9 0 obj\n<</A<</Type/Annot>>/Type/Page/Contents 5 0 R>>\nendobj\n";
  // Object 1 is first the catalog and later a page-like object with the same number.
  const QByteArray catalogAsPage = "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                                   "1 0 obj\n<</Type/Page/MediaBox[0 0 1 1]>>\nendobj\n";
  struct Case {
    const char* name;
    QByteArray file;
    QList<PackedNumber> pages;
  };
  // The page rules: an object with neither /MediaBox nor /Contents is no page, a repeated number
  // counts once, a nested /Type/Annot in front of /Type/Page does not hide the page, and a number
  // already used by the catalog is no page.
  const Case cases[] = {
      {"no MediaBox and no Contents", pdf({noBox}), {}},
      {"defined twice", pdf({kPage3, page3Again}), {P("3")}},
      {"annotation after the page type", pdf({withAnnot}), {P("8")}},
      {"page type after an annotation", pdf({annotFirst}), {P("9")}},
      {"page numbered as the catalog", pdf({catalogAsPage}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfRepair engine;
    engine.collectRawObjectsFromBytes(c.file);
    EXPECT_EQ(toVector(engine.pageNumbers), toVector(c.pages));
    EXPECT_EQ(engine.pageObjects.size(), c.pages.size());
  }
  // A page defined twice keeps its first record with the later byte range.
  PdfRepair engine;
  const QByteArray twice = pdf({kPage3, page3Again});
  engine.collectRawObjectsFromBytes(twice);
  ASSERT_EQ(engine.pageObjects.size(), 1);
  const std::int64_t second = twice.indexOf("3 0 obj", twice.indexOf("3 0 obj") + 1);
  // The record's start moves to the second definition.
  EXPECT_EQ(engine.pageObjects[0].start, second);
  // The second definition has no /Parent, yet the record keeps parent 2 from the first.
  EXPECT_EQ(engine.pageObjects[0].parent, P("2"));
}

TEST_F(RawScanTest, CatalogPagesNumber) {
  struct Case {
    // The text of object 1, a second catalog following catalog 9, which names 7; pages is the
    // digit text expected in g_catalogPagesNumber afterwards.
    QByteArray catalog;
    const char* pages;
  };
  // Each follows a catalog naming 7: a later catalog without a number keeps it.
  const Case cases[] = {
      {"<</Type/Catalog/Pages 12 0 R>>", "12"},
      {"<</Type/Catalog/Pages  12 0 R>>", ""},  // an empty run
      {"<</Type/Catalog/Pages 12/Outlines 3 0 R>>", "7"},
      {"<</Type/Catalog/Pages 123456789 0 R>>", "7"},
      {"<</Type/Catalog/Pages 12>>", "7"},
      {"<</Type/Catalog>>", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.catalog.constData());
    PdfRepair engine;
    const QByteArray f = pdf({"9 0 obj\n<</Type/Catalog/Pages 7 0 R>>\nendobj\n",
                              "1 0 obj\n" + c.catalog + "\nendobj\n", kPage4});
    engine.collectRawObjectsFromBytes(f);
    EXPECT_EQ(g_catalogPagesNumber, P(c.pages));
    // The later catalog sets the catalog number and start, even though it did not set the pages
    // number in most cases.
    EXPECT_EQ(engine.catalogNumber, P("1"));
    EXPECT_EQ(engine.catalogStart, f.indexOf("1 0 obj"));
  }
}

// What lies in a stream's data is no object of the file, and neither is a header whose number no
// reader accepts; an object stream the end of the file cuts inside its data is kept for its objects.
TEST_F(RawScanTest, StreamDataAndJunkNumbersHoldNoObjects) {
  // Pages packed inside an object stream are not recorded as pages; only the stream goes to
  // objectStreams.
  const QByteArray packedPages = "6 0 obj\n<</Type/ObjStm/N 2/First 9/Length 56>>\nstream\n"
                                 "3 0 4 26 <</Type/Page/MediaBox[]>> <</Type/Page/MediaBox[]>>\nendstream\nendobj\n";
  // The Length of 90 runs past the end of the file, so the scan ends CutOff inside this stream's
  // data.
  const QByteArray cutStream = "6 0 obj\n<</Type/ObjStm/N 2/First 9/Length 90>>\nstream\n3 0 4 26 <</Type/Page/Media";
  struct Case {
    const char* name;
    QByteArray file;
    // The object numbers expected in each list, in file order, and whether the scan is expected to
    // end CutOff.
    QList<PackedNumber> pages, streams, others;
    bool cut;
  };
  const Case cases[] = {
      {"a whole PDF in a stream", pdf({kCatalog, kNode, kPage3, kContent, kEmbedding, kPage4}), {P("3"), P("4")}, {},
       {P("5"), P("7")}, false},
      {"a whole PDF in a stream whose Length is too long", pdf({kCatalog, kNode, kPage3, kContent, kEmbeddingTooLong, kPage4}),
       {P("3"), P("4")}, {}, {P("5"), P("7")}, false},
      {"an uncompressed object stream", pdf({kCatalog, packedPages}), {}, {P("6")}, {}, false},
      {"numbers above 8388607", pdf({kPage3, "33554428 0 obj\n<</Type/Page/MediaBox[]>>\nendobj\n",
                                     "123456789 0 obj\n<</Type/Catalog/Pages 9 0 R>>\nendobj\n", kPage4}),
       {P("3"), P("4")}, {}, {}, false},
      {"an object stream cut inside its data", kHeader + kCatalog + kPage4 + cutStream, {P("4")}, {P("6")}, {}, true},
      {"a page cut inside a stream's data", kHeader + kPage4 + "3 0 obj\n<</Type/Page/Length 9>>\nstream\nab", {P("4")},
       {}, {}, true},
      // Header text and keys in comments and literal strings belong to no object.
      {"a page header in a comment line", pdf({kCatalog, kPage3, "% 9 0 obj <</Type/Page/MediaBox[0 0 9 9]>> endobj\n", kPage4}),
       {P("3"), P("4")}, {}, {}, false},
      {"page keys in a string of the Info dictionary",
       pdf({kCatalog, kPage3, "8 0 obj\n<</Title (a \\) (\n9 0 obj <</Type/Page/MediaBox[0 0 9 9]>>))>>\nendobj\n", kPage4}),
       {P("3"), P("4")}, {}, {P("8")}, false},
      {"page keys in a comment of a dictionary", pdf({kCatalog, kPage3, "8 0 obj\n<</Title 1 % /Type/Page/MediaBox[]\n>>\nendobj\n", kPage4}),
       {P("3"), P("4")}, {}, {P("8")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearRunState();
    PdfRepair engine;
    const PdfRepair::ScanEnd end = engine.collectRawObjectsFromBytes(c.file);
    EXPECT_EQ(end == PdfRepair::ScanEnd::CutOff, c.cut);
    EXPECT_EQ(toVector(engine.pageNumbers), toVector(c.pages));
    QList<PackedNumber> streams, others;
    // Only the object numbers are compared here; expectSameAsModel below compares the full spans.
    for (const ObjectSpan& s : std::as_const(engine.objectStreams)) streams.append(s.objnum);
    for (const ObjectSpan& s : std::as_const(engine.otherObjects)) others.append(s.objnum);
    EXPECT_EQ(toVector(streams), toVector(c.streams));
    EXPECT_EQ(toVector(others), toVector(c.others));
    // The pages keep the extents of the file's own objects, not the embedded file's page.
    for (const ObjectRecord& page : std::as_const(engine.pageObjects))
      EXPECT_FALSE(c.file.mid(page.start, page.end - page.start).contains("[0 0 9 9]"));
    // A cut object stream is kept with its end at the file's last byte.
    if (c.cut && !c.streams.isEmpty()) {
      EXPECT_EQ(engine.objectStreams.last().end, c.file.size() - 1);
    }
    // Closed before expectSameAsModel opens the state again for the same file.
    engine.closeTempPagesFile();
    g_inputHandle.close();
    expectSameAsModel(c.file, c.name);
  }
}

// Every truncation of the sample files and many random mutations give the model's results.
TEST_F(RawScanTest, MatchesTheSlowModel) {
  const QByteArray kZipped = rawroadtest::deflated("BT ET q");
  // The /ID comes before /Encrypt, which names object 8, an object this file does not contain.
  const QByteArray encryptedFile =
      pdf({kCatalog, kPage3}, "trailer\n<</ID " + kId + "/Encrypt 8 0 R>>\n%%EOF\n");
  const QByteArray samples[] = {
      kWithTree,
      pdf({kCatalog, kNode, kPage3, kObjStm, "12 10 obj\n<</Type /Pages/Parent 2 0 R>>\nendobj  \r\n"}),
      encryptedFile,
      pdf({"7 0 obj\n<</Type>>/Type/Pages/Encrypt 5 0 R/ID" + kId + ">>\nendobj\n", kPage4}),
      // Streams whose data hold headers and keys, found by their Length, by "endstream" or not at all.
      pdf({kCatalog, kPage3, kEmbedding, "9 0 obj\n<</Length 7 0 R>>stream\r\n3 0 obj\n/Type/Page\nendstream\nendobj\n",
           "33554428 0 obj\n<<>>\nendobj\n123456789 0 obj\n<</Type/Page/MediaBox[]>>\nendobj\n", kObjStm}),
      pdf({kCatalog, kPage3}, "6 0 obj\n<</Type/ObjStm/N 2/First 8/Length 90>>\nstream\n1 0 2 9 <</Type/Page>>"),
      pdf({kCatalog, kEmbeddingTooLong, kPage4}),
      pdf({kCatalog, kPage3, kSecurity, "7 0 obj\n<</Type/XRef/Encrypt 8 0 R/Length 2>>stream\n\x01\x02\nendstream\nendobj\n"}),
      // A security handler's dictionary with no trailer left, beside plain text and plain zlib data.
      pdf({kCatalog, kPage3, "5 0 obj\n<</Length 20>>\nstream\nBT (First page) ET q\nendstream\nendobj\n", kSecurity}, ""),
      pdf({kCatalog, kPage3, "5 0 obj\n<</Filter/FlateDecode/Length " + QByteArray::number(kZipped.size()) + ">>\nstream\n" +
                                 kZipped + "\nendstream\nendobj\n", kSecurity}, ""),
      pdf({kCatalog, "% 9 0 obj <</Type/Page/MediaBox[]>>\n", kPage3,
           "8 0 obj\n<</Title (a\\) (9 0 obj /Type/Page)) /Subject (x % /Type/Pages\n>>\nendobj\n", kPage4}),
      // Strings holding whole objects (one over CR-only lines), one that lost its ")" to a stream's data,
      // keyword names, and objects after other tokens on their line.
      pdf({kCatalog, "8 0 obj\n<</Title (q\rendobj\r9 0 obj\r<</Type/Page/MediaBox[]>>\rendobj\r)>>\nendobj\n", kPage3,
           "10 0 obj <</Subject (lost /endobj 1>>\nendobj 11 0 obj\n<</Length 4/endstream 2>>stream\n\x01)\x02\n\nendstream\nendobj\n",
           kPage4}),
      // Data holding "endobj" under a Length 7 bytes short end at their "endstream".
      pdf({kCatalog, kPage3, QByteArray("9 0 obj\n<</Length 3>>stream\n\x01\x02\nendobj\n\x03\x04\nendstream\nendobj\n", 58),
           kPage4}),
  };
  // Every prefix, from the empty one to the whole sample, is compared, so every possible cut point
  // is covered.
  for (const QByteArray& sample : samples)
    for (qsizetype n = 0; n <= sample.size(); ++n) expectSameAsModel(sample.left(n), "truncated");

  // A fixed seed makes each mutated input repeatable.
  std::mt19937 rng(20240601);
  const QByteArray tokens[] = {"/Type", "/Page", "/Pages", "/Parent ", "endobj", " obj", "\r", "\n",
                               " ",     "/",     ">",      "/Encrypt ", "/ID ",  "F",    QByteArray(1, '\0'),
                               "trailer", "/MediaBox", "/Catalog", "/Collection", "123456789",
                               "stream\n", "stream\r\n", "endstream", "/Length 4 ", "/ObjStm", "8388608",
                               "/Filter /Standard", "/O(", "/U <", "/Type/XRef", "/Encrypt", "(", ")", "\\", "%",
                               "/endobj", " 7 0 obj ", "endobj 9 0 obj\n"};
  for (int round = 0; round < 3000; ++round) {
    // Each round applies one to four edits to a randomly chosen sample.
    QByteArray f = samples[rng() % std::size(samples)];
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // at may equal the size, so an insert can land at the very end; the overwrite below checks
      // the bound itself.
      const qsizetype at = qsizetype(rng() % (f.size() + 1));
      // The three edits are: insert a token from the list, remove 0 to 5 bytes, or overwrite one
      // byte with a random value.
      switch (rng() % 3) {
        case 0:
          f.insert(at, tokens[rng() % std::size(tokens)]);
          break;
        case 1:
          f.remove(at, qsizetype(rng() % 6));
          break;
        default:
          if (at < f.size()) f[at] = char(rng());
      }
    }
    expectSameAsModel(f, "mutated");
    // On the first mismatch the input is printed in hex and the test stops, so only one failing
    // file is reported.
    if (HasFailure()) {
      ADD_FAILURE() << "input: " << f.toHex().constData();
      return;
    }
  }
}

TEST_F(RawScanTest, LargeFileMatchesTheModel) {
  // Long junk between objects crosses several event intervals of the trailer and object scans.
  QByteArray junk(200 * 1024, 'x');
  for (qsizetype i = 0; i < junk.size(); i += 97) junk[i] = '\n';
  const QByteArray f = pdf({kCatalog, junk, kNode, kPage3, junk, kPage4, kContent});
  expectSameAsModel(f, "large");
}

TEST_F(RawScanTest, StopAtAnyPointRecordsNothing) {
  // Junk outside objects, and an object whose body spans several event intervals.
  QByteArray junk(150 * 1024, 'x');
  // 40 Ki repetitions of "/A 1 " give an object body of about 200 KiB.
  const QByteArray longBody = "7 0 obj\n<<" + QByteArray("/A 1 ").repeated(40 * 1024) + ">>\nendobj\n";
  const QByteArray f =
      pdf({kCatalog, junk, kNode, kPage3, longBody, junk, kPage4, kContent}, junk + kTrailer);
  const QString path = writeInput(f);

  int calls = 0;
  {
    PdfRepair engine;
    engine.onProcessEvents = [&] { ++calls; };
    engine.collectRawObjects(path);
  }
  // At least three points are needed so the loop stops both before the scan and in the middle of
  // it.
  ASSERT_GT(calls, 2);
  // Stop requested before the scan and at every event-processing point but the last.
  for (int stopAt = 0; stopAt < calls; ++stopAt) {
    SCOPED_TRACE(stopAt);
    clearRunState();
    // stopAt 0 requests the stop before the scan starts; any other value requests it at the
    // stopAt-th event call.
    g_abortRequested = stopAt == 0;
    int seen = 0;
    PdfRepair engine;
    engine.onProcessEvents = [&] {
      if (++seen == stopAt) g_abortRequested = true;
    };
    EXPECT_EQ(engine.scanRawFile(path), PdfRepair::RawOutcome::Stopped);
    EXPECT_TRUE(g_pageCounts.isEmpty());
    EXPECT_TRUE(g_outputPaths.isEmpty());
    EXPECT_FALSE(g_fileEncrypted || g_fileNotRepairable);
    EXPECT_EQ(engine.tempPagesFile, nullptr);
    EXPECT_FALSE(g_inputHandle.isOpen());
    // Reset so the next iteration, and later tests, do not start already stopped.
    g_abortRequested = false;
  }
}

TEST_F(RawScanTest, StopAfterAnEncryptedTrailerLeavesNoCount) {
  // The /Encrypt entry is followed by about 300 KiB of "x/" before "%%EOF".
  const QByteArray f =
      pdf({kCatalog}, "trailer\n<</Encrypt 8 0 R>>\n" + QByteArray("x/").repeated(150 * 1024) + "\n%%EOF\n");
  PdfRepair engine;
  // Every event point requests a stop, and the outcome must be Stopped with no page count appended
  // and g_fileEncrypted left unset.
  engine.onProcessEvents = [] { g_abortRequested = true; };
  EXPECT_EQ(engine.scanRawFile(writeInput(f)), PdfRepair::RawOutcome::Stopped);
  EXPECT_TRUE(g_pageCounts.isEmpty());
  EXPECT_FALSE(g_fileEncrypted);
}

}  // namespace
