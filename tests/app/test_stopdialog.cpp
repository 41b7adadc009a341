// The message dialog: its two modes, its results and the completion message's folder link.
#include "app/stopdialog.h"

#include "app/uistate.h"
#include "repair/runstate.h"
#include "shelltest.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// findChild searches the dialog's whole tree by objectName, so these tests depend on the form's
// object names ("yesBtn", "NoBtn", "OkBtn", "label", "label_2", "label_3").
QWidget *child(QDialog &dialog, const char *name) { return dialog.findChild<QWidget *>(QString::fromLatin1(name)); }

// Runs the dialog; once it is up, `act` works on it. Returns exec()'s result.
int runDialog(StopDialog &dialog, const std::function<void()> &act)
{
    // A zero-delay timer fires only after exec() below has started its own modal event loop, so
    // act runs while the dialog is modal, and exec() returns only once act, or something it
    // triggers, closes the dialog.
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(dialog.isVisible());
        // Activating the dialog gives it keyboard focus, so key clicks reach it and focusWidget
        // reports the button that has it.
        QApplication::setActiveWindow(&dialog);
        act();
    });
    return dialog.exec();
}

}  // namespace

// Each mode is shown without exec(), so its visibility, size, title and flags can be read
// directly.
TEST(StopDialogTest, ModesShowTheirButtons)
{
    for (const bool yesNo : {true, false}) {
        StopDialog dialog(nullptr, yesNo, "\nText");
        dialog.show();
        EXPECT_EQ(child(dialog, "yesBtn")->isVisible(), yesNo);
        EXPECT_EQ(child(dialog, "NoBtn")->isVisible(), yesNo);
        EXPECT_EQ(child(dialog, "OkBtn")->isVisible(), !yesNo);
        // label_2 is the folder link; any message other than the exact completion text keeps it
        // hidden.
        EXPECT_FALSE(child(dialog, "label_2")->isVisible());
        EXPECT_EQ(dialog.size(), QSize(455, 121));
        EXPECT_EQ(dialog.windowTitle(), "Korvane Ulvarin Repair for PDF");
        // Masking out the three hints and comparing with empty flags checks that none of them is
        // set, whatever other flags the dialog carries.
        EXPECT_EQ(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                          | Qt::WindowContextHelpButtonHint),
                  Qt::WindowFlags());
        EXPECT_EQ(static_cast<QLabel *>(child(dialog, "label"))->text(), "\nText");
    }
}

TEST(StopDialogTest, ResultsAreOneForYesOrOkAndZeroOtherwise)
{
    struct Case {
        bool yesNo;
        const char *button;  // null: Escape
        int result;
    } cases[] = {{true, "yesBtn", 1}, {true, "NoBtn", 0}, {false, "OkBtn", 1}, {false, nullptr, 0}, {true, nullptr, 0}};
    for (const Case &c : cases) {
        StopDialog dialog(nullptr, c.yesNo, "\nQuestion?");
        const int result = runDialog(dialog, [&] {
            if (c.button)
                static_cast<QPushButton *>(child(dialog, c.button))->click();
            else
                QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        EXPECT_EQ(result, c.result) << (c.button ? c.button : "Escape");
    }
}

TEST(StopDialogTest, EnterRightAwayAnswersNo)
{
    StopDialog dialog(nullptr, true, "\nDo you want to close the application?");
    QWidget *focused = nullptr;
    const int result = runDialog(dialog, [&] {
        // The focused widget is captured before the key press, because once exec() returns, focus
        // has moved away.
        focused = QApplication::focusWidget();
        QTest::keyClick(focused, Qt::Key_Return);
    });
    EXPECT_EQ(focused, child(dialog, "NoBtn"));
    EXPECT_EQ(result, 0);
}

// Once registered for the "file" scheme, QDesktopServices::openUrl calls open here, so the test
// records the URL instead of starting a file manager.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

TEST(StopDialogTest, CompletionMessageLinksToTheDestinationFolder)
{
    g_outputFolder = "/home/user/My Repaired Files/";
    // A text that only begins with the completion message shows no link, so the link depends on an
    // exact match.
    StopDialog other(nullptr, false, "\nProcess completed successfully, 2 files");
    other.show();
    EXPECT_FALSE(child(other, "label_2")->isVisible());

    StopDialog dialog(nullptr, false, "\nProcess completed successfully");
    UrlSink sink;
    QDesktopServices::setUrlHandler("file", &sink, "open");
    bool stillOpen = false;
    QWidget *focused = nullptr;
    runDialog(dialog, [&] {
        auto *link = static_cast<QLabel *>(child(dialog, "label_2"));
        EXPECT_TRUE(link->isVisible());
        EXPECT_EQ(static_cast<QLabel *>(child(dialog, "label_3"))->text(), "to open containing folder");
        // Emitting linkActivated stands in for a mouse click on the link, so no coordinates are
        // needed.
        emit link->linkActivated(link->text());
        stillOpen = dialog.isVisible();
        focused = dialog.focusWidget();
        dialog.accept();
    });
    // The handler is removed so later tests open file URLs normally again.
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(focused, child(dialog, "OkBtn"));
    EXPECT_EQ(g_containingFolder, g_outputFolder);
    ASSERT_EQ(sink.urls.size(), 1);
    // The path reaches the handler with its spaces and its trailing slash intact.
    EXPECT_EQ(sink.urls.first().toLocalFile(), "/home/user/My Repaired Files/");
}

#include "test_stopdialog.moc"
