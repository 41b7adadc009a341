// The update client's pure parts: the version file and its comparison, the progress texts, the
// dialog placement, the server address, the download folder and the installer signature.
#include "platform/privatefolder.h"
#include "update/downloadprogress.h"
#include "update/showupdate.h"
#include "update/signature.h"
#include "update/updateserver.h"
#include "update/versioncheck.h"
#include "updatetest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QStringList linesOf(const QByteArray &text)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return update::readVersionLines(buffer);
}

struct VersionCase {
    const char *name;
    const char *installed;
    QByteArray file;
    bool minor;
    bool major;
    const char *newVersion;
};

const VersionCase kVersionCases[] = {
    {"newer minor", "1.5.0.0", "1.6.0.0\n", true, false, "1.6.0.0"},
    {"newer last digit", "1.5.0.0", "1.5.0.1", true, false, "1.5.0.1"},
    {"newer major", "1.5.0.0", "2.0.0.0\n", false, true, ""},
    {"minor then major", "1.5.0.0", "1.6.0.0\n2.0.0.0\n", true, true, "1.6.0.0"},
    {"major then minor", "1.5.0.0", "2.0.0.0\n1.6.0.0\n", true, true, "1.6.0.0"},
    {"line 2 replaces line 1", "1.5.0.0", "1.6.0.0\n1.7.0.0\n", true, false, "1.7.0.0"},
    {"major then older", "1.5.0.0", "2.0.0.0\n1.4.0.0\n", false, true, ""},
    {"same version", "1.5.0.0", "1.5.0.0\n1.5.0.0\n", false, false, ""},
    {"empty file", "1.5.0.0", "", false, false, ""},
    {"one line, line 2 not compared", "1.5.0.0", "1.5.0.0\n", false, false, ""},
    {"empty line 1, newer line 2", "1.5.0.0", "\n1.6.0.0\n", true, false, "1.6.0.0"},
    {"blanks and CRLF", "1.5.0.0", "  1.6.0.0  \r\n1.5.0.0\r\n", true, false, "1.6.0.0"},
    {"UTF-8 byte order mark", "1.5.0.0", "\xEF\xBB\xBF" "1.6.0.0\n", true, false, "1.6.0.0"},
    {"only lines 1 and 2 count", "1.5.0.0", "1.5.0.0\n1.5.0.0\n1.9.0.0\n1.9.0.0\n9.9.9.9\n", false, false, ""},
    // An earlier smaller digit decides: these are downgrades, not updates.
    {"older minor with greater later digit", "1.5.0.0", "1.4.9.0\n", false, false, ""},
    {"older major with greater later digits", "1.5.0.0", "0.9.9.9\n", false, false, ""},
    // Only characters 0, 2, 4 and 6 count: 1.10.0.0 reads as 1.1.0.0 and is cut to "1.10.0.".
    {"two-digit component, older", "1.5.0.0", "1.10.0.0\n", false, false, ""},
    {"two-digit component, newer", "1.0.0.0", "1.10.0.0\n", true, false, "1.10.0."},
    {"letters read as 0", "1.5.0.0", "1.x.0.0\n", false, false, ""},
};

class VersionFile : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionFile, FindsTheNewerLines)
{
    const VersionCase &c = GetParam();
    const update::UpdateFinding finding = update::findUpdate(c.installed, linesOf(c.file));
    EXPECT_EQ(finding.minor, c.minor);
    EXPECT_EQ(finding.major, c.major);
    EXPECT_EQ(finding.newVersion, QString(c.newVersion));
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionFile, ::testing::ValuesIn(kVersionCases), [](const auto &info) {
    std::string name;
    for (char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(VersionFileLines, AtMostFourTrimmedLinesCount)
{
    EXPECT_EQ(linesOf("a\r\n b \nc\nd\ne\n"), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(linesOf(""), QStringList());
    // One endless line costs no more than its first characters.
    const QStringList longLine = linesOf("1.6.0.0" + QByteArray(1000, 'x') + "\n1.7.0.0\n");
    ASSERT_EQ(longLine.size(), 2);
    EXPECT_EQ(longLine.at(0).size(), 256);
    EXPECT_EQ(longLine.at(1), "1.7.0.0");
    EXPECT_EQ(update::candidateVersion({"1.2.3.4.5.6"}, 0), "1.2.3.4");
    EXPECT_EQ(update::candidateVersion({"1.2.3.4"}, 1), "");
}

TEST(ProgressTexts, FollowTheDownloadedBytesAndTime)
{
    struct Case {
        qint64 received, total, elapsedMs;
        const char *elapsed;
        const char *rate;  // nullptr: the rate label keeps its text
    };
    const Case cases[] = {
        {3145728, 10485760, 4500, "Time Elapsed: 4 sec (3.00 MB of  10.00 MB copied) ", "Transfer Rate: 768 KB/sec "},
        {3145728, 10485760, 999, "Time Elapsed: 0 sec (3.00 MB of  10.00 MB copied) ", nullptr},
        {1048575, 10485760, 5000, "Time Elapsed: 5 sec (1.00 MB of  10.00 MB copied) ", nullptr},
        {999999, 0, 2000, "Time Elapsed: 2 sec (0.95 MB of  0.00 MB copied) ", nullptr},
        {10485760, 10485760, 3000, "Time Elapsed: 3 sec (10.00 MB of  10.00 MB copied) ", "Transfer Rate: 3413 KB/sec "},
        {5368709120, 5368709120, 1000, "Time Elapsed: 1 sec (5120.00 MB of  5120.00 MB copied) ",
         "Transfer Rate: 5242880 KB/sec "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(update::timeElapsedText(c.received, c.total, c.elapsedMs), c.elapsed);
        const std::optional<QString> rate = update::transferRateText(c.received, c.elapsedMs);
        if (c.rate == nullptr)
            EXPECT_FALSE(rate.has_value()) << rate->toStdString();
        else
            EXPECT_EQ(rate.value_or("(kept)"), c.rate);
    }
}

TEST(CentreOnDesktop, PlacesTheDialogFiftyPixelsAboveTheMiddle)
{
    EXPECT_EQ(centredPosition({1024, 768}, {491, 366}), QPoint(266, 151));
    EXPECT_EQ(centredPosition({1024, 768}, {491, 367}), QPoint(266, 150));
    // A dialog larger than the desktop: the divisions truncate toward zero.
    EXPECT_EQ(centredPosition({400, 300}, {491, 367}), QPoint(-45, -83));
}

TEST(UpdateServer, AddressComesFromTheSetting)
{
    const struct {
        const char *setting;
        const char *url;  // "" for no usable server
    } cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/upgrade/kwtxnr/kwtxnr.txt"},
        {"http://updates.example", "http://updates.example/upgrade/kwtxnr/kwtxnr.txt"},
        {"http://user:secret@updates.example:81/old/path?q=1", "http://user:secret@updates.example:81/upgrade/kwtxnr/kwtxnr.txt"},
        {"ftp://updates.example", ""},
        {"updates.example", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        ProductSettingsFile settings({{"UpdateServer", c.setting}});
        EXPECT_EQ(update::updateFileUrl("kwtxnr.txt").toString(), c.url);
    }
}

// A TMPDIR that names no folder sends downloads to /tmp, never to "/Korvane" or beside a file.
TEST(UpdateServer, DownloadFolderFallsBackToTmpWhenTmpdirNamesNoFolder)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/a-file";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QByteArray saved = qgetenv("TMPDIR");
    const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
    const bool usualExisted = QFileInfo::exists("/tmp/Korvane");
    for (const QString &tmpdir : {dir.path() + "/missing", QString(), file}) {
        SCOPED_TRACE(tmpdir.toStdString());
        qputenv("TMPDIR", QFile::encodeName(tmpdir));
        const QString folder = update::localUpdateFolder();
        EXPECT_TRUE(folder == "/tmp/Korvane/" || folder.startsWith("/tmp/Korvane-")) << folder.toStdString();
        EXPECT_TRUE(platform::isPrivateFolder(folder));
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/missing"));
    EXPECT_FALSE(QFileInfo::exists("/Korvane"));
    if (!usualExisted)
        QDir().rmdir("/tmp/Korvane");
    platform::removeFreshFolders();
    if (wasSet)
        qputenv("TMPDIR", saved);
    else
        qunsetenv("TMPDIR");
}

TEST(InstallerSignature, OnlyTheSignedBytesUnderTheSignersKeyVerify)
{
    const TestSigningKey key;
    const TestSigningKey other;
    const QByteArray installer = "#!/bin/sh\necho installing\n";
    const QByteArray good = key.sign(installer);

    QByteArray changedInstaller = installer;
    changedInstaller[3] = 'X';
    QByteArray changedSignature = good;
    changedSignature[10] = char(changedSignature[10] ^ 1);

    EXPECT_TRUE(update::verifySignature(key.publicKey(), installer, good));
    EXPECT_FALSE(update::verifySignature(key.publicKey(), changedInstaller, good));
    EXPECT_FALSE(update::verifySignature(key.publicKey(), installer, changedSignature));
    EXPECT_FALSE(update::verifySignature(other.publicKey(), installer, good));
    EXPECT_FALSE(update::verifySignature(key.publicKey(), installer, good.left(63)));
    EXPECT_FALSE(update::verifySignature(key.publicKey(), installer, QByteArray()));
    EXPECT_FALSE(update::verifySignature(QByteArray(), installer, good));
    EXPECT_TRUE(update::verifySignature(key.publicKey(), QByteArray(), key.sign(QByteArray())));
}

TEST(InstallerSignature, KeyComesFromTheSettingOrIsBuiltIn)
{
    const TestSigningKey key;
    {
        ProductSettingsFile settings({{"UpdatePublicKey", QString::fromLatin1(key.publicKey().toHex())}});
        EXPECT_EQ(update::updatePublicKey(), key.publicKey());
    }
    {
        ProductSettingsFile settings({{"UpdatePublicKey", QString::fromLatin1(key.publicKey().toHex().toUpper())}});
        EXPECT_EQ(update::updatePublicKey(), key.publicKey());
    }
    for (const char *broken : {"", "12ab", "zz", "5e7497bfe4eeb291763e79470c6af8d920f38c1b96e5077867e98f5d6414beb"}) {
        SCOPED_TRACE(broken);
        ProductSettingsFile settings({{"UpdatePublicKey", broken}});
        EXPECT_TRUE(update::updatePublicKey().isEmpty());
    }
    ProductSettingsFile settings({{"Version", "1.5.0.0"}});
    EXPECT_EQ(update::updatePublicKey().size(), update::kPublicKeySize);
}

// The release script signs with openssl; the client verifies with nettle.
TEST(SignUpdateScript, WritesASignatureTheClientAccepts)
{
    QTemporaryDir dir;
    const QString keyPath = dir.filePath("release.pem");
    const QString installerPath = dir.filePath("kwtxnr.exe");
    auto run = [](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    };
    run("openssl", {"genpkey", "-algorithm", "ed25519", "-out", keyPath});
    const QByteArray publicKey = run("openssl", {"pkey", "-in", keyPath, "-pubout", "-outform", "DER"}).right(32);

    QByteArray installer(100000, '\0');
    for (int i = 0; i < installer.size(); ++i)
        installer[i] = char(i * 7);
    QFile file(installerPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(installer);
    file.close();

    run(SIGN_UPDATE_SCRIPT, {keyPath, installerPath});
    QFile signatureFile(installerPath + ".sig");
    ASSERT_TRUE(signatureFile.open(QIODevice::ReadOnly));
    const QByteArray signature = signatureFile.readAll();
    EXPECT_EQ(signature.size(), update::kSignatureSize);
    EXPECT_TRUE(update::verifySignature(publicKey, installer, signature));
    installer[500] = 'x';
    EXPECT_FALSE(update::verifySignature(publicKey, installer, signature));
}

}  // namespace
