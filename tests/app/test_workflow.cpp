// The repair pass, the repair screen, the save pass and the preview, with the real engine over small
// damaged files made in each test.
#include "workflowtest.h"

#include "app/recoverythread.h"
#include "app/stopdialog.h"
#include "app/uistate.h"
#include "repair/pdfrepair.h"
#include "repair/runstate.h"
#include "tests/pdfdoc/pdfbuilder.h"
#include "tests/pdfdoc/toolrun.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace workflowtest;

namespace {

// These are the exact label texts of the message dialog, compared whole: three of them begin with
// a newline, while the success text has none.
const QString kAborted = QStringLiteral("\nProcess aborted.");
const QString kAllRepaired = QStringLiteral("Selected files repaired successfully.");
const QString kStopQuestion = QStringLiteral("\nDo you want to stop currently running process?");
const QString kCompleted = QStringLiteral("\nProcess completed successfully");

// The application's event loop, as main runs it; a pass that never lets the program end fails here
// with -2 instead of hanging.
int execBounded()
{
    QTimer bound;
    bound.setSingleShot(true);
    // QCoreApplication::exit makes exec() return -2, a value the tests' expectation of 0 then
    // rejects.
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(-2); });
    bound.start(60000);
    return QCoreApplication::exec();
}

class WorkflowTest : public ShellTest {
protected:
    // Writes the files into the test's folder and drops them on the file list, ticked.
    QStringList addFiles(const QList<std::pair<const char *, QByteArray>> &files)
    {
        QStringList paths;
        for (const auto &[name, bytes] : files) {
            paths << filesFolder() + "/" + name;
            writeBytes(paths.last(), bytes);
        }
        drop(paths);
        return paths;
    }

    // treeWidget_2 is the repair screen's list, and treeWidget is the file list screen's; column 1
    // of each repair row holds its status text.
    QTreeWidget *repairList() const { return widget<QTreeWidget>("treeWidget_2"); }
    QTreeWidgetItem *row(int i) const { return repairList()->topLevelItem(i); }
    QStringList statuses() const
    {
        QStringList texts;
        for (int i = 0; i < repairList()->topLevelItemCount(); ++i)
            texts << row(i)->text(1);
        return texts;
    }
    QList<Qt::CheckState> checks() const
    {
        QList<Qt::CheckState> states;
        for (int i = 0; i < repairList()->topLevelItemCount(); ++i)
            states << row(i)->checkState(0);
        return states;
    }
    QString counterText() const { return widget<QLabel>("FilecountLbl")->text(); }
    // The end of a pass needs both conditions at once: preview mode on and the Stop button hidden
    // again.
    bool passEnded() const { return g_previewMode && widget("stopBtn")->isHidden(); }

    // Presses Repair and waits for the end of the pass; the messages shown are answered with OK.
    QStringList repair()
    {
        // Up to two messages are answered with OK; the texts come back, so a pass that shows no
        // message returns an empty list.
        return answerDialogs({"OkBtn", "OkBtn"}, [&] {
            invoke("OnScan");
            // The 30-second timeout leaves room for the real engine to work.
            QTRY_VERIFY_WITH_TIMEOUT(passEnded(), 30000);
        });
    }
};

TEST_F(WorkflowTest, MixedPassEndsRowByRowWithoutASuccessMessage)
{
    addFiles({{"good.pdf", damagedPdf(2)}, {"locked.pdf", encryptedPdf()}, {"junk.pdf", junkPdf()}});
    EXPECT_EQ(repair(), QStringList());
    EXPECT_EQ(statuses(), QStringList({"Repaired", "Encrypted", "junk file"}));
    // Only the repaired row stays ticked, which puts the Select All box in its partial state.
    EXPECT_EQ(checks(), QList<Qt::CheckState>({Qt::Checked, Qt::Unchecked, Qt::Unchecked}));
    EXPECT_EQ(widget<QCheckBox>("SelectAllChkbox")->checkState(), Qt::PartiallyChecked);
    // The counter keeps the text of the last file after the pass ends.
    EXPECT_EQ(counterText(), "Repairing file 3 of 3");
    // One output name per row; the failed rows hold the temporary folder.
    ASSERT_EQ(g_outputPaths.size(), 3);
    EXPECT_TRUE(g_outputPaths.at(0).startsWith("Repaired_good_"));
    // Failed rows still get an entry, QDir::tempPath, so index i of g_outputPaths matches row i of
    // the list.
    EXPECT_EQ(g_outputPaths.mid(1), QStringList({QDir::tempPath(), QDir::tempPath()}));
    EXPECT_TRUE(QFile::exists(workFolder() + "/" + g_outputPaths.at(0)));
    // Only the repaired row can be clicked for a preview.
    EXPECT_TRUE(row(0)->flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_FALSE(row(1)->flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_FALSE(row(2)->flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(button("SaveBtn")->isVisible() && button("SaveBtn")->isEnabled());
    EXPECT_TRUE(button("BackBtn")->isEnabled());
    EXPECT_FALSE(widget("progressBar")->isVisible());
    EXPECT_FALSE(widget("FilecountLbl")->isVisible());
}

TEST_F(WorkflowTest, OneRepairedFileEndsWithTheSuccessMessage)
{
    addFiles({{"only.pdf", damagedPdf(1)}});
    // OnScan is not waited on here, so the screen is read as the pass starts.
    invoke("OnScan");
    // Before the first report the screen names the first file and the queue.
    EXPECT_EQ(counterText(), "Repairing file 1 of 1");
    EXPECT_EQ(statuses(), QStringList({"Repairing"}));
    EXPECT_TRUE(widget("stopBtn")->isVisible());
    EXPECT_FALSE(button("BackBtn")->isEnabled());
    EXPECT_FALSE(widget("treeWidget")->isVisible());
    EXPECT_EQ(answerDialogs({"OkBtn"}, [&] { QTRY_VERIFY_WITH_TIMEOUT(passEnded(), 30000); }),
              QStringList({kAllRepaired}));
    EXPECT_EQ(statuses(), QStringList({"Repaired"}));
    EXPECT_EQ(counterText(), "Repairing file 1 of 1");
    EXPECT_EQ(widget<QLabel>("PrevTxtLbl")->text(), "Selected PDF Files Repaired Successfully");
}

TEST_F(WorkflowTest, RepairWithNothingTickedStartsNoPass)
{
    addFiles({{"a.pdf", damagedPdf(1)}});
    widget<QTreeWidget>("treeWidget")->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(answerDialogs({"OkBtn"}, [&] { invoke("OnScan"); }),
              QStringList({"\nSelect atleast one file to repair."}));
    // No worker is created, and the tick check comes before the list of files is filled.
    EXPECT_EQ(g_recoveryThread, nullptr);
    EXPECT_TRUE(g_fileList.isEmpty());
    EXPECT_TRUE(widget("treeWidget")->isVisible());
}

// The worker sits inside the engine's read of the second input while the test looks at the screen.
TEST_F(WorkflowTest, CounterAndProgressMoveWhileTheEngineWorks)
{
    const QStringList paths =
        addFiles({{"first.pdf", damagedPdf(1)}, {"long.pdf", QByteArray("x")}, {"third.pdf", damagedPdf(1)}});
    // Until feed() is called, the reader of the second input blocks, holding the worker in the
    // middle of that file; feed() then supplies the damaged bytes.
    HeldInput pipe(paths.at(1), damagedPdf(3));
    auto *bar = widget<QProgressBar>("progressBar");
    QSignalSpy moves(bar, &QProgressBar::valueChanged);
    invoke("OnScan");
    QTRY_VERIFY_WITH_TIMEOUT(pipe.readerWaiting(), 30000);
    EXPECT_EQ(counterText(), "Repairing file 2 of 3");
    EXPECT_EQ(statuses(), QStringList({"Repaired", "Repairing", "Queued"}));
    // The bar keeps sweeping while the worker processes no events of its own.
    const qsizetype before = moves.size();
    // At least five more value changes while the worker is blocked show that the bar is moved from
    // the GUI thread, not by the worker.
    QTRY_VERIFY(moves.size() >= before + 5);
    EXPECT_EQ(answerDialogs({"OkBtn"}, [&] {
                  pipe.feed();
                  QTRY_VERIFY_WITH_TIMEOUT(passEnded(), 30000);
              }),
              QStringList({kAllRepaired}));
    EXPECT_EQ(statuses(), QStringList({"Repaired", "Repaired", "Repaired"}));
    EXPECT_EQ(counterText(), "Repairing file 3 of 3");
}

TEST_F(WorkflowTest, TheBarSweepsFromOneThousandBackToZero)
{
    auto *bar = widget<QProgressBar>("progressBar");
    // With the range 0 to 1000, 1000 calls reach the maximum, the next call wraps to 0 and the one
    // after gives 1.
    bar->setRange(0, 1000);
    for (int i = 0; i < 1000; ++i)
        invoke("showProgressBar");
    EXPECT_EQ(bar->value(), 1000);
    invoke("showProgressBar");
    EXPECT_EQ(bar->value(), 0);
    invoke("showProgressBar");
    EXPECT_EQ(bar->value(), 1);
}

TEST_F(WorkflowTest, StopInTheMiddleOfALongFileAbortsItAndTheRest)
{
    const QStringList paths = addFiles({{"long.pdf", QByteArray("x")}, {"next.pdf", damagedPdf(1)}});
    HeldInput pipe(paths.at(0), damagedPdf(3));
    invoke("OnScan");
    QTRY_VERIFY_WITH_TIMEOUT(pipe.readerWaiting(), 30000);
    EXPECT_EQ(answerDialogs({"yesBtn", "OkBtn"}, [&] {
                  // OnStop asks the stop question, answered Yes; the counter disappears at once,
                  // before the worker has seen the flag.
                  invoke("OnStop");
                  EXPECT_FALSE(widget("FilecountLbl")->isVisible());
                  // Feeding lets the engine's read return; the worker then finds the flag set and
                  // marks both the current row and the queued one Aborted.
                  pipe.feed();
                  QTRY_VERIFY_WITH_TIMEOUT(passEnded(), 30000);
              }),
              QStringList({kStopQuestion, kAborted}));
    EXPECT_EQ(statuses(), QStringList({"Aborted", "Aborted"}));
    EXPECT_EQ(checks(), QList<Qt::CheckState>({Qt::Unchecked, Qt::Unchecked}));
    // An aborted pass records no output names, yet the Save button is still shown.
    EXPECT_TRUE(g_outputPaths.isEmpty());
    EXPECT_TRUE(button("SaveBtn")->isVisible());
}

TEST_F(WorkflowTest, StopAnsweredNoLetsThePassRunOn)
{
    const QStringList paths = addFiles({{"long.pdf", QByteArray("x")}});
    HeldInput pipe(paths.at(0), damagedPdf(1));
    invoke("OnScan");
    QTRY_VERIFY_WITH_TIMEOUT(pipe.readerWaiting(), 30000);
    // No leaves the abort flag clear, so the held file completes and the normal success message
    // follows.
    EXPECT_EQ(answerDialogs({"NoBtn", "OkBtn"}, [&] {
                  invoke("OnStop");
                  pipe.feed();
                  QTRY_VERIFY_WITH_TIMEOUT(passEnded(), 30000);
              }),
              QStringList({kStopQuestion, kAllRepaired}));
    EXPECT_EQ(statuses(), QStringList({"Repaired"}));
}

// The pass goes on while the stop question is open; a Yes given once it has ended must not leave the
// flag set for whatever runs next.
TEST_F(WorkflowTest, StopAnsweredAfterThePassEndedStopsNothing)
{
    const QStringList paths = addFiles({{"long.pdf", QByteArray("x")}});
    HeldInput pipe(paths.at(0), damagedPdf(1));
    invoke("OnScan");
    QTRY_VERIFY_WITH_TIMEOUT(pipe.readerWaiting(), 30000);

    // The question stays open until the pass has ended (its success message answered), then gets Yes.
    QStringList texts;
    // fed ensures the input is fed only once, the first time the question is seen, so the pass
    // ends while the question is still open.
    bool fed = false;
    QTimer poll;
    poll.setInterval(5);
    // invoke("OnStop") blocks in the question's modal loop, and this timer's ticks are handled
    // inside that loop, where the poll answers whichever dialog is on top.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The success message opens above the still-open question, so the topmost modal dialog's
        // label tells the poll which dialog it is facing.
        auto *dialog = qobject_cast<StopDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        const QString text = dialog->findChild<QLabel *>(QStringLiteral("label"))->text();
        if (text == kStopQuestion && !fed) {
            texts << text;
            fed = true;
            pipe.feed();
        } else if (text == kStopQuestion && passEnded()) {
            dialog->findChild<QPushButton *>(QStringLiteral("yesBtn"))->click();
        } else if (text != kStopQuestion) {
            texts << text;
            dialog->findChild<QPushButton *>(QStringLiteral("OkBtn"))->click();
        }
    });
    poll.start();
    invoke("OnStop");
    poll.stop();

    EXPECT_EQ(texts, QStringList({kStopQuestion, kAllRepaired}));
    // The late Yes must leave g_abortRequested clear.
    EXPECT_FALSE(g_abortRequested);
    EXPECT_EQ(statuses(), QStringList({"Repaired"}));
}

// A stop that lands before the worker's first look at the flag: no engine call, every row reported.
TEST_F(WorkflowTest, StopBeforeTheFirstFileCallsNoEngine)
{
    const QStringList paths = addFiles({{"a.pdf", damagedPdf(1)}, {"b.pdf", damagedPdf(1)}});
    QTreeWidget *list = repairList();
    // The rows are built the way OnScan would leave them, queued, ticked and not clickable,
    // because the worker is started by hand here.
    for (const QString &path : paths) {
        auto *item = new QTreeWidgetItem(list, {path, "Queued"});
        item->setCheckState(0, Qt::Checked);
        item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }
    g_inputPaths = paths;
    g_repairEngine = new PdfRepair;
    int engineEvents = 0;
    // The hook counts the engine's event callbacks; a count of zero afterwards shows that the
    // engine never ran.
    g_repairEngine->onProcessEvents = [&] { ++engineEvents; };
    auto *worker = new RecoveryThread;
    g_recoveryThread = worker;
    worker->mainWindow = window.get();
    QSignalSpy previews(worker, &RecoveryThread::CreatePreview);
    QSignalSpy aborts(worker, &RecoveryThread::AbortProcess);
    QSignalSpy reports(worker, &RecoveryThread::update);
    // The flag is set before start(), so the worker's very first check sees it.
    g_abortRequested = true;
    EXPECT_EQ(answerDialogs({"OkBtn"}, [&] {
                  worker->start();
                  QTRY_VERIFY(aborts.size() == 1 && g_previewMode);
              }),
              QStringList({kAborted}));
    // wait() returns true only if the thread finished within 30 seconds.
    EXPECT_TRUE(worker->wait(30000));
    // Each of the two rows is still reported once, as Aborted, even though nothing was processed.
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(previews.size(), 0);
    EXPECT_EQ(engineEvents, 0);
    EXPECT_TRUE(g_pageCounts.isEmpty());
    EXPECT_EQ(statuses(), QStringList({"Aborted", "Aborted"}));
}

// Closing during a pass stops it; the program ends once the worker has finished, and the GUI thread
// keeps serving the worker's blocking reports meanwhile.
TEST_F(WorkflowTest, ClosingDuringAPassStopsItAndEndsAfterIt)
{
    const QStringList paths = addFiles({{"long.pdf", QByteArray("x")}, {"next.pdf", damagedPdf(1)}});
    HeldInput pipe(paths.at(0), damagedPdf(2));
    int code = 1;
    const QStringList texts = answerDialogs({"yesBtn"}, [&] {
        // The zero-delay timer runs this body inside the loop that execBounded starts, so closing
        // and quitting follow the same path as in the real program.
        QTimer::singleShot(0, [&] {
            invoke("OnScan");
            QTRY_VERIFY_WITH_TIMEOUT(pipe.readerWaiting(), 30000);
            // Close asks its question, answered Yes, and sets the abort flag, but the window stays
            // open while the worker runs.
            window->close();
            EXPECT_TRUE(g_abortRequested);
            EXPECT_TRUE(window->isVisible());
            // Once fed, the worker finishes; the close deferred until then makes the loop return
            // 0.
            pipe.feed();
        });
        code = execBounded();
    });
    EXPECT_EQ(texts, QStringList({"\nDo you want to close the application?"}));
    EXPECT_EQ(code, 0);
    // After a Close, the worker object still exists and has finished.
    ASSERT_NE(g_recoveryThread, nullptr);
    EXPECT_TRUE(g_recoveryThread->isFinished());
    EXPECT_EQ(statuses(), QStringList({"Aborted", "Aborted"}));
}

// A signal during a pass asks nothing and shows nothing: the pass stops, the worker is waited for while
// its reports are served, and the program leaves as Close does, work folder emptied.
TEST_F(WorkflowTest, ASignalDuringAPassStopsItAndLeavesAsCloseDoes)
{
    const QStringList paths =
        addFiles({{"first.pdf", damagedPdf(1)}, {"long.pdf", QByteArray("x")}, {"next.pdf", damagedPdf(1)}});
    HeldInput pipe(paths.at(1), damagedPdf(2));
    int code = 1;
    // With no answers given and an empty list returned, the test confirms that no dialog appeared
    // at all.
    const QStringList texts = answerDialogs({}, [&] {
        QTimer::singleShot(0, [&] {
            invoke("OnScan");
            QTRY_VERIFY_WITH_TIMEOUT(pipe.readerWaiting(), 30000);
            // The first file's output exists before the signal, so the empty work folder found at
            // the end shows it was cleared on leaving.
            EXPECT_EQ(QDir(workFolder()).entryList({"Repaired_first_*"}, QDir::Files | QDir::Hidden).size(), 1);
            window->closeOnSignal();
            window->closeOnSignal();  // a second one changes nothing
            EXPECT_TRUE(g_abortRequested);
            pipe.feed();
        });
        code = execBounded();
    });
    EXPECT_EQ(texts, QStringList());
    EXPECT_EQ(code, 0);
    // After the signal path, the worker and engine pointers are null and the work folder holds no
    // files.
    EXPECT_EQ(g_recoveryThread, nullptr);
    EXPECT_EQ(g_repairEngine, nullptr);
    EXPECT_EQ(QDir(workFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The first file was already done and stays Repaired; the held file and the one after it are
    // Aborted.
    EXPECT_EQ(statuses(), QStringList({"Repaired", "Aborted", "Aborted"}));
}

// What a user does in one sitting: repair, look at a page, save, go back to the file list.
TEST_F(WorkflowTest, RepairPreviewSaveAndBack)
{
    addFiles({{"report.pdf", damagedPdf(3)}, {"junk.pdf", junkPdf()}});
    EXPECT_EQ(repair(), QStringList());
    // Emitting itemClicked stands in for a click on the repaired row, which opens its page
    // preview.
    emit repairList()->itemClicked(row(0), 0);
    EXPECT_EQ(g_previewLabel->pixmap().size(), QSize(425, 550));
    EXPECT_TRUE(g_previewArea->isVisible());

    const QString folder = filesFolder() + "/out";
    QDir().mkpath(folder);
    // saveInto answers the folder dialog with the given folder and returns the texts of the
    // messages shown.
    EXPECT_EQ(saveInto(folder, [&] {
                  invoke("OnSave");
                  QTRY_VERIFY_WITH_TIMEOUT(widget("stopBtn")->isHidden() && button("SaveBtn")->isVisible(), 30000);
              }),
              QStringList({kCompleted}));
    // Only the repaired file is saved; the junk row has nothing to copy.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({g_outputPaths.at(0)}));

    // Back asks one question; Yes returns to the file list and empties the repair list.
    EXPECT_EQ(answerDialogs({"yesBtn"}, [&] { button("BackBtn")->click(); }).size(), 1);
    EXPECT_TRUE(widget("treeWidget")->isVisible());
    EXPECT_EQ(repairList()->topLevelItemCount(), 0);
    EXPECT_FALSE(g_previewMode);
}

// The date the repair sets goes into no object that anything else names, on the road a user's saved copy
// takes: the page whose content stream the Info names as its ModDate keeps its text, the page whose
// /LastModified shares the Info's date object keeps its date.
TEST_F(WorkflowTest, SavedCopiesKeepWhatTheInfosDateNames)
{
    if (!pdf::test::QpdfAvailable() || !pdf::test::PdfinfoAvailable())
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    auto file = [](const std::string &page, const std::string &info) {
        pdf::test::PdfBuilder b;
        // In the first file the Info's ModDate names the page's content stream (object 4); in the
        // second the page's /LastModified and the Info's ModDate share object 6.
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>").Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> "
                 "/Contents 4 0 R " + page + " >>");
        b.StreamObj(4, "", "BT /F1 24 Tf 20 100 Td (Hello plus) Tj ET");
        b.Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>").Obj(6, "(D:20110718131121Z)");
        b.Obj(7, "<< /Title (Dates) " + info + " >>");
        // No table: the engine has to rebuild it.
        b.Trailer("/Size 8 /Root 1 0 R /Info 7 0 R").StartXRef(999999);
        return QByteArray::fromStdString(b.str());
    };
    addFiles({{"contents.pdf", file("", "/ModDate 4 0 R")},
              {"shared.pdf", file("/LastModified 6 0 R", "/ModDate 6 0 R")}});
    repair();
    ASSERT_EQ(statuses(), QStringList({"Repaired", "Repaired"}));
    const QString folder = filesFolder() + "/out";
    QDir().mkpath(folder);
    EXPECT_EQ(saveInto(folder, [&] {
                  invoke("OnSave");
                  QTRY_VERIFY_WITH_TIMEOUT(widget("stopBtn")->isHidden() && button("SaveBtn")->isVisible(), 30000);
              }),
              QStringList({kCompleted}));
    for (const QString &name : g_outputPaths) {
        const std::filesystem::path saved = (folder + "/" + name).toStdString();
        const std::vector<std::string> texts = pdf::test::PageTexts(saved);
        EXPECT_TRUE(texts.size() == 1 && texts[0].find("Hello plus") != std::string::npos) << saved;
        const auto modDate = pdf::test::PdfinfoField(saved, "ModDate").value_or("");
        // The ModDate must be present and different from the one in the damaged file.
        EXPECT_TRUE(!modDate.empty() && modDate.find("2011") == std::string::npos) << saved << ": " << modDate;
        // Object 6 of each saved copy must still hold its original string, so the new date was
        // written somewhere else.
        const std::string dateObject = pdf::test::RunCommand("qpdf --show-object=6 " + pdf::test::Quote(saved));
        EXPECT_NE(dateObject.find("D:20110718131121Z"), std::string::npos) << saved << "\n" << dateObject;
    }
}

// A name too long to carry "Repaired_" and the date stamp is shortened, in whatever script it is
// written: the file is repaired, previewed and saved, and saved again beside its first copy.
TEST_F(WorkflowTest, FilesWithLongNamesAreRepairedAndSaved)
{
    // With ".pdf" the three names take 234, 254 and 253 bytes: 230 ASCII bytes, 125 × 2 and 83 ×
    // 3. Each fits in 255, but none leaves room for "Repaired_" and the stamp.
    const QString longNames[] = {
        QString("Annual report of the northern region ").repeated(7).left(230),
        QString(125, QChar(0x0436)),  // two bytes a character
        QString(83, QChar(0x6587)),   // three bytes a character
    };
    // named owns the UTF-8 bytes; files holds only pointers into them, so named must live until
    // addFiles has used them.
    QList<std::pair<QByteArray, QByteArray>> named;
    for (const QString &name : longNames)
        named.append({(name + ".pdf").toUtf8(), damagedPdf(1)});
    QList<std::pair<const char *, QByteArray>> files;
    for (const auto &[name, bytes] : named)
        files.append({name.constData(), bytes});
    addFiles(files);
    EXPECT_EQ(repair(), QStringList({kAllRepaired}));
    ASSERT_EQ(statuses(), QStringList({"Repaired", "Repaired", "Repaired"}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // At least the first 40 characters of each name survive the shortening.
        EXPECT_TRUE(g_outputPaths.at(i).startsWith("Repaired_" + longNames[i].left(40)));
        EXPECT_TRUE(QFile::exists(workFolder() + "/" + g_outputPaths.at(i)));
    }
    emit repairList()->itemClicked(row(2), 0);
    EXPECT_EQ(g_previewLabel->pixmap().size(), QSize(425, 550));

    const QString folder = filesFolder() + "/out";
    QDir().mkpath(folder);
    // Each save unticks the rows it saved, so they are ticked again; the second round adds one "
    // (2)" copy per file, giving 6 files in all.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 3; ++i)
            row(i)->setCheckState(0, Qt::Checked);
        EXPECT_EQ(saveInto(folder, [&] {
                      invoke("OnSave");
                      QTRY_VERIFY_WITH_TIMEOUT(widget("stopBtn")->isHidden() && button("SaveBtn")->isVisible(), 30000);
                  }),
                  QStringList({kCompleted}));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3 * round);
    }
    for (const QString &name : g_outputPaths)
        EXPECT_TRUE(QFile::exists(folder + "/" + name.chopped(4) + " (2).pdf")) << name.toStdString();
}

// Each test here starts with two repaired rows and an empty destination folder.
class SaveTest : public WorkflowTest {
protected:
    void SetUp() override
    {
        WorkflowTest::SetUp();
        addFiles({{"one.pdf", damagedPdf(1)}, {"two.pdf", damagedPdf(2)}});
        repair();
        ASSERT_EQ(statuses(), QStringList({"Repaired", "Repaired"}));
        destination = filesFolder() + "/saved";
        QDir().mkpath(destination);
    }
    QStringList save(const QString &folder)
    {
        return saveInto(folder, [&] {
            invoke("OnSave");
            QTRY_VERIFY_WITH_TIMEOUT(widget("stopBtn")->isHidden() && button("SaveBtn")->isVisible(), 30000);
        });
    }
    QString destination;
};

TEST_F(SaveTest, SavedFilesHoldTheWorkFilesBytes)
{
    EXPECT_EQ(save(destination), QStringList({kCompleted}));
    for (const QString &name : g_outputPaths) {
        const QByteArray saved = readBytes(destination + "/" + name);
        EXPECT_FALSE(saved.isEmpty()) << name.toStdString();
        EXPECT_EQ(saved, readBytes(workFolder() + "/" + name));
        // The user's copy gets the usual permissions, not the private ones of the work file.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat st {};
        ::stat(QFile::encodeName(destination + "/" + name).constData(), &st);
        // With a mask of 022, for example, 0666 & ~022 gives 0644.
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << name.toStdString();
    }
    EXPECT_EQ(checks(), QList<Qt::CheckState>({Qt::Unchecked, Qt::Unchecked}));
    EXPECT_EQ(g_outputFolder, destination);
}

TEST_F(SaveTest, SavingAgainWritesNumberedCopiesAndKeepsTheUsersFiles)
{
    EXPECT_EQ(save(destination), QStringList({kCompleted}));
    const QString first = destination + "/" + g_outputPaths.at(0);
    // Overwriting the first copy makes sure the second save never writes over a file the user
    // already has.
    writeBytes(first, "the user's own edits");
    row(0)->setCheckState(0, Qt::Checked);
    row(1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(save(destination), QStringList({kCompleted}));
    EXPECT_EQ(readBytes(first), "the user's own edits");
    for (const QString &name : g_outputPaths) {
        const QString numbered = destination + "/" + name.chopped(4) + " (2).pdf";
        EXPECT_EQ(readBytes(numbered), readBytes(workFolder() + "/" + name)) << numbered.toStdString();
    }
    // Two first copies plus two numbered copies make 4 files.
    EXPECT_EQ(QDir(destination).entryList(QDir::Files).size(), 4);
}

TEST_F(SaveTest, AFolderNobodyCanWriteReportsTheFailedFiles)
{
    // Not even root can create a file there, and it holds only folders for the folder dialog to list.
    const QStringList texts = save(QStringLiteral("/sys"));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.at(0).startsWith("\nThese files could not be saved:\nRepaired_")) << texts.at(0).toStdString();
    // With two failures, the first is named and the other is counted as " and 1 more".
    EXPECT_TRUE(texts.at(0).endsWith(" and 1 more")) << texts.at(0).toStdString();
    EXPECT_FALSE(texts.at(0).contains("successfully"));
    // Rows that failed to save stay ticked.
    EXPECT_EQ(checks(), QList<Qt::CheckState>({Qt::Checked, Qt::Checked}));
}

TEST_F(SaveTest, NothingToSaveOrACancelledDialogStartsNoPass)
{
    row(0)->setCheckState(0, Qt::Unchecked);
    // A partially checked row counts as not ticked for saving.
    row(1)->setCheckState(0, Qt::PartiallyChecked);
    EXPECT_EQ(answerDialogs({"OkBtn"}, [&] { invoke("OnSave"); }),
              QStringList({"\nSelect atleast one repaired file to save."}));
    row(1)->setCheckState(0, Qt::Checked);
    // An empty folder cancels the folder dialog, and that shows no message.
    EXPECT_EQ(saveInto(QString(), [&] { invoke("OnSave"); }), QStringList());
    EXPECT_EQ(g_recoveryThread, nullptr);
    EXPECT_TRUE(button("SaveBtn")->isVisible());
    EXPECT_EQ(g_outputFolder, QString());
}

// The text fits the message dialog's label without a line cut off.
void expectFitsTheMessageBox(const QString &text)
{
    StopDialog box(nullptr, false, text);
    const QLabel *label = box.findChild<QLabel *>("label");
    ASSERT_NE(label, nullptr);
    // Without a word-wrap flag, boundingRect measures each line at full length, so a line wider
    // than the label would make the width check fail.
    const QRect needed = label->fontMetrics().boundingRect(QRect(QPoint(0, 0), label->size()), Qt::AlignLeft, text);
    EXPECT_LE(needed.width(), label->width()) << text.toStdString();
    EXPECT_LE(needed.height(), label->height()) << text.toStdString();
}

TEST(SaveFailureText, FitsTheMessageBoxWithTheCountWhole)
{
    // This is a saved name with a 50-character base, long enough that four of them in a message
    // could overflow the label.
    const QString longName = "Repaired_" + QString(50, 'n') + "_Mon Dec 14 2026 03-55-26.pdf";
    const struct {
        QStringList failed;
        QString expected;
    } cases[] = {
        {{"Repaired_a.pdf"}, "\nThese files could not be saved:\nRepaired_a.pdf"},
        {{longName, longName, longName, longName}, QString()},
    };
    for (const auto &c : cases) {
        const QString text = saveFailureText(c.failed);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(text, c.expected);
        }
        expectFitsTheMessageBox(text);
        if (c.failed.size() > 1) {
            EXPECT_TRUE(text.endsWith(QStringLiteral(" and %1 more").arg(c.failed.size() - 1)));
        }
    }
}

TEST(NoWorkFolderText, FitsTheMessageBox) { expectFitsTheMessageBox(noWorkFolderText()); }

TEST_F(WorkflowTest, AWorkFolderOfAnotherUserALinkOrOneThatCannotBeWrittenIsNeverUsed)
{
    // This is the work folder's usual place; each case plants something there first, and the app
    // must pick a different folder.
    const QString usual = QDir::tempPath() + "/KWTXNR";
    const QString documents = filesFolder() + "/documents";
    struct Case {
        const char *name;
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"a link to the user's documents",
         [&] {
             QDir().mkpath(documents);
             for (const char *name : {"one.pdf", "two.pdf", "three.pdf"})
                 writeBytes(documents + "/" + name, "mine");
             // If this link were used as the work folder, the cleanup on Back would reach the
             // user's documents, which the check after Back looks for.
             return QFile::link(documents, usual);
         }},
        {"a folder another user made first",
         [&] {
             // Root hands the folder to another uid; anyone else cannot, and the case then tests nothing.
             if (::geteuid() != 0)
                 return false;
             // Mode 0777 on a folder owned by another uid lets this user write there without
             // owning the folder.
             return QDir().mkdir(usual) && ::chown(QFile::encodeName(usual).constData(), 4242, 4242) == 0
                    && ::chmod(QFile::encodeName(usual).constData(), 0777) == 0;
         }},
        {"a folder of this user that cannot be written in",
         [&] { return QDir().mkdir(usual) && ::chmod(QFile::encodeName(usual).constData(), 0500) == 0; }},
    };
    // Write permission is restored first so removeRecursively can delete the contents;
    // QFile::remove covers the case where usual is a link.
    const auto removeUsual = [&] {
        ::chmod(QFile::encodeName(usual).constData(), 0700);
        QDir(usual).removeRecursively();
        QFile::remove(usual);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        removeUsual();
        // A case whose setup cannot be made is skipped.
        if (!c.plant())
            continue;
        g_fileList.clear();
        widget<QTreeWidget>("treeWidget")->clear();
        addFiles({{"good.pdf", damagedPdf(1)}});
        EXPECT_EQ(repair(), QStringList({kAllRepaired}));
        EXPECT_EQ(statuses(), QStringList({"Repaired"}));
        EXPECT_FALSE(g_workFolder.startsWith(usual + "/")) << g_workFolder.toStdString();
        // g_workFolder ends in a separator, since the file name is appended to it directly.
        EXPECT_TRUE(QFile::exists(g_workFolder + g_outputPaths.at(0)));
        EXPECT_EQ(QDir(usual).entryList(QDir::Files | QDir::Hidden).filter("Repaired_"), QStringList());
        // Back, answered Yes, clears the work files, so any link wrongly followed would show up in
        // the documents check.
        answerDialogs({"yesBtn"}, [&] { button("BackBtn")->click(); });
        if (QFileInfo(usual).isSymLink()) {
            EXPECT_EQ(QDir(documents).entryList(QDir::Files), QStringList({"one.pdf", "three.pdf", "two.pdf"}));
        }
    }
    removeUsual();
}

TEST_F(WorkflowTest, RepairedFilesAndTheirFolderAreTheUsersAlone)
{
    addFiles({{"good.pdf", damagedPdf(2)}, {"junk.pdf", junkPdf()}});
    repair();
    ASSERT_EQ(statuses().first(), "Repaired");
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const auto userBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    // The User bits are masked out because they describe the current user's own access; the folder
    // must be 0700 and each file 0600.
    EXPECT_EQ(QFileInfo(workFolder()).permissions() & ~userBits, ownerOnly | QFile::ExeOwner);
    const QFileInfoList files = QDir(workFolder()).entryInfoList(QDir::Files | QDir::Hidden);
    ASSERT_FALSE(files.isEmpty());
    for (const QFileInfo &file : files)
        EXPECT_EQ(file.permissions() & ~userBits, ownerOnly) << file.fileName().toStdString();
}

}  // namespace

// copyToFreeName on its own: the numbering and the refusals.
TEST(CopyToFreeName, NumbersTakenNamesAndRefusesMissingSources)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.path() + "/work.pdf";
    writeBytes(source, "work");
    QDir(dir.path()).mkdir("out");
    const QString out = dir.path() + "/out";
    // The first copy takes the plain name and the second gets " (2)". With " (3)" already taken,
    // the third becomes " (4)" and leaves the user's " (3)" alone.
    EXPECT_EQ(copyToFreeName(source, out, "a.pdf"), out + "/a.pdf");
    EXPECT_EQ(copyToFreeName(source, out, "a.pdf"), out + "/a (2).pdf");
    writeBytes(out + "/a (3).pdf", "mine");
    EXPECT_EQ(copyToFreeName(source, out, "a.pdf"), out + "/a (4).pdf");
    EXPECT_EQ(readBytes(out + "/a (3).pdf"), "mine");
    // A missing source or a missing folder gives an empty string and creates no file.
    EXPECT_EQ(copyToFreeName(dir.path() + "/missing.pdf", out, "b.pdf"), QString());
    EXPECT_FALSE(QFile::exists(out + "/b.pdf"));
    EXPECT_EQ(copyToFreeName(source, dir.path() + "/no such folder", "a.pdf"), QString());
}

// A name that already takes the whole 255 bytes still gets a numbered copy: the part before the date
// stamp gives way, between characters, and the stamp, the number and the extension stay.
TEST(CopyToFreeName, NamesAtTheLimitAreNumberedWithinIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.path() + "/work.pdf";
    writeBytes(source, "work");
    const QString stamp = "_Mon Dec 14 2026 03-55-26";
    // The stamp takes 25 bytes, so the names take 9 + 217 + 25 + 4 = 255 bytes and 9 + 216 + 25 +
    // 4 = 254 bytes; adding " (2)" must shorten the base.
    for (const QString &base : {QString(217, 'n'), QString(72, QChar(0x6587))}) {
        const QString name = "Repaired_" + base + stamp + ".pdf";
        ASSERT_GE(QFile::encodeName(name).size(), 254);
        ASSERT_EQ(copyToFreeName(source, dir.path(), name), dir.path() + "/" + name);
        const QString numbered = QFileInfo(copyToFreeName(source, dir.path(), name)).fileName();
        ASSERT_FALSE(numbered.isEmpty());
        // At least 60 characters of the base are still kept.
        EXPECT_TRUE(numbered.startsWith("Repaired_" + base.left(60))) << numbered.toStdString();
        EXPECT_TRUE(numbered.endsWith(stamp + " (2).pdf")) << numbered.toStdString();
        EXPECT_LE(QFile::encodeName(numbered).size(), 255);
        // The name survives a UTF-8 round trip unchanged, showing that the cut falls between
        // characters and never inside one.
        EXPECT_EQ(QString::fromUtf8(QFile::encodeName(numbered)), numbered);
        EXPECT_EQ(readBytes(dir.path() + "/" + numbered), "work");
    }
}
