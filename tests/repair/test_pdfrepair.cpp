#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "repair/pdfrepair.h"

namespace {

PackedNumber P(const char* text) { return PdfRepair::packDigits(QByteArrayView(text)); }

TEST(PackedNumber, PacksAndUnpacks) {
  struct Case {
    QByteArray text;
    PackedNumber packed;
  };
  const Case cases[] = {
      {"123", 0x313233},       {"12", 0x3132},
      {"Page", kTypePage},     {"Pages", kTypePages},
      {"Catalog", kTypeCatalog}, {"ObjStm", kTypeObjStm},
      {"XRef", kTypeXRef},     {"12345678", 0x3132333435363738},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PdfRepair::packDigits(c.text), c.packed) << c.text.constData();
    EXPECT_EQ(PdfRepair::unpackNumber(c.packed), c.text) << c.text.constData();
  }
  EXPECT_EQ(PdfRepair::packDigits(0, "12345678"), 0u);
  EXPECT_EQ(PdfRepair::packDigits(9, "123456789"), 0x3132333435363738u);  // at most 8 bytes
  // Single hexadecimal digits come back as that digit; an odd last digit is dropped.
  EXPECT_EQ(PdfRepair::unpackNumber(0), "0");
  EXPECT_EQ(PdfRepair::unpackNumber(1), "1");
  EXPECT_EQ(PdfRepair::unpackNumber(0x130), QByteArray("\x13"));
}

TEST(FindBytes, MatchMustEndBeforeTheLastByte) {
  struct Case {
    QByteArray buf;
    const char* needle;
    std::int64_t result;
  };
  const Case cases[] = {
      {"01234ABCDE", "ABCDE", -1},  // ends on the last byte
      {"0123ABCDE9", "ABCDE", 4},
      {"ABCDE", "ABCDE", 0},  // position 0 is always tried
      {"ABC", "ABCDE", -1},
      {"xx/Pages 2 0 R", "/Pages", 2},
      {"anything", "", 0},
      {"", "A", -1},
      {"AAB", "AB", -1},
      {"AABx", "AB", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(findBytes(c.buf, c.needle), c.result) << c.buf.constData();
}

TEST(EmbeddedObjectLength, MeasuresUpToTheTerminator) {
  const QByteArray node = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
  ASSERT_EQ(node.size(), 35);
  struct Case {
    QByteArray text;
    int mode;
    std::int64_t result;
  };
  const Case cases[] = {
      {node, 1, 35},
      {node, 0, 0},
      {"", 1, 0},
      {"[1 2 3]", 1, 7},
      {"12 abc", 1, 6},
      // A terminator right at the start measures nothing.
      {">>", 1, 0},
      {"]", 1, 0},
      {QByteArray(">>\0/Type/Pages", 14), 1, 0},
      {QByteArray("ab\0cd", 5), 1, 5},  // a lone zero byte does not end it
      // Strings of links and form actions are measured to the end, or to an escaped ")" tail.
      {"<</Type/Link>>(x>>", 1, 18},
      {"/SubmitForm>>(a\\bc)d>>", 1, 19},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PdfRepair::embeddedObjectLength(c.text, c.mode), c.result) << c.text.constData();
}

TEST(ObjectNumbers, NextFreeIsADecimalIncrementSkippingPages) {
  PdfRepair engine;
  struct Case {
    const char* from;
    const char* next;
  };
  const Case none[] = {{"19", "20"}, {"7", "8"}, {"199", "200"}, {"9", "10"},
                       {"99999", "100000"}, {"", "1"}, {"12 ", "13"}, {"007", "8"}};
  for (const Case& c : none)
    EXPECT_EQ(PdfRepair::unpackNumber(engine.nextFreeObjectNumber(P(c.from))), c.next) << c.from;
  EXPECT_EQ(engine.nextFreeObjectNumber(P("99999999")), 0u);  // would need nine digits

  engine.pageObjects = {{P("20"), 1, 0, 2}, {P("21"), 3, 0, 4}, {P("100"), 5, 0, 6}};
  EXPECT_EQ(engine.nextFreeObjectNumber(P("19")), P("22"));
  EXPECT_EQ(engine.nextFreeObjectNumber(P("99")), P("101"));
  // A page, node or catalog whose header packs oddly ("23 " from "23 10 obj") still holds its number.
  engine.pagesNodes = {{P("22 "), 7, 0, 8}};
  engine.catalogNumber = P("023");
  engine.pageObjects.append({P("24  "), 9, 0, 10});
  EXPECT_EQ(engine.nextFreeObjectNumber(P("19")), P("25"));
}

TEST(ObjectNumbers, NewNumbersLieAboveOtherObjects) {
  PdfRepair empty;
  EXPECT_EQ(empty.newObjectNumber(1), P("1"));
  EXPECT_EQ(empty.newObjectNumber(2), P("2"));
  EXPECT_EQ(empty.generatedRootNumber, P("1"));
  EXPECT_EQ(empty.generatedCatalogNumber, P("2"));

  PdfRepair engine;
  engine.otherObjects = {{P("7"), 10, 20}, {P("19"), 30, 40}, {P("3"), 50, 60}};
  engine.pageObjects = {{P("5"), 1, 0, 2}, {P("6"), 3, 0, 4}};
  EXPECT_EQ(engine.newObjectNumber(1), P("20"));
  EXPECT_EQ(engine.newObjectNumber(2), P("21"));

  // Numbers read from object-stream headers count by their decimal value ("008" is below 9).
  for (const char* n : {"12", "25", "9", "008"}) engine.noteStreamedNumber(P(n));
  EXPECT_EQ(engine.highestStreamedNumber, P("25"));
  EXPECT_EQ(engine.newObjectNumber(1), P("26"));
  EXPECT_EQ(engine.newObjectNumber(2), P("27"));

  // Headers such as "5  0 obj" or "5 10 obj" pack as "5 ", and "007" keeps its zeros: both sort above
  // "40" as packed texts, yet 40 is the highest number a reader sees.
  for (const char* odd : {"5 ", "007"}) {
    PdfRepair other;
    other.otherObjects = {{P("6"), 1, 2}, {P(odd), 3, 4}, {P("40"), 5, 6}, {P("7"), 7, 8}};
    EXPECT_EQ(other.newObjectNumber(1), P("41")) << odd;
    EXPECT_EQ(other.newObjectNumber(2), P("42")) << odd;
  }
}

TEST(FindRecords, FirstMatchAndFoundFlag) {
  PdfRepair engine;
  engine.pageObjects = {{P("4"), 1, 0, 2}, {P("5"), 3, 0, 4}, {P("4"), 5, 0, 6}};
  EXPECT_EQ(engine.findPageObject(P("4")), 0);
  EXPECT_TRUE(engine.found);
  EXPECT_EQ(engine.findPageObject(P("5")), 1);
  EXPECT_EQ(engine.findPageObject(P("6")), 0);
  EXPECT_FALSE(engine.found);
  // The lists may be refilled between searches.
  engine.pageObjects = {{P("6"), 1, 0, 2}};
  EXPECT_EQ(engine.findPageObject(P("6")), 0);
  EXPECT_TRUE(engine.found);
  engine.findPageObject(P("5"));
  EXPECT_FALSE(engine.found);
  engine.pagesNodes = {{P("2"), 1, 0, 2}};
  engine.pagesNodes.append({P("9"), 3, 0, 4});
  EXPECT_EQ(engine.findPagesNode(P("9")), 1);
  EXPECT_TRUE(engine.found);
}

TEST(ReadCatalog, ReadsTheRangeWithTwoZerosAfter) {
  PdfRepair engine;
  QByteArray file(200, 'x');
  file.replace(100, 50, QByteArray(50, 'c'));
  g_inputHandle.setData(file);
  engine.catalogNumber = P("1");
  engine.catalogStart = 100;
  engine.catalogEnd = 149;
  engine.readCatalog();
  EXPECT_EQ(engine.catalogText, QByteArray(50, 'c') + QByteArray(2, '\0'));
  // Past the end of the input the bytes read as zeros.
  engine.catalogStart = 195;
  engine.catalogEnd = 204;
  engine.readCatalog();
  EXPECT_EQ(engine.catalogText, QByteArray(5, 'x') + QByteArray(7, '\0'));
  g_inputHandle.close();
}

TEST(InputBuffer, ReadsOutsideTheFileGiveZeros) {
  InputBuffer input;
  input.setData("abcdef");
  char window[8];
  input.readAt(4, window, 8);
  EXPECT_EQ(QByteArray(window, 8), QByteArray("ef\0\0\0\0\0\0", 8));
  EXPECT_EQ(input.bytesAt(-2, 4), QByteArray("\0\0ab", 4));
  EXPECT_EQ(input.at(6), '\0');
  EXPECT_FALSE(InputBuffer().open("/nonexistent/file.pdf"));
}

TEST(WriteHex, WritesToTheSelectedTarget) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  PdfRepair engine;
  EXPECT_FALSE(engine.writeHex("0D"));  // no output open
  g_outputHandle = new QFile(dir.filePath("out"));
  ASSERT_TRUE(g_outputHandle->open(QIODevice::WriteOnly));
  engine.tempPagesFile = std::fopen(dir.filePath("pages").toLocal8Bit().constData(), "w+");
  ASSERT_NE(engine.tempPagesFile, nullptr);

  EXPECT_TRUE(engine.writeHex("255044462D312E360D25E2E3CFD30A"));
  g_writeToTempPages = true;
  EXPECT_TRUE(engine.writeHex("2030206F626A0D1"));  // the odd last digit is ignored
  EXPECT_TRUE(engine.appendTempPagesCopy(P("2"), "<<>>"));
  g_writeToTempPages = false;
  g_outputHandle->close();

  QFile out(dir.filePath("out"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll(), QByteArray("%PDF-1.6\r%\xE2\xE3\xCF\xD3\n"));
  std::rewind(engine.tempPagesFile);
  char buf[32] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, engine.tempPagesFile), 11u);
  EXPECT_EQ(QByteArray(buf, 11), QByteArray(" 0 obj\r<<>>"));
  ASSERT_EQ(engine.tempPagesNodes.size(), 1);
  EXPECT_EQ(engine.tempPagesNodes[0], (ObjectRecord{P("2"), 7, 0, 10}));
}

}  // namespace
