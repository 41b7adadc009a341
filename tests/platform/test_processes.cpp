/*
 * Checks process listing and naming against a fake proc tree and against the live one, checks that
 * terminateProcess refuses ids 0 and all ones, and checks that an InstanceLock keyed by name shuts
 * out a second holder until the first is destroyed.
 */
#include "platform/instancelock.h"
#include "platform/processes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <unistd.h>

TEST(Processes, ListsNumericEntriesInOrderWithTheirNames)
{
    QTemporaryDir proc;
    ASSERT_TRUE(proc.isValid());
    // The entries "self" and "sys" are not numbers, so processIds must skip them; only entry 12
    // gets its own name, so a name read from the wrong entry shows.
    for (const char *entry : {"731", "12", "self", "sys"}) {
        QDir(proc.path()).mkdir(entry);
        QFile comm(proc.path() + "/" + entry + "/comm");
        ASSERT_TRUE(comm.open(QIODevice::WriteOnly));
        comm.write(QByteArray(entry) == "12" ? "Acrobat.exe\n" : "bash\n");
    }
    EXPECT_EQ(platform::processIds(proc.path()), (std::vector<platform::ProcessId>{12, 731}));
    // Each comm file ends in a newline, which the expected name lacks.
    EXPECT_EQ(platform::processName(12, proc.path()), "Acrobat.exe");
    EXPECT_EQ(platform::processName(99, proc.path()), "");
}

TEST(Processes, SeesThisProcessUnderItsName)
{
    const auto ids = platform::processIds();
    const auto self = static_cast<platform::ProcessId>(::getpid());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_NE(std::find(ids.begin(), ids.end(), self), ids.end());
    EXPECT_EQ(platform::processName(self), QByteArray("test_processes"));
}

TEST(Processes, NeverSignalsProcessGroups)
{
    EXPECT_FALSE(platform::terminateProcess(0));
    EXPECT_FALSE(platform::terminateProcess(0xFFFFFFFFu));  // -1 would reach every process
}

TEST(InstanceLock, HeldUntilItsHolderGoesAway)
{
    QTemporaryDir runtime;
    // Puts the lock file under a fresh folder, so no other run can already hold the key.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    auto holder = std::make_unique<platform::InstanceLock>("test-key");
    ASSERT_TRUE(holder->tryLock());
    EXPECT_TRUE(holder->fileName().startsWith(runtime.path()));
    platform::InstanceLock second("test-key");
    EXPECT_FALSE(second.tryLock());
    // Destroying the holder is what frees the lock.
    holder.reset();
    EXPECT_TRUE(second.tryLock());
}
