#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "repair/runstate.h"

namespace {

const QDateTime kStamp(QDate(2026, 12, 12), QTime(19, 5, 33));

TEST(RepairedFileName, FollowsTheNamingRule) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"C:/docs/report.pdf", "Repaired_report_Sat Dec 12 2026 19-05-33.pdf"},
      {"/home/u/a.b.PDF", "Repaired_a.b_Sat Dec 12 2026 19-05-33.pdf"},
      // A bare file name keeps its first character.
      {"report.pdf", "Repaired_report_Sat Dec 12 2026 19-05-33.pdf"},
      // The last four characters go whatever they are.
      {"/x/abcd", "Repaired__Sat Dec 12 2026 19-05-33.pdf"},
      {"/x/ab", "Repaired__Sat Dec 12 2026 19-05-33.pdf"},
      {"/x/notes.txt", "Repaired_notes_Sat Dec 12 2026 19-05-33.pdf"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(repairedFileName(QString::fromUtf8(c.path), kStamp), QString::fromUtf8(c.name)) << c.path;
}

TEST(RepairedFileName, SameBaseNameInOneSecondGetsDistinctNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path() + "/";
  const QString first = uniqueRepairedFileName("/a/report.pdf", folder, {}, kStamp);
  EXPECT_EQ(first, repairedFileName("/a/report.pdf", kStamp));

  // Taken by an earlier row of this pass (its file may be missing).
  const QString second = uniqueRepairedFileName("/b/report.pdf", folder, {first}, kStamp);
  EXPECT_EQ(second, "Repaired_report_Sat Dec 12 2026 19-05-33 (2).pdf");

  // Taken by files already in the folder.
  for (const QString& name : {first, second}) {
    QFile f(folder + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(uniqueRepairedFileName("/c/report.pdf", folder, {}, kStamp),
            "Repaired_report_Sat Dec 12 2026 19-05-33 (3).pdf");
}

}  // namespace

// A name too long for a file name loses the end of its base, never a character or a part of one; the
// date stamp stays whole and a " (n)" still fits.
TEST(RepairedFileName, LongNamesAreShortenedBetweenCharacters) {
  const QString stampTail = "_Sat Dec 12 2026 19-05-33.pdf";
  const int fixedBytes = int(QByteArray("Repaired_").size() + stampTail.toUtf8().size());
  const QString acute = QString(QChar(u'e')) + QChar(0x0301);  // e and a combining accent: one character
  const struct {
    const char* what;
    QString base;
    QString unit;  // what the base repeats: the kept base is a whole number of these
  } cases[] = {
      {"ASCII", QString(230, 'a'), "a"},
      {"two bytes a character", QString(125, QChar(0x0436)), QString(QChar(0x0436))},
      {"three bytes a character", QString(83, QChar(0x6587)), QString(QChar(0x6587))},
      {"four bytes, two UTF-16 units", QString::fromUtf8("\xF0\x9F\x98\x80").repeated(60),
       QString::fromUtf8("\xF0\x9F\x98\x80")},
      {"a letter and its accent", acute.repeated(80), acute},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = repairedFileName("/docs/" + c.base + ".pdf", kStamp);
    const QByteArray bytes = QFile::encodeName(name);
    EXPECT_LE(bytes.size(), 255 - kNumberingRoom);
    ASSERT_TRUE(name.startsWith("Repaired_")) << name.toStdString();
    ASSERT_TRUE(name.endsWith(stampTail)) << name.toStdString();
    const QString kept = name.mid(9, name.size() - 9 - stampTail.size());
    EXPECT_TRUE(c.base.startsWith(kept));
    EXPECT_EQ(kept.size() % c.unit.size(), 0) << "a character cut in two";
    EXPECT_EQ(QString::fromUtf8(bytes), name) << "not valid UTF-8";
    // As much of the base as fits.
    EXPECT_GT(bytes.size() + c.unit.toUtf8().size(), 255 - kNumberingRoom);
    EXPECT_EQ(fixedBytes + kept.toUtf8().size(), bytes.size());
  }
}

// The names fit a real folder, the numbered ones too, and their files can be made there.
TEST(RepairedFileName, LongNamesMakeFilesInTheFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path() + "/";
  const QString input = "/docs/" + QString(110, QChar(0x0436)) + QString(20, 'x') + ".pdf";
  QStringList taken;
  for (int copy = 1; copy <= 3; ++copy) {
    const QString name = uniqueRepairedFileName(input, folder, taken, kStamp);
    QFile f(folder + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString() << ": " << f.errorString().toStdString();
    EXPECT_LE(QFile::encodeName(name).size(), fileNameLimit(folder) - kNumberingRoom);
    if (copy > 1) {
      EXPECT_TRUE(name.endsWith(QStringLiteral(" (%1).pdf").arg(copy))) << name.toStdString();
    }
    taken << name;
  }
  EXPECT_EQ(taken.removeDuplicates(), 0);
}
