// Copies of the real program started side by side: only one runs, and a crashed or killed holder does
// not keep later copies out.
#include "probeprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

using probe::Copy;

// The first line a refused copy prints; tests match it with `startsWith`.
const QByteArray kRefusal = "message:An instance of Korvane Ulvarin Repair for PDF already running.\n";

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(temp.isValid());
    }
    // Shared by all copies of one test, so copies started in that test can see one another.
    QTemporaryDir runtime;
    QTemporaryDir temp;
};

}  // namespace

TEST_F(InstanceTest, SecondCopyShowsTheMessageAndEndsWhileTheFirstRuns)
{
    Copy first(runtime.path(), temp.path());
    ASSERT_TRUE(first.showsWindow());

    QTemporaryDir secondTemp;
    Copy second(runtime.path(), secondTemp.path());
    // Waits for the second copy to end and returns all it printed.
    const QByteArray out = second.finish();
    EXPECT_FALSE(out.contains("window-shown"));
    EXPECT_TRUE(out.startsWith(kRefusal)) << out.toStdString();
    EXPECT_TRUE(out.contains("result:1024"));  // the OK button's code
    // The refused copy still made its usual work folder in its own temporary folder.
    EXPECT_TRUE(QFileInfo(secondTemp.path() + "/KWTXNR").isDir());
    EXPECT_TRUE(first.running());
}

TEST_F(InstanceTest, CopyStartedAfterTheHolderWasKilledRuns)
{
    {
        Copy first(runtime.path(), temp.path());
        ASSERT_TRUE(first.showsWindow());
        // Killed inside the block, so its `Copy` is gone before the next one starts.
        first.killHard();
    }
    Copy next(runtime.path(), temp.path());
    EXPECT_TRUE(next.showsWindow()) << next.finish().toStdString();
}

TEST_F(InstanceTest, OfCopiesStartedTogetherExactlyOneRuns)
{
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        auto a = std::make_unique<Copy>(runtime.path(), temp.path());
        auto b = std::make_unique<Copy>(runtime.path(), temp.path());
        const QByteArray outA = a->outcome(), outB = b->outcome();
        const bool aRuns = outA.contains("window-shown"), bRuns = outB.contains("window-shown");
        // Exactly one of the pair shows its window, in every round.
        EXPECT_NE(aRuns, bRuns) << outA.toStdString() << "|" << outB.toStdString();
        EXPECT_TRUE((aRuns ? outB : outA).startsWith(kRefusal));
    }
}

// A work folder this process cannot use makes it work in a fresh one, which goes when the program ends.
TEST_F(InstanceTest, AFreshWorkFolderGoesWhenTheProgramEnds)
{
    Copy first(runtime.path(), temp.path());
    ASSERT_TRUE(first.showsWindow());

    QTemporaryDir secondTemp;
    const QString usual = secondTemp.path() + "/KWTXNR";
    ASSERT_TRUE(QDir().mkdir(usual));
    // Read and execute only, so the second copy cannot write there and makes a fresh folder
    // instead.
    ASSERT_TRUE(QFile::setPermissions(usual, QFile::ReadOwner | QFile::ExeOwner));
    Copy second(runtime.path(), secondTemp.path());
    EXPECT_TRUE(second.finish().startsWith(kRefusal));
    EXPECT_EQ(QDir(secondTemp.path()).entryList({"KWTXNR-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
    EXPECT_TRUE(QFileInfo(usual).isDir());
    // Gives the write permission back so `QTemporaryDir` can remove the folder afterwards.
    QFile::setPermissions(usual, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
