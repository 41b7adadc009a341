// The file list: adding by the dialog and by drops, refusals, removal and the select-all box.
#include "shelltest.h"

#include "app/filelist.h"
#include "app/uistate.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

// The names `visibleWidgets` must report on the screen that shows the file list, compared as whole
// lists.
const QStringList kFileListScreen = {"MenuButton", "RepairBtn", "SelectAllChkbox_2", "clearBtn", "closeBtn",
                                     "interfaceImg", "minimizeBtn", "selectBtn", "treeWidget"};
// The names shown on the home screen, with no file listed.
const QStringList kHomeScreen = {"Addfilebtn", "DragDropLbl", "MenuButton", "TextLbl",
                                 "closeBtn",   "interfaceImg", "minimizeBtn"};

}  // namespace

TEST(FileListRules, SizesRoundUpToWholeKilobytes)
{
    // Rounds up to whole kilobytes: 1 byte gives 1, 1024 gives 1, 1025 gives 2; 5 GiB gives 5·2^20
    // and checks values beyond `int`.
    const std::pair<qint64, qint64> cases[] = {{1, 1}, {1024, 1}, {1025, 2}, {5LL << 30, 5LL << 20}};
    for (auto [bytes, kb] : cases)
        EXPECT_EQ(sizeInKb(bytes), kb) << bytes;
}

// Names up to 20 characters stay whole ("abcdefghijklmnop.pdf" has 20); at 21 the dialog's text
// keeps the first seven and appends "...pdf". Only the dialog's text starts with a newline and
// breaks before "process."; the dropped text keeps the full name.
TEST(FileListRules, RefusalsNameTheFileShortenedOnlyFromTheDialog)
{
    struct Case {
        const char *path;
        const char *picked;
        const char *dropped;
    } cases[] = {
        {"/d/a.pdf", "\n\"a.pdf\" is not a valid PDF file for repairing\nprocess.",
         "\"a.pdf\" is not a valid PDF file for repairing process."},
        {"/d/abcdefghijklmnop.pdf", "\n\"abcdefghijklmnop.pdf\" is not a valid PDF file for repairing\nprocess.",
         "\"abcdefghijklmnop.pdf\" is not a valid PDF file for repairing process."},
        {"/d/abcdefghijklmnopq.pdf", "\n\"abcdefg...pdf\" is not a valid PDF file for repairing\nprocess.",
         "\"abcdefghijklmnopq.pdf\" is not a valid PDF file for repairing process."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pickedFileRejection(c.path), c.picked);
        EXPECT_EQ(droppedFileRejection(c.path), c.dropped);
    }
}

TEST_F(ShellTest, DialogAddsRowsWithSizeAndTimesAndRefusesEmptyFiles)
{
    const QString folder = filesFolder();
    writeFile(folder + "/one.pdf", 1);
    writeFile(folder + "/kilo.pdf", 1024);
    writeFile(folder + "/more.pdf", 1025);
    // Zero bytes, so it is refused, and its 21-character name shows up shortened in the message.
    writeFile(folder + "/abcdefghijklmnopq.pdf", 0);
    const QStringList paths = {folder + "/one.pdf", folder + "/abcdefghijklmnopq.pdf", folder + "/kilo.pdf",
                               folder + "/more.pdf"};

    QStringList messages;
    // The file dialog returns `paths`, and each message dialog that comes up is answered with
    // "OkBtn".
    pickInFileDialog(paths, [&] { messages = answerDialogs({"OkBtn"}, [&] { button("Addfilebtn")->click(); }); });

    EXPECT_EQ(messages, QStringList({"\n\"abcdefg...pdf\" is not a valid PDF file for repairing\nprocess."}));
    auto *list = widget<QTreeWidget>("treeWidget");
    ASSERT_EQ(list->topLevelItemCount(), 3);
    QStringList sizes;
    for (int i = 0; i < 3; ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        EXPECT_EQ(row->checkState(0), Qt::Checked);
        sizes << row->text(1);
        // Column 0 holds the full path, which is also where the times are read back from.
        const QFileInfo info(row->text(0));
        EXPECT_EQ(row->text(2), fileTimeText(info.lastModified()));
        EXPECT_FALSE(row->text(3).trimmed().isEmpty());
        EXPECT_EQ(row->text(4), fileTimeText(info.lastRead()));
    }
    // 1, 1024 and 1025 bytes, in the order picked.
    EXPECT_EQ(sizes, QStringList({"1", "1", "2"}));
    // The order of picking is kept, with the refused file left out.
    EXPECT_EQ(g_fileList, QStringList({paths[0], paths[2], paths[3]}));
    EXPECT_EQ(visibleWidgets(), kFileListScreen);
    // Every added row is ticked, so the select-all box is fully checked.
    EXPECT_EQ(widget<QCheckBox>("SelectAllChkbox_2")->checkState(), Qt::Checked);
}

TEST_F(ShellTest, DropTakesPdfPathsOnlyAndSkipsListedOnesWhateverTheirCase)
{
    const QString folder = filesFolder();
    writeFile(folder + "/report.pdf", 10);
    writeFile(folder + "/x.PDF.txt", 10);
    writeFile(folder + "/notes.txt", 10);
    writeFile(folder + "/empty.pdf", 0);

    const QStringList messages = answerDialogs({"OkBtn"}, [&] {
        drop({folder + "/report.pdf", folder + "/notes.txt", folder + "/x.PDF.txt", folder + "/empty.pdf"});
    });
    // Only the empty PDF is reported; "notes.txt" is left out without a message, while "x.PDF.txt"
    // is listed, as the next check shows.
    EXPECT_EQ(messages, QStringList({"\"empty.pdf\" is not a valid PDF file for repairing process."}));
    EXPECT_EQ(g_fileList, QStringList({folder + "/report.pdf", folder + "/x.PDF.txt"}));
    EXPECT_EQ(visibleWidgets(), kFileListScreen);

    // Listed already: skipped silently. In other letter case it is another file on this file system.
    writeFile(folder + "/REPORT.pdf", 10);
    // No buttons to press: any message dialog here would remain unanswered and be reported.
    const QStringList again = answerDialogs({}, [&] { drop({folder + "/report.pdf", folder + "/REPORT.pdf"}); });
    EXPECT_TRUE(again.isEmpty());
    // REPORT.pdf is a different file, so it is appended after the two already listed.
    EXPECT_EQ(g_fileList, QStringList({folder + "/report.pdf", folder + "/x.PDF.txt", folder + "/REPORT.pdf"}));
    EXPECT_EQ(widget<QTreeWidget>("treeWidget")->topLevelItemCount(), 3);
}

TEST_F(ShellTest, AFolderNamedLikeAPdfFileIsRefused)
{
    const QString folder = filesFolder() + "/scans.pdf";
    ASSERT_TRUE(QDir().mkpath(folder));
    // A folder is refused with the same message as an invalid file.
    EXPECT_EQ(answerDialogs({"OkBtn"}, [&] { drop({folder}); }),
              QStringList({"\"scans.pdf\" is not a valid PDF file for repairing process."}));
    EXPECT_TRUE(g_fileList.isEmpty());
    EXPECT_EQ(widget<QTreeWidget>("treeWidget")->topLevelItemCount(), 0);
}

TEST_F(ShellTest, DropsAreNeverTakenAsAMoveSoThatNoSourceDeletesTheFile)
{
    const QString path = filesFolder() + "/a.pdf";
    writeFile(path, 10);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const struct {
        const char *name;
        Qt::DropActions offered;
    } cases[] = {{"copy or move, move proposed", Qt::CopyAction | Qt::MoveAction}, {"move only", Qt::MoveAction}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_fileList.clear();
        widget<QTreeWidget>("treeWidget")->clear();
        // Enter and every move: a drag offering a copy is taken as one; one offering only a move is refused
        // before anything is dropped.
        const bool copyOffered = c.offered.testFlag(Qt::CopyAction);
        QDragEnterEvent enter(QPoint(400, 300), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        QDragMoveEvent move(QPoint(410, 310), c.offered, &data, Qt::LeftButton, Qt::ShiftModifier);
        // `QDragEnterEvent` derives from `QDragMoveEvent`, so both events go through one loop.
        for (QDragMoveEvent *event : {static_cast<QDragMoveEvent *>(&enter), &move}) {
            // Proposes a move, as a drag source does when moving is its default.
            event->setDropAction(Qt::MoveAction);
            event->setAccepted(!copyOffered);  // the opposite of what the window must answer
            // Called through `QObject`, where `event` is public, so the window's own override
            // handles the event directly.
            static_cast<QObject *>(window.get())->event(event);
            EXPECT_EQ(event->isAccepted(), copyOffered) << int(event->type());
            if (copyOffered) {
                EXPECT_EQ(event->dropAction(), Qt::CopyAction) << int(event->type());
            }
        }
        QDropEvent drop(QPointF(400, 300), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(Qt::MoveAction);
        static_cast<QObject *>(window.get())->event(&drop);
        // No case may end accepted as a move.
        EXPECT_FALSE(drop.isAccepted() && drop.dropAction() == Qt::MoveAction);
        if (c.offered.testFlag(Qt::CopyAction)) {
            EXPECT_TRUE(drop.isAccepted() && drop.dropAction() == Qt::CopyAction);
        }
        // Both cases end with the file listed, the move-only one too, where the drop arrives after
        // the refused enter.
        EXPECT_EQ(g_fileList, QStringList({path}));
    }
}

TEST_F(ShellTest, FileListColumnsHaveTheWidthsOfTheForm)
{
    const QHeaderView *header = widget<QTreeWidget>("treeWidget")->header();
    EXPECT_FALSE(header->stretchLastSection());
    // The five widths of the form, kept because the last section does not stretch.
    EXPECT_EQ(QList<int>({header->sectionSize(0), header->sectionSize(1), header->sectionSize(2),
                          header->sectionSize(3), header->sectionSize(4)}),
              QList<int>({175, 150, 150, 150, 150}));
}

TEST_F(ShellTest, DropsChangeNothingOnTheRepairAndPreviewScreens)
{
    writeFile(filesFolder() + "/a.pdf", 10);
    // Each flag is set only around its own drop and cleared again, so the two screens are checked
    // one at a time.
    for (bool *flag : {&g_repairStarted, &g_previewMode}) {
        *flag = true;
        drop({filesFolder() + "/a.pdf"});
        *flag = false;
    }
    EXPECT_TRUE(g_fileList.isEmpty());
    EXPECT_EQ(visibleWidgets(), kHomeScreen);
}

TEST_F(ShellTest, ClearRemovesTickedRowsAndTheLastOneLeadsHome)
{
    const QString folder = filesFolder();
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
        writeFile(folder + "/" + name, 10);
    drop({folder + "/a.pdf", folder + "/b.pdf", folder + "/c.pdf"});
    auto *list = widget<QTreeWidget>("treeWidget");

    for (int i = 0; i < 3; ++i)
        list->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    // With no row ticked, a message is shown and no row is removed.
    EXPECT_EQ(answerDialogs({"OkBtn"}, [&] { button("clearBtn")->click(); }),
              QStringList({"\nSelect file to remove."}));
    EXPECT_EQ(list->topLevelItemCount(), 3);

    // Two ticked rows next to each other: the second moves up and is removed too.
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    button("clearBtn")->click();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(g_fileList, QStringList({folder + "/c.pdf"}));
    // The one row left is unticked, so the box shows unchecked.
    EXPECT_EQ(widget<QCheckBox>("SelectAllChkbox_2")->checkState(), Qt::Unchecked);

    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    button("clearBtn")->click();
    EXPECT_TRUE(g_fileList.isEmpty());
    EXPECT_EQ(visibleWidgets(), kHomeScreen);
    // Back on the home screen the clear button stays disabled.
    EXPECT_FALSE(button("clearBtn")->isEnabled());
}

TEST_F(ShellTest, SelectAllSummarisesTheTicksAndCyclesThroughCheckedAndUnchecked)
{
    const QString folder = filesFolder();
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
        writeFile(folder + "/" + name, 10);
    drop({folder + "/a.pdf", folder + "/b.pdf", folder + "/c.pdf"});
    auto *list = widget<QTreeWidget>("treeWidget");
    auto *box = widget<QCheckBox>("SelectAllChkbox_2");
    auto untick = [&](int row) {
        list->topLevelItem(row)->setCheckState(0, Qt::Unchecked);
        // Emitted by hand, as a real click on the row would emit it besides changing the tick.
        emit list->itemClicked(list->topLevelItem(row), 0);
    };
    auto rowStates = [&] {
        QList<Qt::CheckState> states;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            states << list->topLevelItem(i)->checkState(0);
        return states;
    };
    const QList<Qt::CheckState> allChecked(3, Qt::Checked);
    const QList<Qt::CheckState> noneChecked(3, Qt::Unchecked);

    untick(1);
    // One of three rows unticked gives the partial state.
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    // From partial a click goes to checked, then to unchecked, then to checked again; partial is
    // never reached by clicking.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_EQ(rowStates(), allChecked);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    EXPECT_EQ(rowStates(), noneChecked);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_EQ(rowStates(), allChecked);

    for (int row = 0; row < 3; ++row)
        untick(row);
    // Unticking every row, one click at a time, leaves the box unchecked.
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
}

TEST_F(ShellTest, RepairListSelectAllTicksOnlyTheQueuedRows)
{
    auto *list = widget<QTreeWidget>("treeWidget_2");
    for (int i = 0; i < 3; ++i) {
        auto *row = new QTreeWidgetItem(list, {QString("r%1").arg(i)});
        row->setCheckState(0, Qt::Unchecked);
    }
    // Two queued paths against three rows: only the first two rows may be ticked.
    g_fileList = QStringList({"a", "b"});  // the queue: two of the three rows
    auto *box = widget<QCheckBox>("SelectAllChkbox");
    box->show();
    // Starts from partial, so the click moves the box to checked.
    box->setCheckState(Qt::PartiallyChecked);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Unchecked);

    g_fileList = QStringList({"a", "b", "c", "d"});  // more queued than listed: no row beyond the list
    QTest::mouseClick(box, Qt::LeftButton);
    // With four paths queued but three rows listed, row 2 stays unticked: the click does not tick
    // every row the queue count reaches.
    EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Unchecked);
}
