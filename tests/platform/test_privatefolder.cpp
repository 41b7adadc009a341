#include "platform/privatefolder.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PrivateFolder : public ::testing::Test {
protected:
    QString shared() const { return dir_.path(); }
    QString usual() const { return dir_.path() + "/KWTXNR"; }
    // Another user's folder: root hands it to another uid; anyone else sees the same refusal for a
    // folder whose owner it cannot change, so the test needs the chown.
    bool makeForeignFolder(const QString &path)
    {
        if (!QDir().mkdir(path) || ::chown(QFile::encodeName(path).constData(), ::geteuid() + 4242, ::getegid()) != 0)
            return false;
        return ::chmod(QFile::encodeName(path).constData(), 0777) == 0;
    }

    QTemporaryDir dir_;
};

}  // namespace

TEST_F(PrivateFolder, IsMadeForItsOwnerAloneAndItsModeNarrowed)
{
    EXPECT_EQ(platform::privateFolder(shared(), "KWTXNR"), usual() + "/");
    EXPECT_EQ(modeOf(usual()), 0700u);
    EXPECT_TRUE(platform::isPrivateFolder(usual()));

    // Made earlier with a mode open to others: narrowed, files kept.
    ::chmod(QFile::encodeName(usual()).constData(), 0755);
    EXPECT_FALSE(platform::isPrivateFolder(usual()));
    writeFile(usual() + "/kept", "x");
    EXPECT_EQ(platform::privateFolder(shared(), "KWTXNR"), usual() + "/");
    EXPECT_EQ(modeOf(usual()), 0700u);
    EXPECT_TRUE(QFile::exists(usual() + "/kept"));
}

TEST_F(PrivateFolder, ALinkOrAnotherUsersFolderIsNeverUsedAndAFreshOneServes)
{
    // A link to a folder of the user's own documents, and a folder another user made first.
    const QString documents = shared() + "/documents";
    ASSERT_TRUE(QDir().mkdir(documents));
    writeFile(documents + "/report.pdf", "mine");
    ASSERT_TRUE(QFile::link(documents, usual()));
    if (::geteuid() == 0) {
        ASSERT_TRUE(makeForeignFolder(shared() + "/Korvane"));
    }

    const QString work = platform::privateFolder(shared(), "KWTXNR");
    ASSERT_FALSE(work.isEmpty());
    EXPECT_NE(work, usual() + "/");
    EXPECT_TRUE(work.startsWith(usual() + "-"));
    EXPECT_EQ(modeOf(work), 0700u);
    EXPECT_EQ(platform::privateFolder(shared(), "KWTXNR"), work) << "the same fresh folder for the process";

    platform::clearPrivateFolder(usual());  // a link is no private folder: nothing happens
    EXPECT_EQ(readFile(documents + "/report.pdf"), "mine");

    if (::geteuid() == 0) {
        const QString update = platform::privateFolder(shared(), "Korvane");
        EXPECT_TRUE(update.startsWith(shared() + "/Korvane-")) << update.toStdString();
        EXPECT_FALSE(platform::isPrivateFolder(shared() + "/Korvane"));
    }
}

TEST_F(PrivateFolder, FilesAreMadeForTheOwnerAndNeverThroughALink)
{
    const QString work = platform::privateFolder(shared(), "KWTXNR");
    const QString elsewhere = shared() + "/elsewhere";
    writeFile(elsewhere, "untouched");
    ASSERT_TRUE(QFile::link(elsewhere, work + "pages"));

    const int fd = platform::createPrivateFile(work + "pages");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_EQ(readFile(elsewhere), "untouched");
    EXPECT_EQ(readFile(work + "pages"), "new");
    EXPECT_EQ(modeOf(work + "pages"), 0600u);

    // Narrowing a file written under the umask; a link is neither narrowed nor a regular file.
    writeFile(work + "saved.pdf", "pdf");
    ::chmod(QFile::encodeName(work + "saved.pdf").constData(), 0644);
    EXPECT_TRUE(platform::restrictToOwner(work + "saved.pdf"));
    EXPECT_EQ(modeOf(work + "saved.pdf"), 0600u);
    ASSERT_TRUE(QFile::link(elsewhere, work + "link.pdf"));
    EXPECT_FALSE(platform::restrictToOwner(work + "link.pdf"));
    EXPECT_FALSE(platform::isRegularFile(work + "link.pdf"));
    EXPECT_TRUE(platform::isRegularFile(work + "saved.pdf"));
}

TEST_F(PrivateFolder, ClearingRemovesFilesAndLinksButNotFoldersOrWhatLinksPointAt)
{
    const QString work = platform::privateFolder(shared(), "KWTXNR");
    const QString outside = shared() + "/outside";
    ASSERT_TRUE(QDir().mkdir(outside));
    writeFile(outside + "/doc.pdf", "doc");
    writeFile(work + "Repaired_a.pdf", "a");
    writeFile(work + ".hidden", "h");
    ASSERT_TRUE(QFile::link(outside, work + "dirlink"));
    ASSERT_TRUE(QFile::link(shared() + "/gone", work + "dangling"));
    ASSERT_TRUE(QDir().mkdir(work + "sub"));

    platform::clearPrivateFolder(work);
    EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"sub"}));
    EXPECT_EQ(readFile(outside + "/doc.pdf"), "doc");
}

TEST_F(PrivateFolder, AFolderOfThisUserThatCannotBeWrittenInIsLeftAsItIs)
{
    ASSERT_TRUE(QDir().mkdir(usual()));
    writeFile(usual() + "/kept", "x");
    ASSERT_EQ(::chmod(QFile::encodeName(usual()).constData(), 0500), 0);

    const QString work = platform::privateFolder(shared(), "KWTXNR");
    EXPECT_TRUE(work.startsWith(usual() + "-")) << work.toStdString();
    EXPECT_EQ(modeOf(usual()), 0500u) << "not widened";
    EXPECT_FALSE(platform::claimOwnFolder(usual()));
    EXPECT_EQ(readFile(usual() + "/kept"), "x");
    ::chmod(QFile::encodeName(usual()).constData(), 0700);
}

// Regular files only, never through a link, and a FIFO does not hold the caller.
TEST_F(PrivateFolder, OnlyRegularFilesAreOpened)
{
    const QString work = platform::privateFolder(shared(), "KWTXNR");
    writeFile(work + "Repaired_a.pdf", "pdf");
    writeFile(shared() + "/elsewhere", "not yours");
    ASSERT_TRUE(QFile::link(shared() + "/elsewhere", work + "link.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(work + "preview.jpeg").constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(work + "folder.pdf"));

    EXPECT_EQ(platform::readRegularFile(work + "Repaired_a.pdf"), QByteArray("pdf"));
    for (const char *name : {"link.pdf", "preview.jpeg", "folder.pdf", "missing.pdf"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::openRegularFile(work + name), -1);
        EXPECT_FALSE(platform::readRegularFile(work + name).has_value());
        EXPECT_FALSE(platform::restrictToOwner(work + name));
    }
    // The descriptor handed out blocks like any other: reads are whole.
    const int fd = platform::openRegularFile(work + "Repaired_a.pdf");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
}

TEST_F(PrivateFolder, FreshFoldersGoAtTheEndOnlyWhileTheyAreStillPrivate)
{
    // Three names whose usual folders are links: each gets a fresh folder.
    const QString documents = shared() + "/documents";
    ASSERT_TRUE(QDir().mkdir(documents));
    writeFile(documents + "/report.pdf", "mine");
    QStringList fresh;
    for (const char *name : {"KWTXNR", "Korvane", "Other"}) {
        ASSERT_TRUE(QFile::link(documents, shared() + "/" + name));
        fresh << platform::privateFolder(shared(), name);
        ASSERT_TRUE(fresh.last().startsWith(shared() + "/" + name + "-")) << fresh.last().toStdString();
        writeFile(fresh.last() + "work.pdf", "w");
        ASSERT_TRUE(QFile::link(documents + "/report.pdf", fresh.last() + "link.pdf"));
    }
    // The second is opened to others since; the third is replaced by a link to the documents.
    ::chmod(QFile::encodeName(fresh[1]).constData(), 0755);
    const QString moved = shared() + "/moved";
    ASSERT_EQ(::rename(QFile::encodeName(fresh[2]).constData(), QFile::encodeName(moved).constData()), 0);
    ASSERT_TRUE(QFile::link(documents, QDir::cleanPath(fresh[2])));

    platform::removeFreshFolders();
    EXPECT_FALSE(QFileInfo::exists(fresh[0])) << "made by this process and still private: gone";
    EXPECT_TRUE(QFile::exists(fresh[1] + "work.pdf")) << "no longer private: kept";
    EXPECT_TRUE(QFileInfo(QDir::cleanPath(fresh[2])).isSymLink());
    EXPECT_TRUE(QFile::exists(moved + "/work.pdf"));
    EXPECT_EQ(readFile(documents + "/report.pdf"), "mine");
    EXPECT_EQ(QDir(documents).entryList(QDir::Files), QStringList({"report.pdf"}));
}

// A TMPDIR that names no folder sends work files to /tmp, never to the root of the file system or
// beside a file; a TMPDIR that names a folder is used as it stands.
TEST_F(PrivateFolder, ATemporaryFolderThatIsNoFolderFallsBackToTmp)
{
    const QString file = shared() + "/a-file";
    writeFile(file, "x");
    const QByteArray saved = qgetenv("TMPDIR");
    const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
    const QString name = QStringLiteral("kwtxnr-probe-%1").arg(::getpid());
    const struct {
        const char *what;
        QString tmpdir;
        QString expected;
    } cases[] = {
        {"a folder", shared(), QDir(shared()).canonicalPath()},
        {"a missing folder", shared() + "/missing", "/tmp"},
        {"an empty string", "", "/tmp"},
        {"a file", file, "/tmp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        qputenv("TMPDIR", QFile::encodeName(c.tmpdir));
        EXPECT_EQ(platform::temporaryFolder().toStdString(), c.expected.toStdString());
        // The work folder's own call: the name Qt gives for the temporary folder, as it stands.
        const QString folder = platform::privateFolder(QDir::tempPath(), name);
        const QString usual = c.expected + "/" + name;
        EXPECT_TRUE(folder == usual + "/" || folder.startsWith(usual + "-")) << folder.toStdString();
        EXPECT_TRUE(platform::isPrivateFolder(folder));
        QDir().rmdir(c.expected + "/" + name);
    }
    EXPECT_FALSE(QFileInfo::exists(shared() + "/missing")) << "nothing made where TMPDIR pointed";
    EXPECT_FALSE(QFileInfo::exists("/" + name));
    EXPECT_EQ(readFile(file), "x");
    platform::removeFreshFolders();
    if (wasSet)
        qputenv("TMPDIR", saved);
    else
        qunsetenv("TMPDIR");
}

// A temporary folder that names a folder but lets this user make nothing in it: the work goes to /tmp
// as for a missing one, instead of leaving the program without a work folder.
TEST_F(PrivateFolder, ATemporaryFolderNothingCanBeMadeInFallsBackToTmp)
{
    const QString closed = shared() + "/closed";
    ASSERT_TRUE(QDir().mkdir(closed));
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0555), 0);
    const QString name = QStringLiteral("kwtxnr-closed-%1").arg(::getpid());
    const struct {
        const char *what;
        QString parent;
        bool refused;  // nothing can be made there by this process
    } cases[] = {
        // Root may still write in it: then it serves as it stands.
        {"a folder closed to others by its mode", closed, ::geteuid() != 0},
        // Not even root may make a folder there, though it may look writable.
        {"the kernel's /sys", "/sys", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = platform::privateFolder(c.parent, name);
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_EQ(folder.startsWith("/tmp/" + name), c.refused) << folder.toStdString();
        EXPECT_TRUE(platform::isPrivateFolder(folder));
        const int fd = platform::createPrivateFile(folder + "probe");
        EXPECT_GE(fd, 0);
        ::close(fd);
        QFile::remove(folder + "probe");
        QDir().rmdir(folder);
    }
    EXPECT_EQ(QDir(closed).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    platform::removeFreshFolders();
    ::chmod(QFile::encodeName(closed).constData(), 0700);
}
