// The update road through its dialogs against a loopback server: the check, the offer, the
// download with its signature check, and the start of the installer.
#include "httpserver.h"
#include "update/checkupdate.h"
#include "update/downloadapp.h"
#include "update/showupdate.h"
#include "update/updatestate.h"
#include "updatetest.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/qtapp.h"

#include <functional>
#include <memory>
#include <optional>

namespace {

// Compared for exact equality with the message box text, trailing spaces included.
const QString kNoUpdate = "No update available.                         ";
// Ends with a newline. In the "both" case a further newline and the major text are appended to it.
const QString kMinorText = "A new update 1.6.0.0 is available. Click Update to proceed further.\n";
const QString kMajorText = "A new major release is available, You need to pay to update to new version. To update to "
                           "major release go to Visit Update Page.";
// Put into the settings as the update page. The offer's link must carry it as its href.
const QString kUpdatePage = "http://updates.example/ulvarin";

// Drops markup so labels that hold rich text, such as a link, can be compared with their visible
// words.
QString plain(const QString &richText) { return QTextDocumentFragment::fromHtml(richText).toPlainText(); }

// What the user sees of the offer dialog. link keeps the label's raw rich text so its href can be
// checked as well.
struct OfferSeen {
    QString text;
    bool updateEnabled = false;
    QString link;
    bool linkHidden = false;
};

// The download dialog's labels, recorded at the moment the user closes it.
struct DownloadSeen {
    QString progressLabel;
    QString infoLabel;
    QString timeLabel;
    QString button;  // the text of the button that closed it
};

enum class OfferAction { Cancel, Update };

// Plays the user on the road's modal dialogs, from a timer that also runs inside their event
// loops: reads what each shows, then answers it.
class User : public QObject {
public:
    // The timer keeps firing inside the nested event loop of each exec, so look runs while a modal
    // dialog blocks the test. The clock starts with the User, which makes the patience span per
    // User.
    explicit User(OfferAction offerAction = OfferAction::Cancel) : offerAction_(offerAction)
    {
        connect(&timer_, &QTimer::timeout, this, &User::look);
        timer_.start(10);
        clock_.start();
    }

    // Text of each message box, in the order they appeared.
    QStringList messages;
    // Titles of the same boxes, in the same order.
    QStringList messageTitles;
    // Set when an offer dialog was seen. A later offer overwrites an earlier one.
    std::optional<OfferSeen> offer;
    std::optional<DownloadSeen> download;
    // Set once the patience ran out. Tests expect it to stay false.
    bool gaveUp = false;

private:
    static constexpr qint64 kPatienceMs = 20000;  // a road that hangs fails instead of blocking the suite

    // Handles at most the one active modal widget per tick. A dialog that opens another dialog is
    // therefore answered one level at a time.
    void look()
    {
        // Past 20 seconds every visible top-level dialog is rejected so that each exec returns.
        // Later ticks take this branch again and never answer anything.
        if (clock_.elapsed() > kPatienceMs) {
            gaveUp = true;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QDialog *>(widget); dialog != nullptr && dialog->isVisible())
                    dialog->reject();
            }
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            messages << box->text();
            messageTitles << box->windowTitle();
            // Clicking OK is enough to close the box, so the next tick sees whatever comes after
            // it.
            box->button(QMessageBox::Ok)->click();
        } else if (auto *shown = qobject_cast<QShowUpdate *>(modal)) {
            // Records the offer's plain text, whether Update can be pressed, and the link label's
            // raw text and visibility.
            offer = OfferSeen{shown->textEdit->toPlainText(), shown->UpdateButton->isEnabled(), shown->label_4->text(),
                              shown->label_4->isHidden()};
            (offerAction_ == OfferAction::Update ? shown->UpdateButton : shown->CancelButton)->click();
        } else if (auto *loading = qobject_cast<QDownloadApp *>(modal)) {
            // Ended without starting an installer: the dialog's own button leads out.
            if (!loading->ExeDownLoadProgressBar->isHidden())
                return;
            // The labels are read only once the bar is hidden, so they hold the final state. The
            // mouse click then closes the dialog as a user would.
            download = DownloadSeen{plain(loading->DownLoadProgressLabel->text()), loading->InfoLabel->text(),
                                    loading->TimeElapsedLabel->text(), loading->OkButton->text()};
            QTest::mouseClick(loading->OkButton, Qt::LeftButton);
        }
    }

    OfferAction offerAction_;
    QTimer timer_;
    QElapsedTimer clock_;
};

class UpdateRoad : public ::testing::Test {
protected:
    // TMPDIR points at this test's temporary folder before initUpdatePaths runs, so the paths the
    // tests check, such as localFile, lie inside it.
    void SetUp() override
    {
        savedTemp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp_.path().toLocal8Bit());
        initUpdatePaths();
        // A version left over from an earlier test would otherwise reach the offer text.
        g_newVersion.clear();
        useSettings({});
    }

    // A TMPDIR that was unset, or set to an empty value, is left unset afterwards.
    void TearDown() override
    {
        if (savedTemp_.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTemp_);
    }

    // Starts from the defaults each time. A null QString in changes removes that key, as in
    // {"Update", QString()}, while any other string replaces the value.
    void useSettings(const QMap<QString, QString> &changes)
    {
        QMap<QString, QString> values{{"Version", "1.5.0.0"},
                                      {"UpdateServer", server_.address()},
                                      {"Update", kUpdatePage},
                                      {"UpdatePublicKey", QString::fromLatin1(key_.publicKey().toHex())}};
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().isNull())
                values.remove(it.key());
            else
                values[it.key()] = it.value();
        }
        // The previous settings object is destroyed before the new one is built, so only one
        // exists at any time.
        settings_.reset();
        settings_.emplace(values);
    }

    void serveVersionFile(const QByteArray &text) { server_.serve("/upgrade/kwtxnr/kwtxnr.txt", {200, "OK", text}); }

    // An installer that leaves a marker file when it runs.
    QByteArray installerScript() const
    {
        // When run, the script writes a marker file. Its existence is how the tests know an
        // installer was started. The path is in single quotes so spaces in it survive.
        return "#!/bin/sh\necho started > '" + QFile::encodeName(markerPath()) + "'\n";
    }
    // With no signature, nothing is added for the .sig path. A .sig entry set earlier in the same
    // test stays in the server's table, since entries persist.
    void serveInstaller(const QByteArray &body, std::optional<QByteArray> signature)
    {
        server_.serve("/upgrade/kwtxnr/kwtxnr.exe", {200, "OK", body});
        if (signature)
            server_.serve("/upgrade/kwtxnr/kwtxnr.exe.sig", {200, "OK", *signature});
    }

    QString markerPath() const { return temp_.filePath("installer-ran"); }

    // Runs the download dialog to its end and gives what it showed then; nothing ran.
    DownloadSeen downloadOutcome() const
    {
        User user;
        QDownloadApp download(nullptr);
        download.exec();
        EXPECT_FALSE(user.gaveUp);
        EXPECT_FALSE(QFile::exists(markerPath()));
        DownloadSeen unseen;
        unseen.progressLabel = QStringLiteral("(no download dialog seen)");
        return user.download.value_or(unseen);
    }
    QString localFile(const char *name) const { return temp_.path() + "/Korvane/" + name; }

    // The ASSERT returns only from this helper, not from the calling test.
    static void plant(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }

    TestHttpServer server_;
    TestSigningKey key_;
    QTemporaryDir temp_;

private:
    QByteArray savedTemp_;
    std::optional<ProductSettingsFile> settings_;
};

// The installed version is 1.5.0.0. Each case expects either an offer with exact text and
// controls, or a single "No update" message box.
TEST_F(UpdateRoad, CheckOffersANewerVersionOrSaysThereIsNone)
{
    const struct {
        const char *name;
        QByteArray file;
        std::optional<OfferSeen> offer;  // none: the message box
    } cases[] = {
        {"newer minor", "1.6.0.0\n", OfferSeen{kMinorText, true, "", false}},
        {"newer major", "2.0.0.0\n", OfferSeen{kMajorText, false, "Visit Update Page", false}},
        {"both", "1.6.0.0\n2.0.0.0\n", OfferSeen{kMinorText + "\n" + kMajorText, true, "Visit Update Page", false}},
        {"CRLF lines", " 1.5.0.0\r\n1.6.0.0 \r\n", OfferSeen{kMinorText, true, "", false}},
        {"same version", "1.5.0.0\n", std::nullopt},
        {"empty file", "", std::nullopt},
        {"five lines", "1.5.0.0\n1.5.0.0\n1.6.0.0\n1.6.0.0\n2.0.0.0\n", std::nullopt},
        {"older minor", "1.4.9.0\n", std::nullopt},
    };
    // Serving the same path again replaces the previous case's file. A fresh User per case starts
    // with empty records and a new patience clock.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serveVersionFile(c.file);
        User user;
        QCheckUpdate check(nullptr);
        check.exec();

        EXPECT_FALSE(user.gaveUp);
        if (c.offer) {
            ASSERT_TRUE(user.offer.has_value());
            EXPECT_EQ(user.offer->text, c.offer->text);
            EXPECT_EQ(user.offer->updateEnabled, c.offer->updateEnabled);
            // The visible words of the link must match. When a link is expected, its raw text must
            // also point at the configured update page.
            EXPECT_EQ(plain(user.offer->link), c.offer->link);
            if (!c.offer->link.isEmpty()) {
                EXPECT_TRUE(user.offer->link.contains("href=\"" + kUpdatePage + "\""));
            }
            EXPECT_TRUE(user.messages.isEmpty());
            // The version file lives on after a plain "no update", but pressing Cancel on an offer
            // removes it.
            EXPECT_FALSE(QFile::exists(g_versionFilePath)) << "Cancel deletes the version file";
        } else {
            EXPECT_FALSE(user.offer.has_value());
            EXPECT_EQ(user.messages, QStringList{kNoUpdate});
            // The message box carries the application's title.
            EXPECT_EQ(user.messageTitles, QStringList{"Korvane Ulvarin Repair for PDF"});
            EXPECT_TRUE(QFile::exists(g_versionFilePath)) << "the checked file stays";
        }
    }
}

TEST_F(UpdateRoad, OfferHidesTheLinkWithoutAnUpdatePage)
{
    // Without an update page, a major-only offer shows no link and keeps Update disabled.
    useSettings({{"Update", QString()}});
    serveVersionFile("2.0.0.0\n");
    User user;
    QCheckUpdate check(nullptr);
    check.exec();
    ASSERT_TRUE(user.offer.has_value());
    EXPECT_FALSE(user.offer->updateEnabled);
    EXPECT_TRUE(user.offer->linkHidden);
}

// A body past a bound, told by its Content-Length, and the same body sent without one.
QList<std::pair<const char *, CannedResponse>> oversized(const QByteArray &body)
{
    CannedResponse unannounced{200, "OK", body};
    unannounced.withoutLength = true;
    return {{"by its Content-Length", CannedResponse{200, "OK", body}}, {"as its body arrives", unannounced}};
}

// Every case ends without a message box and without an offer. The cases differ only in whether the
// downloaded version file is left behind.
TEST_F(UpdateRoad, CheckEndsSilentlyWhenItCannotCompare)
{
    const struct {
        const char *name;
        std::optional<CannedResponse> response;  // none: the server has no such file
        bool withVersion;
        bool fileKept;
    } cases[] = {
        {"not found", std::nullopt, true, false},
        {"body cut off", CannedResponse{200, "OK", "1.6.", 40}, true, false},
        {"no installed version", CannedResponse{200, "OK", "1.6.0.0\n"}, false, true},
        // A version file holds a few short lines; a huge one is not taken, however it arrives.
        {"too large by its length", oversized("1.6.0.0" + QByteArray(1 << 20, 'x')).at(0).second, true, false},
        {"too large as it arrives", oversized("1.6.0.0" + QByteArray(1 << 20, 'x')).at(1).second, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A null QString removes the Version key, giving the case with no installed version to
        // compare against.
        useSettings({{"Version", c.withVersion ? "1.5.0.0" : QString()}});
        // With no response served, this fresh fixture's server has nothing for the path and
        // answers 404.
        if (c.response)
            server_.serve("/upgrade/kwtxnr/kwtxnr.txt", *c.response);
        User user;
        QCheckUpdate check(nullptr);
        check.exec();
        EXPECT_FALSE(user.gaveUp);
        EXPECT_TRUE(user.messages.isEmpty());
        EXPECT_FALSE(user.offer.has_value());
        EXPECT_EQ(QFile::exists(g_versionFilePath), c.fileKept);
    }
}

// The check runs from inside the application's main event loop. The road can therefore end the
// whole application, and exec must return 0 when it does.
TEST_F(UpdateRoad, VerifiedInstallerStartsAndTheApplicationQuits)
{
    serveVersionFile("1.6.0.0\n");
    const QByteArray installer = installerScript();
    serveInstaller(installer, key_.sign(installer));

    User user(OfferAction::Update);
    bool roadEnded = false;
    // roadEnded proves that the check's own exec returned before the application loop ended.
    QTimer::singleShot(0, [&] {
        QCheckUpdate check(nullptr);
        check.exec();
        roadEnded = true;
    });
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_TRUE(roadEnded);
    EXPECT_FALSE(user.gaveUp);
    ASSERT_TRUE(user.offer.has_value());
    EXPECT_TRUE(user.offer->updateEnabled);
    // Exactly three requests, in this order: the version file, the installer, and then its
    // signature.
    EXPECT_EQ(server_.requestedPaths(), QList<QByteArray>({"/upgrade/kwtxnr/kwtxnr.txt", "/upgrade/kwtxnr/kwtxnr.exe",
                                                           "/upgrade/kwtxnr/kwtxnr.exe.sig"}));
    // The installer stays where it was started, executable by its owner.
    EXPECT_TRUE(QFile::permissions(g_installerPath).testFlag(QFile::ExeOwner));
    QElapsedTimer waited;
    waited.start();
    // The installer runs as a separate process, so its marker is polled for up to 10 seconds in 20
    // ms steps.
    while (!QFile::exists(markerPath()) && waited.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_TRUE(QFile::exists(markerPath())) << "the installer ran";
}

// No case may leave a downloaded installer or run one. Only the "not found" case shows a message
// box, and each case names the failure on its progress label.
TEST_F(UpdateRoad, DownloadRunsNothingUnlessTheSignatureVerifies)
{
    const QByteArray installer = installerScript();
    // A second key whose signatures must not verify against the configured public key.
    const TestSigningKey stranger;
    const struct {
        const char *name;
        std::optional<CannedResponse> installerResponse;  // none: a good installer with `signature`
        std::optional<QByteArray> signature;              // none: the server has no signature
        QStringList messages;
        QString progressLabel;
    } cases[] = {
        {"installer not found", CannedResponse{404, "Not Found", "no such file"}, std::nullopt,
         {"Failed: Not Found"}, "Failed: Not Found"},
        {"installer cut off", CannedResponse{200, "OK", installer.left(10), installer.size()}, std::nullopt, {},
         "Failed: the download was cut short"},
        {"no signature", std::nullopt, std::nullopt, {}, "Failed: Signature not found"},
        {"signature of other bytes", std::nullopt, key_.sign("something else"), {}, "Failed: Bad signature"},
        {"signature by another key", std::nullopt, stranger.sign(installer), {}, "Failed: Bad signature"},
        {"truncated signature", std::nullopt, key_.sign(installer).left(40), {}, "Failed: Bad signature"},
        // Refused by its size before it is checked at all.
        {"signature past its limit", std::nullopt, key_.sign(installer) + QByteArray(5000, 's'), {},
         "Failed: Signature not found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Served entries persist across iterations, so the signature path is reset to 404 before
        // each case. Otherwise a case without a signature would pick up an earlier one.
        server_.serve("/upgrade/kwtxnr/kwtxnr.exe.sig", {404, "Not Found", ""});
        if (c.installerResponse)
            server_.serve("/upgrade/kwtxnr/kwtxnr.exe", *c.installerResponse);
        else
            serveInstaller(installer, c.signature);
        // Old files planted at both paths, so the test can see that the dialog clears them.
        plant(g_installerPath);
        plant(g_versionFilePath);

        User user;
        QDownloadApp download(nullptr);
        // Checked before exec: constructing the dialog alone must already have removed the old
        // version file.
        EXPECT_FALSE(QFile::exists(g_versionFilePath)) << "old files go before the request";
        download.exec();

        EXPECT_FALSE(user.gaveUp);
        EXPECT_EQ(user.messages, c.messages);
        ASSERT_TRUE(user.download.has_value());
        EXPECT_EQ(user.download->progressLabel, c.progressLabel);
        EXPECT_EQ(user.download->infoLabel, " ");
        EXPECT_EQ(user.download->button, "Close");
        EXPECT_FALSE(QFile::exists(g_installerPath)) << "nothing unverified stays";
        EXPECT_FALSE(QFile::exists(markerPath()));
    }
}

// Someone who swaps the file at the download's path while the body is on its way gets nothing of
// theirs read: the downloaded bytes are read back through the file they were written to.
TEST_F(UpdateRoad, DownloadsAreReadFromTheFileWrittenNotFromItsPath)
{
    // Builds a hook that replaces the file at path with other bytes while the request is in
    // flight, before the server answers. Capturing by value keeps path and bytes alive inside the
    // hook.
    const auto swapIn = [](const QString &path, const QByteArray &bytes) {
        return [path, bytes] {
            QFile::remove(path);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
    };
    {
        SCOPED_TRACE("version file");
        serveVersionFile("1.5.0.0\n");
        server_.onRequest("/upgrade/kwtxnr/kwtxnr.txt", swapIn(g_versionFilePath, "1.9.0.0\n"));
        User user;
        QCheckUpdate check(nullptr);
        check.exec();
        EXPECT_FALSE(user.offer.has_value());
        EXPECT_EQ(user.messages, QStringList({kNoUpdate}));
    }
    {
        SCOPED_TRACE("installer");
        const QByteArray installer = installerScript();
        const QByteArray swapped = installer + "# another\n";
        // The signature matches only the swapped bytes, so "Bad signature" shows that what gets
        // verified is what came over the wire.
        serveInstaller(installer, key_.sign(swapped));
        server_.onRequest("/upgrade/kwtxnr/kwtxnr.exe", swapIn(g_installerPath, swapped));
        EXPECT_EQ(downloadOutcome().progressLabel, "Failed: Bad signature");
    }
}

TEST_F(UpdateRoad, DownloadStopsWhenTheLocalFileIsUnusable)
{
    serveInstaller(installerScript(), std::nullopt);
    {
        SCOPED_TRACE("old installer cannot be deleted");
        // A directory with content at the installer's path cannot be removed as a file. The
        // constructor already reports this, hides the bar and offers Close.
        QDir().mkpath(localFile("kwtxnr.exe") + "/inside");
        QDownloadApp download(nullptr);
        EXPECT_EQ(plain(download.DownLoadProgressLabel->text()),
                  "Unable to save the file " + localFile("kwtxnr.exe") + " : an older file is in the way");
        EXPECT_TRUE(download.ExeDownLoadProgressBar->isHidden());
        EXPECT_EQ(download.OkButton->text(), "Close");
        QDir(localFile("kwtxnr.exe")).removeRecursively();
        // Gives any stray request 50 ms to reach the server before checking that none came.
        QTest::qWait(50);
        EXPECT_TRUE(server_.requestedPaths().isEmpty()) << "nothing was sent";
    }
    {
        SCOPED_TRACE("a download folder that is a link is not used");
        QDir(temp_.path()).mkdir("elsewhere");
        QDir(temp_.path() + "/Korvane").removeRecursively();
        // The download folder is replaced by a symbolic link to a sibling folder, and
        // initUpdatePaths is run again afterwards.
        QFile::link(temp_.filePath("elsewhere"), temp_.filePath("Korvane"));
        // Someone else's files where the link leads: the old-file removal must not reach them.
        plant(temp_.filePath("elsewhere/kwtxnr.exe"));
        plant(temp_.filePath("elsewhere/kwtxnr.txt"));
        initUpdatePaths();
        {
            QDownloadApp download(nullptr);
            EXPECT_FALSE(g_installerPath.startsWith(temp_.filePath("Korvane") + "/")) << g_installerPath.toStdString();
            // Closing without exec is enough, since clearing old files happens in the constructor.
            download.reject();
        }
        EXPECT_TRUE(QFile::exists(temp_.filePath("elsewhere/kwtxnr.exe")));
        EXPECT_TRUE(QFile::exists(temp_.filePath("elsewhere/kwtxnr.txt")));
        // QFile::remove on the link removes only the link itself.
        QFile::remove(temp_.filePath("Korvane"));
    }
}

TEST_F(UpdateRoad, ProgressWithoutALengthMakesTheBarBusy)
{
    serveInstaller(installerScript(), std::nullopt);
    QDownloadApp download(nullptr);
    download.TransferRateLabel->setText("earlier");
    // The slot is called by name, as the network reply would call it. A total of -1 means no
    // length is known.
    ASSERT_TRUE(QMetaObject::invokeMethod(&download, "updateDataReadProgress", Q_ARG(qint64, 999999),
                                          Q_ARG(qint64, -1)));
    EXPECT_EQ(download.ExeDownLoadProgressBar->maximum(), 0);
    // 999999 bytes is 999999 / 1048576 = 0.95 MB, and with no total the second figure shows 0.00.
    EXPECT_EQ(download.TimeElapsedLabel->text(), "Time Elapsed: 0 sec (0.95 MB of  0.00 MB copied) ");
    // A report without a total leaves the transfer rate label as it was.
    EXPECT_EQ(download.TransferRateLabel->text(), "earlier");
}

// A server that sends part of the body and then closes, or goes silent, ends the download as failed:
// no dialog that looks busy for ever. Until then the bar shows what has arrived.
TEST_F(UpdateRoad, ADownloadThatStopsShortFails)
{
    // 100 KiB, that is 102400 bytes, of body actually sent.
    constexpr qint64 kSent = 100 * 1024;
    // Given to the dialog as its second argument. The silent cases must end with "the server
    // stopped sending".
    constexpr std::chrono::milliseconds kStall{1500};
    const struct {
        const char *name;
        qint64 declared;  // -1: no Content-Length
        bool stall;
        int barMaximum;   // while the body is on its way; 0: a busy bar
        QString failure;
    } cases[] = {
        {"closed early", 2 * kSent, false, -1, "Failed: the download was cut short"},
        {"silent after part of the body", 2 * kSent, true, 2 * kSent, "Failed: the server stopped sending"},
        {"silent without a length", -1, true, 0, "Failed: the server stopped sending"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CannedResponse response{200, "OK", QByteArray(kSent, '#'), c.declared};
        response.withoutLength = c.declared < 0;
        response.stall = c.stall;
        server_.serve("/upgrade/kwtxnr/kwtxnr.exe", response);

        QDownloadApp download(nullptr, kStall);
        download.show();
        // A barMaximum of -1 skips the mid-download checks, because a body that is closed early
        // may end before they could run.
        if (c.barMaximum >= 0) {
            // QTRY_COMPARE polls until the text matches. 102400 bytes is 0.10 MB, and a declared
            // 204800 bytes is 0.20 MB.
            QTRY_COMPARE(download.TimeElapsedLabel->text().section('(', 1), "0.10 MB of  "
                         + QString(c.declared < 0 ? "0.00" : "0.20") + " MB copied) ");
            EXPECT_EQ(download.ExeDownLoadProgressBar->maximum(), c.barMaximum);
            if (c.barMaximum > 0) {
                EXPECT_EQ(download.ExeDownLoadProgressBar->value(), kSent);
            }
            EXPECT_EQ(download.OkButton->text(), "Cancel");
            EXPECT_TRUE(download.OkButton->isVisible());
        }
        // The bar hides once the download has ended, so up to 10 seconds are allowed for the
        // failure to be noticed.
        QTRY_VERIFY_WITH_TIMEOUT(download.ExeDownLoadProgressBar->isHidden(), 10000);
        EXPECT_EQ(plain(download.DownLoadProgressLabel->text()), c.failure);
        EXPECT_EQ(download.TimeElapsedLabel->text(), " ");
        EXPECT_FALSE(QFile::exists(g_installerPath)) << "the partial file goes";
        EXPECT_EQ(download.OkButton->text(), "Close");
        // After a failure the button reads Close, and pressing it rejects the dialog.
        QTest::mouseClick(download.OkButton, Qt::LeftButton);
        EXPECT_FALSE(download.isVisible());
        EXPECT_EQ(download.result(), QDialog::Rejected);
    }
    {
        SCOPED_TRACE("cancelled while it runs");
        CannedResponse silent{200, "OK", QByteArray(kSent, '#'), 2 * kSent};
        silent.stall = true;
        server_.serve("/upgrade/kwtxnr/kwtxnr.exe", silent);
        QDownloadApp download(nullptr);
        download.show();
        QTRY_COMPARE(download.ExeDownLoadProgressBar->value(), kSent);
        // While the download runs the same button reads Cancel, and clicking it closes the dialog.
        QTest::mouseClick(download.OkButton, Qt::LeftButton);
        EXPECT_FALSE(download.isVisible());
    }
}

TEST_F(UpdateRoad, ServerVersionTextIsShownAsPlainText)
{
    serveVersionFile("1.9<hr>\n");
    User user;
    QCheckUpdate check(nullptr);
    check.exec();
    ASSERT_TRUE(user.offer.has_value());
    // The markup in the version string must appear literally in the plain text, not be interpreted
    // as HTML.
    EXPECT_TRUE(user.offer->text.startsWith("A new update 1.9<hr> is available.")) << user.offer->text.toStdString();
}

TEST_F(UpdateRoad, AnInstallerPastTheLimitFailsWithAMessageAndLeavesNothing)
{
    // The limit is 1 MB, and the installer is more than 2 MiB (2 << 20 = 2097152 bytes). A valid
    // signature is served, so only the size can refuse it.
    useSettings({{"UpdateMaxInstallerMB", "1"}});
    const QByteArray installer = installerScript() + QByteArray(2 << 20, '#');
    for (const auto &[name, response] : oversized(installer)) {
        SCOPED_TRACE(name);
        server_.serve("/upgrade/kwtxnr/kwtxnr.exe", response);
        server_.serve("/upgrade/kwtxnr/kwtxnr.exe.sig", {200, "OK", key_.sign(installer)});
        const DownloadSeen seen = downloadOutcome();
        EXPECT_EQ(seen.progressLabel, "Failed: installer over 1 MB");
        EXPECT_EQ(seen.timeLabel, " ") << "no counts of the aborted run";
        EXPECT_FALSE(QFile::exists(g_installerPath));
    }
}

TEST_F(UpdateRoad, DownloadedFilesAreTheOwnersAlone)
{
    serveVersionFile("1.5.0.0\n");
    User user;
    QCheckUpdate check(nullptr);
    check.exec();
    ASSERT_TRUE(QFile::exists(g_versionFilePath));
    // The User flags are masked out, so only the owner, group and other bits are compared. The
    // file must be readable and writable by its owner alone.
    EXPECT_EQ(QFile::permissions(g_versionFilePath) & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    // The folder holding the file must likewise be open to its owner alone, with execute
    // permission added so it can be entered.
    EXPECT_EQ(QFileInfo(QFileInfo(g_versionFilePath).path()).permissions()
                  & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The three dialogs as PNG files for review by eye.
TEST_F(UpdateRoad, Screenshots)
{
    QDir().mkpath(SCREENSHOT_DIR);
    const QString dir = QStringLiteral(SCREENSHOT_DIR) + "/";
    {
        // Grabbed before exec, showing the dialog as it first appears.
        QCheckUpdate check(nullptr);
        EXPECT_TRUE(check.grab().save(dir + "update-check.png"));
    }
    {
        // The flags and version are set directly, with no check run, so the offer shows both
        // messages.
        g_minorUpdateAvailable = true;
        g_majorUpdateAvailable = true;
        g_newVersion = "1.6.0.0";
        QShowUpdate offer(nullptr);
        EXPECT_TRUE(offer.grab().save(dir + "update-offer.png"));
    }
    {
        g_majorUpdateAvailable = false;
        g_newVersion = "1.9<hr>";
        QShowUpdate offer(nullptr);
        EXPECT_TRUE(offer.grab().save(dir + "update-offer-markup.png"));
    }
    // The download dialog in each of its end states.
    const auto endState = [&](const char *file, const CannedResponse &response) {
        server_.serve("/upgrade/kwtxnr/kwtxnr.exe", response);
        // A 300 ms stall limit keeps the stalled capture short. Each capture waits until the bar
        // hides, that is, until the end state.
        QDownloadApp download(nullptr, std::chrono::milliseconds(300));
        QTRY_VERIFY_WITH_TIMEOUT(download.ExeDownLoadProgressBar->isHidden(), 10000);
        EXPECT_TRUE(download.grab().save(dir + file));
    };
    {
        useSettings({{"UpdateMaxInstallerMB", "1"}});
        endState("update-download-too-large.png", {200, "OK", QByteArray(2 << 20, '#')});
        // Restores the defaults, so the following captures run without the 1 MB limit.
        useSettings({});
    }
    // The server declares 200 KiB, sends 100 KiB and closes the connection.
    endState("update-download-cut-short.png", {200, "OK", QByteArray(100 * 1024, '#'), 200 * 1024});
    {
        CannedResponse silent{200, "OK", QByteArray(100 * 1024, '#'), 200 * 1024};
        silent.stall = true;
        endState("update-download-stalled.png", silent);
    }
    // Under way and complete, as the progress reports leave it (the event loop does not run, so the
    // request itself goes nowhere).
    const struct {
        const char *file;
        qint64 received;
    } progress[] = {{"update-download.png", 3145728}, {"update-download-complete.png", 10485760}};
    for (const auto &p : progress) {
        QDownloadApp download(nullptr);
        // The header slot runs first, then a progress report of 3 MB of 10 MB for the "under way"
        // capture and 10 MB of 10 MB for the "complete" one.
        QMetaObject::invokeMethod(&download, "readResponseHeader", Q_ARG(int, 200), Q_ARG(QString, "OK"));
        QMetaObject::invokeMethod(&download, "updateDataReadProgress", Q_ARG(qint64, p.received),
                                  Q_ARG(qint64, 10485760));
        // Set by hand, since no transfer ever runs to measure a rate.
        download.TransferRateLabel->setText("Transfer Rate: 768 KB/sec ");
        EXPECT_TRUE(download.grab().save(dir + p.file));
    }
}

}  // namespace
