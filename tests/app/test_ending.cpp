// The real program ended by a signal, and started where its temporary folder cannot be written: it
// ends as Close does, taking the folder it made for itself, and it works where it can or says once
// that it cannot.
#include "probeprocess.h"
#include "tests/pdfdoc/pdfbuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using probe::Copy;

}  // namespace

// Readable failure output for folder listings.
inline void PrintTo(const QStringList &list, std::ostream *os) { *os << '{' << list.join(", ").toStdString() << '}'; }

namespace {

// One page whose table is missing and whose startxref points nowhere: repairable.
QByteArray damagedPdf()
{
    pdf::test::PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    b.StreamObj(4, "", "0 0 1 rg 100 100 300 300 re f");
    b.Trailer("/Size 5 /Root 1 0 R").StartXRef(999999);
    return QByteArray::fromStdString(b.str());
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList entries(const QString &folder, const QString &pattern = QStringLiteral("*"))
{
    return QDir(folder).entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

class EndingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char *sub : {"runtime", "files", "tmp"})
            ASSERT_TRUE(QDir(root.path()).mkdir(sub));
        for (const char *name : {"good.pdf", "other.pdf"})
            ASSERT_TRUE(writeBytes(files() + "/" + name, damagedPdf()));
    }
    QString runtime() const { return root.path() + "/runtime"; }
    QString files() const { return root.path() + "/files"; }
    QString temp() const { return root.path() + "/tmp"; }

    QTemporaryDir root;
};

}  // namespace

// The usual work folder cannot be used (this user's, closed to writing), so the program works in a
// fresh one of its own with copies of the user's documents in it. A kill, Ctrl+C or a closed terminal
// must not leave it behind: the pass is stopped, its worker waited for, and the program ends by the
// signal once it has cleaned up as Close does.
TEST_F(EndingTest, ASignalEndsTheProgramAsCloseDoesAndTakesItsFreshFolder)
{
    const QString usual = temp() + "/KWTXNR";
    ASSERT_TRUE(QDir().mkdir(usual));
    ASSERT_EQ(::chmod(QFile::encodeName(usual).constData(), 0500), 0);
    // Nothing the document layer can open: the raw road takes it, and the probe holds the engine there.
    const QString held = files() + "/held.pdf";
    ASSERT_TRUE(writeBytes(held, QByteArray("%PDF-1.4\n") + QByteArray("no objects in here at all\n").repeated(40)));
    const struct {
        const char *what;
        int signal;
        bool duringPass;
    } cases[] = {
        {"SIGTERM while the engine is inside a file", SIGTERM, true},
        {"SIGINT while the engine is inside a file", SIGINT, true},
        {"SIGHUP on the preview screen", SIGHUP, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList arguments = c.duringPass ? QStringList{"--hold", files() + "/good.pdf", held}
                                                   : QStringList{files() + "/good.pdf"};
        Copy copy(runtime(), temp(), arguments);
        ASSERT_TRUE(copy.waitFor(c.duringPass ? "engine-waiting" : "notice:Selected files repaired successfully."))
            << copy.finish(0).toStdString();
        const QStringList fresh = entries(temp(), "KWTXNR-*");
        ASSERT_EQ(fresh.size(), 1) << fresh.join(' ').toStdString();
        EXPECT_EQ(entries(temp() + "/" + fresh.first(), "Repaired_good_*").size(), 1);

        copy.sendSignal(c.signal);
        const QByteArray out = copy.finish();
        EXPECT_FALSE(copy.running());
        EXPECT_EQ(copy.process().exitStatus(), QProcess::CrashExit) << "ends by the signal: " << out.toStdString();
        EXPECT_EQ(entries(temp(), "KWTXNR-*"), QStringList()) << out.toStdString();
        EXPECT_FALSE(out.contains("Process aborted")) << "nobody is there to answer a message";
        EXPECT_EQ(modeOf(usual), 0500u) << "the folder it could not use is left as it was";
    }
}

// TMPDIR names a folder that nothing can be made in (a read-only mount holds even for root). The
// program works in /tmp as for a missing TMPDIR; where /tmp cannot be written either, Repair says so
// once and calls no file junk. Each copy runs in a mount namespace of its own, with a /tmp of its own.
TEST_F(EndingTest, ATemporaryFolderThatCannotBeWrittenFallsBackToTmpOrIsReported)
{
    const QString readOnly = root.path() + "/read-only";
    ASSERT_TRUE(QDir().mkdir(readOnly));
    // The copy's /tmp is `systemTemp`; the folder of this test is bound back where it stood when /tmp
    // held it; TMPDIR's folder and, when asked, /tmp are read-only.
    const QString script = QStringLiteral(
        "set -e; ro=$1; sys=$2; sysmode=$3; keep=$4; shift 4\n"
        "exec 3<\"$keep\"\n"
        "mount --bind \"$sys\" /tmp\n"
        "case \"$keep\" in /tmp/*) mkdir -p \"$keep\"; mount --no-canonicalize --bind /proc/self/fd/3 \"$keep\";; esac\n"
        "exec 3<&-\n"
        "if [ \"$sysmode\" = ro ]; then mount -o remount,bind,ro /tmp; fi\n"
        "mount --bind \"$ro\" \"$ro\"; mount -o remount,bind,ro \"$ro\"\n"
        "exec \"$@\"\n");
    const QString keep = QFileInfo(root.path()).canonicalFilePath();
    // Each copy has a /tmp of its own, made here.
    const auto systemTemp = [&](bool systemReadOnly) {
        const QString folder = root.path() + (systemReadOnly ? "/system-tmp-ro" : "/system-tmp-rw");
        QDir().mkpath(folder);
        return folder;
    };
    const auto wrapper = [&](bool systemReadOnly) {
        QStringList command{"unshare", "--mount"};
        if (::geteuid() != 0)
            command << "--map-root-user";
        return command + QStringList{"sh", "-c", script, "sh", readOnly, systemTemp(systemReadOnly),
                                     systemReadOnly ? "ro" : "rw", keep};
    };
    QProcess check;
    check.start(wrapper(true).first(), wrapper(true).mid(1) + QStringList{"true"});
    if (!check.waitForFinished(probe::kStartMs) || check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
        GTEST_SKIP() << "no mount namespace here: " << check.readAllStandardError().toStdString();

    const QString good = files() + "/good.pdf";
    {
        SCOPED_TRACE("TMPDIR read-only, /tmp writable");
        Copy copy(runtime(), readOnly, {good}, wrapper(false));
        ASSERT_TRUE(copy.waitFor("notice:Selected files repaired successfully.")) << copy.finish(0).toStdString();
        copy.sendSignal(SIGTERM);
        const QByteArray out = copy.finish();
        EXPECT_TRUE(out.contains("\nwork-folder:/tmp/KWTXNR/\n")) << out.toStdString();
        EXPECT_TRUE(out.contains("\nstatuses:Repaired\n")) << out.toStdString();
        EXPECT_EQ(entries(systemTemp(false) + "/KWTXNR"), QStringList()) << "made in /tmp, emptied at the end";
        EXPECT_EQ(entries(readOnly), QStringList());
    }
    {
        SCOPED_TRACE("TMPDIR and /tmp read-only");
        Copy copy(runtime(), readOnly, {good, files() + "/other.pdf"}, wrapper(true));
        ASSERT_TRUE(copy.waitFor("work-folder:")) << copy.finish(0).toStdString();
        copy.sendSignal(SIGTERM);
        const QByteArray out = copy.finish();
        EXPECT_EQ(out.count("notice:"), 1) << out.toStdString();
        EXPECT_TRUE(out.contains("notice:\nNo work folder can be made in $TMPDIR or /tmp:\n")) << out.toStdString();
        EXPECT_FALSE(out.contains("statuses:")) << "no pass started, no file called junk: " << out.toStdString();
        EXPECT_EQ(entries(systemTemp(true), "KWTXNR*"), QStringList());
    }
}
