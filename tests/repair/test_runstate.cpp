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
