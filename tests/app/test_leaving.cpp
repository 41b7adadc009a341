// Leaving the preview screen, closing the program, emptying the work folder and ending a viewer that
// holds repaired files open.
#include "shelltest.h"

#include "app/acrobat.h"
#include "app/uistate.h"
#include "repair/runstate.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>

namespace {

// Compared with QStringList equality against visibleWidgets(), so the names must match in the
// order that helper reports them; this is the file list screen with a non-empty list, which a Yes
// to Back from the preview must restore.
const QStringList kFileListScreen = {"MenuButton", "RepairBtn", "SelectAllChkbox_2", "clearBtn", "closeBtn",
                                     "interfaceImg", "minimizeBtn", "selectBtn", "treeWidget"};
// Both questions are compared as whole strings, leading and embedded newlines included, so any
// change to a dialog's wording or line breaks must be made here too.
const QString kCloseQuestion = "\nDo you want to close the application?";
const QString kBackQuestion = "\n\nYou will have to rescan the file to preview it again.\n"
                              "Do you want to close preview window?";

// A process whose kernel name is `name`: a copy of sleep under that name.
class FakeProcess {
public:
    // The copy gets owner read and execute only and is started with argument 60, so it lives a
    // minute unless something kills it; waitForStarted makes pid() valid before the test calls
    // code that looks for processes by name.
    FakeProcess(const QString &folder, const QString &name)
    {
        const QString program = folder + "/" + name;
        // QFile::copy does not overwrite an existing file, so each name can be used only once per
        // folder within a test.
        QFile::copy("/bin/sleep", program);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        m_process.start(program, {"60"});
        m_process.waitForStarted();
    }
    // Killing and reaping here means no copy of sleep outlives its test, even when the code under
    // test left it running.
    ~FakeProcess()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Returns at once when QProcess already knows the child has stopped; otherwise it gives the
    // code under test up to 3 seconds, since QProcess only notices a terminated child when it
    // collects the exit.
    bool ended() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(3000); }
    // A short 200 ms wait, so a test that expects the process to survive does not stall; false
    // means it ended within that time.
    bool running() { return !m_process.waitForFinished(200); }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

}  // namespace

// Adds to ShellTest's window and helpers a preview-screen setup and a listing of the work folder,
// used to check what each way of leaving removes.
class LeavingTest : public ShellTest {
protected:
    // The preview screen after a pass over the files of the file list.
    void enterPreviewScreen()
    {
        // Sets up what a repair pass leaves: two dropped files listed as input, two output names,
        // two "Repaired" rows, the preview widgets shown instead of the file list ones, the
        // progress bar at 500 of 1000, both mode flags set, and four work folder entries of
        // different kinds.
        const QString folder = filesFolder();
        for (const char *name : {"a.pdf", "b.pdf"})
            writeFile(folder + "/" + name, 10);
        drop({folder + "/a.pdf", folder + "/b.pdf"});
        g_inputPaths = g_fileList;
        g_outputPaths = QStringList({"Repaired_a.pdf", "Repaired_b.pdf"});
        auto *repairList = widget<QTreeWidget>("treeWidget_2");
        new QTreeWidgetItem(repairList, {"a.pdf", "Repaired"});
        new QTreeWidgetItem(repairList, {"b.pdf", "Repaired"});
        for (const char *name : {"DragDropLbl", "Addfilebtn", "TextLbl", "treeWidget", "SelectAllChkbox_2",
                                 "selectBtn", "clearBtn", "RepairBtn", "MenuButton"})
            widget(name)->hide();
        for (const char *name : {"treeWidget_2", "SelectAllChkbox", "PrevTxtLbl", "PrvimageLbl", "SaveBtn",
                                 "BackBtn", "FilecountLbl"})
            widget(name)->show();
        widget<QProgressBar>("progressBar")->setRange(0, 1000);
        widget<QProgressBar>("progressBar")->setValue(500);
        g_previewMode = g_repairStarted = true;
        // A regular file, a hidden file, a subfolder with a file in it and a dangling link; the
        // tests below expect cleaning to remove the first, second and fourth and to keep the
        // subfolder with its content.
        writeFile(workFolder() + "/Repaired_a.pdf", 10);
        writeFile(workFolder() + "/.hidden", 10);
        QDir().mkpath(workFolder() + "/sub");
        writeFile(workFolder() + "/sub/inner.pdf", 10);
        // The target gone is never created, so this is a broken link; QDir lists it only because
        // workFolderEntries asks for System entries.
        QFile::link(filesFolder() + "/gone", workFolder() + "/dangling");
    }

    QStringList workFolderEntries() const
    {
        // Hidden and System are needed so that .hidden and the broken link are counted; after
        // enterPreviewScreen this gives 4 entries: Repaired_a.pdf, .hidden, sub and dangling.
        return QDir(workFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

// Clicking Back resets the progress bar and ends the viewer whatever the answer, so both hold
// after a No, while the screen, the preview mode and the work folder stay as they were.
TEST_F(LeavingTest, BackAnsweredNoKeepsThePreviewButHasEndedTheViewer)
{
    enterPreviewScreen();
    FakeProcess acrobat(filesFolder(), "Acrobat.exe");
    const QStringList before = visibleWidgets();

    EXPECT_EQ(answerDialogs({"NoBtn"}, [&] { button("BackBtn")->click(); }), QStringList({kBackQuestion}));
    EXPECT_EQ(widget<QProgressBar>("progressBar")->value(), 0);
    EXPECT_TRUE(acrobat.ended());
    EXPECT_EQ(visibleWidgets(), before);
    EXPECT_TRUE(g_previewMode);
    EXPECT_EQ(workFolderEntries().size(), 4);
}

// Yes goes back to the file list with its two rows and g_fileList unchanged, but clears the repair
// list, the input and output paths and both flags, re-enables Clear, resets the preview caption
// and removes every work folder entry except the subfolder.
TEST_F(LeavingTest, BackAnsweredYesReturnsToTheFileListAndEmptiesTheWorkFolderButNotItsFolders)
{
    enterPreviewScreen();
    const QStringList listed = g_fileList;

    EXPECT_EQ(answerDialogs({"yesBtn"}, [&] { button("BackBtn")->click(); }), QStringList({kBackQuestion}));
    EXPECT_EQ(visibleWidgets(), kFileListScreen);
    EXPECT_EQ(widget<QTreeWidget>("treeWidget_2")->topLevelItemCount(), 0);
    EXPECT_EQ(widget<QTreeWidget>("treeWidget")->topLevelItemCount(), 2);
    EXPECT_EQ(g_fileList, listed);
    EXPECT_TRUE(g_outputPaths.isEmpty());
    EXPECT_TRUE(g_inputPaths.isEmpty());
    EXPECT_FALSE(g_previewMode);
    EXPECT_FALSE(g_repairStarted);
    EXPECT_TRUE(button("clearBtn")->isEnabled());
    EXPECT_EQ(widget<QLabel>("PrevTxtLbl")->text(), "Repairing Selected PDF Files");
    EXPECT_EQ(workFolderEntries(), QStringList({"sub"}));
    EXPECT_TRUE(QFile::exists(workFolder() + "/sub/inner.pdf"));
}

// A visible Stop button stands for a running pass; Back then shows only an OK notice and leaves
// the progress value, the output paths and the work folder as they were.
TEST_F(LeavingTest, BackWhileAPassRunsIsRefusedAndChangesNothing)
{
    enterPreviewScreen();
    widget("stopBtn")->show();  // a save pass is running
    const QStringList before = visibleWidgets();

    EXPECT_EQ(answerDialogs({"OkBtn"}, [&] { button("BackBtn")->click(); }),
              QStringList({"\nStop currently running process to go back."}));
    EXPECT_EQ(visibleWidgets(), before);
    EXPECT_EQ(widget<QProgressBar>("progressBar")->value(), 500);
    EXPECT_EQ(g_outputPaths.size(), 2);
    EXPECT_EQ(workFolderEntries().size(), 4);
}

// exitCodeOf gives -1 here when no exit happened and 0 when the program exited; Close cleans the
// work folder and the search state only on Yes, not on refusal or No.
TEST_F(LeavingTest, CloseRefusesWhileAPassRunsAndAsksOtherwise)
{
    enterPreviewScreen();
    widget("stopBtn")->show();
    int code = 0;
    EXPECT_EQ(answerDialogs({"OkBtn"}, [&] { code = exitCodeOf([&] { button("closeBtn")->click(); }); }),
              QStringList({"\nStop currently running process to close application."}));
    EXPECT_EQ(code, -1);

    widget("stopBtn")->hide();
    EXPECT_EQ(answerDialogs({"NoBtn"}, [&] { code = exitCodeOf([&] { button("closeBtn")->click(); }); }),
              QStringList({kCloseQuestion}));
    EXPECT_EQ(code, -1);
    EXPECT_EQ(workFolderEntries().size(), 4);

    // Set so the test can see that Close resets it.
    g_searchResultsListed = true;
    EXPECT_EQ(answerDialogs({"yesBtn"}, [&] { code = exitCodeOf([&] { button("closeBtn")->click(); }); }),
              QStringList({kCloseQuestion}));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(workFolderEntries(), QStringList({"sub"}));
    EXPECT_FALSE(g_searchResultsListed);
    EXPECT_TRUE(g_fileList.isEmpty());
}

// Closing the window itself asks the same question but takes another path: during a pass a Yes
// only sets g_abortRequested and keeps the window, and once no pass runs a Yes exits with 0 and
// hides the window.
TEST_F(LeavingTest, SystemCloseAsksAndWaitsForARunningPass)
{
    int code = 0;
    EXPECT_EQ(answerDialogs({"NoBtn"}, [&] { code = exitCodeOf([&] { window->close(); }); }),
              QStringList({kCloseQuestion}));
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(window->isVisible());

    // During a pass: the pass is asked to stop and the window stays until it has ended.
    widget("stopBtn")->show();
    EXPECT_EQ(answerDialogs({"yesBtn"}, [&] { code = exitCodeOf([&] { window->close(); }); }),
              QStringList({kCloseQuestion}));
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(g_abortRequested);

    widget("stopBtn")->hide();
    writeFile(workFolder() + "/left.pdf", 10);
    EXPECT_EQ(answerDialogs({"yesBtn"}, [&] { code = exitCodeOf([&] { window->close(); }); }),
              QStringList({kCloseQuestion}));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(QFile::exists(workFolder() + "/left.pdf"));  // a system close cleans nothing
}

// A kill, Ctrl+C or a closed terminal: what Close does, without its question.
TEST_F(LeavingTest, ASignalLeavesAsCloseDoesWithoutAQuestion)
{
    // code starts at -1, so the expected 0 shows that closeOnSignal did exit; the empty result
    // shows no dialog appeared, and the work folder, search flag and file list end as after a Yes
    // to Close.
    enterPreviewScreen();
    g_searchResultsListed = true;
    int code = -1;
    EXPECT_EQ(answerDialogs({}, [&] { code = exitCodeOf([&] { window->closeOnSignal(); }); }), QStringList());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(workFolderEntries(), QStringList({"sub"}));
    EXPECT_FALSE(g_searchResultsListed);
    EXPECT_TRUE(g_fileList.isEmpty());
}

// Each mode pair gives its own question and a No keeps the mode; with neither mode set, Home asks
// nothing, clears the file list and the work folder's files, and the menu button stays visible.
TEST_F(LeavingTest, HomeAsksByModeAndLeavesTheMenuItemsShown)
{
    // Three of the four combinations of the two flags; the fourth, both false, is tested after the
    // loop because it asks no question.
    struct Case {
        bool search;
        bool preview;
        QString question;
    } cases[] = {
        {true, true,
         "\nThis will lead to loss of 'Find Files' result and scan result of \nselected file.\n"
         "Are you sure to go to 'Home' screen?"},
        {true, false, "\nThis will lead to loss of 'Find Files' result.\n\nAre you sure to go back?"},
        {false, true, "\nYou will have to rescan the file to preview it again.\n\nDo you want to close preview window?"},
    };
    for (const Case &c : cases) {
        g_searchMode = c.search;
        g_previewMode = c.preview;
        EXPECT_EQ(answerDialogs({"NoBtn"}, [&] { invoke("OnClickedHome"); }), QStringList({c.question}));
        EXPECT_EQ(g_searchMode, c.search);
    }
    g_searchMode = false;
    g_previewMode = false;
    g_searchResultsListed = true;
    // A non-empty list and a file in the work folder, so the test can see that Home without a
    // question clears both.
    g_fileList = QStringList({"/found/a.pdf"});
    writeFile(workFolder() + "/x.pdf", 1);
    EXPECT_TRUE(answerDialogs({}, [&] { invoke("OnClickedHome"); }).isEmpty());
    EXPECT_TRUE(g_fileList.isEmpty());
    EXPECT_FALSE(QFile::exists(workFolder() + "/x.pdf"));
    EXPECT_TRUE(button("MenuButton")->isVisible());
}

// Three copies of sleep differ only in name; the ASSERT stops the test if process ids did not grow
// in start order, since each TerminateAcrobat call is expected to end only the lowest-id match
// among the exact names.
TEST_F(ShellTest, OnlyTheFirstViewerByProcessIdEndsAndOnlyByItsExactName)
{
    FakeProcess otherCase(filesFolder(), "acrobat.exe");
    FakeProcess first(filesFolder(), "Acrobat.exe");
    FakeProcess second(filesFolder(), "AcroRd32.exe");
    ASSERT_LT(first.pid(), second.pid());

    TerminateAcrobat();
    EXPECT_TRUE(first.ended());
    EXPECT_TRUE(second.running());
    TerminateAcrobat();
    EXPECT_TRUE(second.ended());
    // The third call finds no exact name left, so the lower-case copy survives it, and
    // TerminateIfAcrobat given that copy's id returns false too.
    TerminateAcrobat();
    EXPECT_TRUE(otherCase.running());
    EXPECT_FALSE(TerminateIfAcrobat(static_cast<std::uint32_t>(otherCase.pid())));
}
