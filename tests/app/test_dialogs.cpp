// The open-password dialog and the about box.
#include "app/abtdlg.h"
#include "app/passworddlg.h"

#include "app/stopdialog.h"
#include "app/uistate.h"
#include "platform/settings.h"
#include "shelltest.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <deque>

namespace {

// A click that may open a nested modal dialog must not run inside the poll's own timer event: a
// timer is not delivered again while its handler runs.
void clickLater(QPushButton *button) { QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection); }

// Plays `script` against the modal dialogs that `action` opens, one step per poll, and returns the
// texts of the message dialogs met on the way. Steps: "type:<text>", "ok", "cancel", "escape" on the
// password dialog; "yes", "no" on a message dialog; "open:<text>" checks that the password dialog is
// still up holding <text>.
QStringList play(QStringList script, const std::function<void()> &action)
{
    QStringList questions;
    QTimer poll;
    // The timer runs inside the nested event loop that a modal dialog starts, so polls go on while
    // `action` blocks; 5 ms keeps each step close behind the dialog it answers.
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Only the topmost modal window is looked at, so a message dialog opened over the password
        // dialog takes the steps until it closes.
        QWidget *modal = QApplication::activeModalWidget();
        // A modal that is not yet visible is left for a later poll; once the script is used up,
        // later dialogs are left alone and the final check reports any steps not consumed.
        if (!modal || !modal->isVisible() || script.isEmpty())
            return;
        const QString step = script.first();
        if (auto *question = qobject_cast<StopDialog *>(modal)) {
            // A step that does not fit the dialog on top stays at the head of the script and is
            // tried again on the next poll, so steps must be listed in the order the dialogs
            // appear.
            if (step != "yes" && step != "no")
                return;
            // The label is read before the click, because the queued click closes the dialog soon
            // after.
            questions << question->findChild<QLabel *>("label")->text();
            // Queued because "yes" returns to the password dialog, which is modal again, and "no"
            // ends the run; neither may happen inside this timer handler.
            clickLater(question->findChild<QPushButton *>(step == "yes" ? "yesBtn" : "NoBtn"));
        } else if (auto *dialog = qobject_cast<PassowrdDlg *>(modal)) {
            auto *edit = dialog->findChild<QLineEdit *>("lineEdit");
            // `mid(5)` drops the five-character prefix, e.g. "type:s3cret" types "s3cret";
            // `keyClicks` opens no dialog, so it can run directly.
            if (step.startsWith("type:"))
                QTest::keyClicks(edit, step.mid(5));
            else if (step.startsWith("open:"))
                EXPECT_EQ(edit->text(), step.mid(5));
            else if (step == "escape")
                QTest::keyClick(edit, Qt::Key_Escape);
            else if (step == "ok" || step == "cancel")
                clickLater(dialog->findChild<QPushButton *>(step == "ok" ? "okButton" : "cancelBtn"));
            else
                return;
        } else {
            // Any other modal window is left alone and the step waits.
            return;
        }
        // A step is removed only after it acted, so each poll consumes at most one step.
        script.removeFirst();
    });
    poll.start();
    // Returns once the last modal dialog has closed; the timer stops when `poll` leaves scope.
    action();
    EXPECT_TRUE(script.isEmpty()) << "steps left: " << script.join(' ').toStdString();
    return questions;
}

// Collects the addresses handed to the desktop's default handler.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // Routes both schemes to `open` for the catcher's lifetime, so a link or button under test
    // reaches `opened` instead of the desktop.
    UrlCatcher()
    {
        for (const char *scheme : {"file", "https"})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // Removing the handlers lets the next catcher, or the desktop default, take over again.
    ~UrlCatcher() override
    {
        for (const char *scheme : {"file", "https"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;

public slots:
    // Registered by the slot name "open" in the constructor, so it must stay a slot taking a
    // `QUrl`.
    void open(const QUrl &url) { opened << url; }
};

// Replaces the product's settings file in the folder that XDG_CONFIG_DIRS names with a `[General]`
// group holding `lines`, each ending in a newline.
void writeProductSettings(const QByteArray &lines)
{
    const QString folder = qEnvironmentVariable("XDG_CONFIG_DIRS") + "/" + platform::kOrganisation;
    QDir().mkpath(folder);
    QFile ini(folder + "/" + platform::kProduct + ".conf");
    // An ASSERT inside a void helper only returns from the helper; the calling test goes on.
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[General]\n" + lines);
}

}  // namespace

TEST_F(ShellTest, PasswordDialogStoresThePasswordOnlyOnOk)
{
    const QString before = "earlier";
    struct Case {
        QStringList script;
        const char *password;  // g_openPassword afterwards
        bool cancelled;
        // How many times "Enter password to continue." is asked. In the fourth case, "cancel"
        // after typing asks it, and "no" keeps "earlier"; in the fifth, "yes" returns to the
        // dialog still holding "abc", so "d" makes "abcd".
        int questions;
    } cases[] = {
        {{"type:s3cret", "ok"}, "s3cret", false, 0},
        {{"ok"}, "", false, 0},
        {{"cancel"}, "earlier", true, 0},
        {{"type:abc", "cancel", "no"}, "earlier", true, 1},
        {{"type:abc", "cancel", "yes", "open:abc", "type:d", "ok"}, "abcd", false, 1},
        {{"type:abc", "escape"}, "earlier", true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script.join(' ').toStdString());
        g_openPassword = before;
        // Set to the opposite of the expected value, so the run must write the flag for the check
        // to pass.
        g_passwordCancelled = !c.cancelled;
        const QStringList questions = play(c.script, [&] { invoke("ShowPasswordDialog"); });
        EXPECT_EQ(g_openPassword, c.password);
        EXPECT_EQ(g_passwordCancelled, c.cancelled);
        // `QStringList(n, text)` repeats the question n times and is empty for zero.
        EXPECT_EQ(questions, QStringList(c.questions, "\nEnter password to continue."));
        // The dialog must be deleted after each run and not kept as a child of the window.
        EXPECT_EQ(window->findChildren<PassowrdDlg *>().size(), 0) << "the dialog lives for one run";
    }
}

TEST(PasswordDialogTest, FormMasksTheTyping)
{
    PassowrdDlg dialog(nullptr);
    auto *edit = dialog.findChild<QLineEdit *>("lineEdit");
    EXPECT_EQ(dialog.objectName(), "PassowrdDlg");
    EXPECT_EQ(dialog.windowTitle(), "Provide Open Password");
    EXPECT_EQ(dialog.size(), QSize(400, 198));
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->contextMenuPolicy(), Qt::NoContextMenu);
    QTest::keyClicks(edit, "s3cret");
    // In Password mode `displayText` shows mask characters while `text()` keeps the typed ones.
    EXPECT_NE(edit->displayText(), "s3cret");
}

// The first pair wins when its name has at least 7 characters: "Debian" has 6, so the kernel pair
// is taken; "Ubuntu " with its trailing space has exactly 7 and is kept even with an empty
// version.
TEST(AboutBoxTest, SystemInfoComesFromTheFirstSourceOnlyWhenItNamesAProduct)
{
    const SystemInfo kernel{"linux", "6.1.0"};
    const struct {
        SystemInfo first;
        SystemInfo expected;
    } cases[] = {
        {{"Windows 7 Professional", "6.1"}, {"Windows 7 Professional", "6.1"}},
        {{"Debian", "12"}, kernel},  // shorter than 7 characters
        {{"Ubuntu ", ""}, {"Ubuntu ", ""}},  // exactly 7
        {{}, kernel},
    };
    for (const auto &c : cases) {
        const SystemInfo chosen = chooseSystemInfo(c.first, kernel);
        EXPECT_EQ(chosen.name, c.expected.name);
        EXPECT_EQ(chosen.version, c.expected.version);
    }
    // The second pair replaces the first even when it is empty.
    const SystemInfo empty = chooseSystemInfo({"Win", "4.0"}, {});
    EXPECT_TRUE(empty.name.isEmpty() && empty.version.isEmpty());
}

TEST(AboutBoxTest, ShowsTheSystemTheProductAndTheSupportLink)
{
    Abtdlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const auto label = [&](const char *name) { return dialog.findChild<QLabel *>(name); };

    // Repeats the rule of `chooseSystemInfo` on the live `QSysInfo` values, so the test holds on
    // any machine.
    const bool distribution = QSysInfo::productType() != "unknown" && QSysInfo::prettyProductName().size() >= 7;
    EXPECT_EQ(label("OSLabel")->text(), distribution ? QSysInfo::prettyProductName() : QSysInfo::kernelType());
    const QString version = distribution ? QSysInfo::productVersion() : QSysInfo::kernelVersion();
    // A version reported as "unknown" is shown as an empty label.
    EXPECT_EQ(label("VersionLabel")->text(), version == "unknown" ? QString() : version);

    EXPECT_EQ(dialog.size(), QSize(527, 328));
    EXPECT_EQ(dialog.windowTitle(), "Korvane Ulvarin Repair for PDF");
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_TRUE(label("label_17")->text().contains(" 2.0.0.0"));
    EXPECT_FALSE(label("ChatLabel")->isVisible());

    QLabel *support = label("TicketLabel");
    EXPECT_TRUE(support->isVisible());
    EXPECT_TRUE(support->openExternalLinks());
    EXPECT_TRUE(support->text().contains(">Support<"));
    UrlCatcher catcher;
    // `openExternalLinks` sends the clicked link to `QDesktopServices::openUrl`, which hands it to
    // the catcher's handler.
    QTest::mouseClick(support, Qt::LeftButton, {}, support->rect().center());
    EXPECT_EQ(catcher.opened, QList<QUrl>({QUrl(kSupportUrl)}));
    EXPECT_TRUE(QUrl(kSupportUrl).host().endsWith("example.com"));
}

// The product name and the system's name are longer than some of the labels laid out for them; none
// may be cut off, and none may reach past the frame or the dialog.
TEST(AboutBoxTest, NamesFitTheirLabels)
{
    Abtdlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (const char *name : {"label_18", "label_21", "OSLabel"}) {
        SCOPED_TRACE(name);
        const QLabel *label = dialog.findChild<QLabel *>(name);
        // A size hint wider than the label would mean the text is cut off.
        EXPECT_LE(label->sizeHint().width(), label->width());
        EXPECT_LE(label->geometry().right(), label->parentWidget()->width());
        // Maps the label's right edge into dialog coordinates, so the labels nested in frames are
        // checked against the dialog as well.
        EXPECT_LE(label->mapTo(&dialog, QPoint(label->width(), 0)).x(), dialog.width());
    }
    EXPECT_TRUE(dialog.findChild<QLabel *>("label_21")->text().contains("Korvane Ulvarin Repair for PDF"));
}

TEST(AboutBoxTest, LicenceButtonOpensTheAgreementOfTheInstallationFolder)
{
    const struct {
        QByteArray settings;
        QList<QUrl> opened;
    } cases[] = {
        {"Path=/opt/ulvarin\n", {QUrl("file:///opt/ulvarin/Eula.pdf")}},
        {"Path=/opt/korvane ulvarin/\n", {QUrl::fromLocalFile("/opt/korvane ulvarin/Eula.pdf")}},
        {"Version=2.0.0.0\n", {}},  // no installation folder: nothing to open
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings.toStdString());
        // Written before each dialog is made, so every case reads only its own settings.
        writeProductSettings(c.settings);
        Abtdlg dialog;
        UrlCatcher catcher;
        dialog.findChild<QPushButton *>("LicenseButton")->click();
        // With no Path in the settings, the list must stay empty.
        EXPECT_EQ(catcher.opened, c.opened);
    }
}

TEST(AboutBoxTest, LinkGivenToTheBrowserSlotRunsNothing)
{
    const QString marker = QDir::tempPath() + "/about-marker";
    Abtdlg dialog;
    ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "BrowserForAbout",
                                          Q_ARG(QString, "https://example.com/'; touch '" + marker)));
    // Gives any started process time to run before the marker is looked for.
    QTest::qWait(50);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(ShellTest, AboutBoxClosesAcceptedWithOk)
{
    int result = -1;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *about = qobject_cast<Abtdlg *>(QApplication::activeModalWidget());
        // `result != -1` limits the poll to a single click.
        if (!about || !about->isVisible() || result != -1)
            return;
        about->findChild<QPushButton *>("OKButton")->click();
        // Read straight after the click, so OK must already have closed the dialog as accepted.
        result = about->result();
    });
    poll.start();
    // Blocks in the about box's modal loop, inside which the poll runs.
    invoke("OnClickAbout");
    EXPECT_EQ(result, QDialog::Accepted);
}

#include "test_dialogs.moc"
