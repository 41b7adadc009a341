// The folder search: what it lists, what it skips, how a stop ends it, and the rows it shows.
#include "app/searchthread.h"

#include "app/uistate.h"
#include "repair/runstate.h"
#include "shelltest.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

namespace {

class SearchTest : public ShellTest {
protected:
    void TearDown() override
    {
        delete g_searchThread;  // waits for a worker still running
        g_searchThread = nullptr;
        g_searchFolder.clear();
        ShellTest::TearDown();
    }

    // Creates each path below the test folder: a name ending in '/' is a folder, anything else a file.
    void makeTree(const QStringList &paths)
    {
        for (const QString &path : paths) {
            const QString full = filesFolder() + "/" + path;
            if (path.endsWith('/')) {
                ASSERT_TRUE(QDir().mkpath(full));
            } else {
                ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
                writeFile(full, 10);
            }
        }
    }

    // Relative paths of the file list's rows, sorted: the file system decides the listed order.
    QStringList listedRows() const
    {
        auto *list = widget<QTreeWidget>("treeWidget");
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0).mid(filesFolder().size() + 1);
        rows.sort();
        return rows;
    }

    // Runs a worker to its end, as OnSearchFile would, and waits for the window to list the result.
    void runWorker(SearchThread *worker, bool subFolders)
    {
        worker->mainWindow = window.get();
        worker->searchSubFoldersFlag = subFolders;
        g_searchThread = worker;
        worker->start();
        QTRY_VERIFY(g_searchResultsListed);
    }
};

// Stops the search once it has found `limit` files, as the Stop button would.
class StoppingSearch : public SearchThread {
public:
    explicit StoppingSearch(int limit) : m_limit(limit) {}

protected:
    void found(const QString &path) override
    {
        SearchThread::found(path);
        if (--m_limit == 0)
            g_abortRequested = true;
    }

private:
    int m_limit;
};

}  // namespace

TEST_F(SearchTest, ListsThePdfFilesOfTheFolderWhateverTheCaseOfTheirExtension)
{
    makeTree({"a.pdf", "B.PDF", "Report.Pdf", ".hidden.pdf", "notes.txt", "x.pdf/", "x.pdf.txt", "sub/deep.pdf"});
    const QStringList expected = {".hidden.pdf", "B.PDF", "Report.Pdf", "a.pdf"};
    // A folder ending in '/' gets no second one; the empty folder is the current directory.
    for (const QString &folder : {filesFolder(), filesFolder() + "/", QString()}) {
        SCOPED_TRACE(folder.toStdString());
        const QString before = QDir::currentPath();
        QDir::setCurrent(filesFolder());
        g_searchFolder = folder;
        invoke("OnSearchFile");
        EXPECT_TRUE(button("stopBtn")->isVisible());
        QTRY_VERIFY(g_searchResultsListed);
        QDir::setCurrent(before);

        EXPECT_EQ(listedRows(), expected);
        auto *list = widget<QTreeWidget>("treeWidget");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            EXPECT_FALSE(list->topLevelItem(i)->data(0, Qt::CheckStateRole).isValid()) << "rows get no check box";
        EXPECT_TRUE(g_searchMode);
        EXPECT_FALSE(button("stopBtn")->isVisible());
        EXPECT_FALSE(widget<QProgressBar>("progressBar")->isVisible());
        EXPECT_TRUE(button("clearBtn")->isVisible());
        EXPECT_TRUE(button("clearBtn")->isEnabled());
        EXPECT_TRUE(button("selectBtn")->isEnabled());
        EXPECT_FALSE(button("scanBtn")->isEnabled());
    }
}

TEST_F(SearchTest, FolderWithoutPdfFilesOrMissingListsNothing)
{
    makeTree({"notes.txt", "x.pdf/"});
    for (const QString &folder : {filesFolder(), filesFolder() + "/missing"}) {
        SCOPED_TRACE(folder.toStdString());
        g_searchFolder = folder;
        invoke("OnSearchFile");
        QTRY_VERIFY(g_searchResultsListed);
        EXPECT_EQ(widget<QTreeWidget>("treeWidget")->topLevelItemCount(), 0);
        EXPECT_TRUE(g_fileList.isEmpty());
        EXPECT_TRUE(button("clearBtn")->isVisible());
        EXPECT_TRUE(button("clearBtn")->isEnabled());
    }
}

TEST_F(SearchTest, RowsShowSizeInWholeKilobytesAndTheFileTimes)
{
    const QString folder = filesFolder();
    const struct {
        const char *name;
        qint64 bytes;
        const char *kb;
    } files[] = {{"empty.pdf", 0, "0"}, {"one.pdf", 1, "1"}, {"full.pdf", 1024, "1"}, {"over.pdf", 1025, "2"}};
    g_fileList.clear();
    for (const auto &f : files) {
        writeFile(folder + "/" + f.name, f.bytes);
        g_fileList << folder + "/" + f.name;
    }
    g_fileList << folder + "/vanished.pdf";
    invoke("TreeView");

    auto *list = widget<QTreeWidget>("treeWidget");
    ASSERT_EQ(list->topLevelItemCount(), 5);
    for (int i = 0; i < 4; ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        EXPECT_EQ(row->text(1), files[i].kb) << files[i].name;
        const QFileInfo info(g_fileList.at(i));
        EXPECT_EQ(row->text(2), info.lastModified().toString(Qt::TextDate));
        EXPECT_FALSE(row->text(3).isEmpty());
        EXPECT_EQ(row->text(4), info.lastRead().toString(Qt::TextDate));
    }
    const QTreeWidgetItem *vanished = list->topLevelItem(4);
    EXPECT_EQ(vanished->text(1), "0");
    for (int column : {2, 3, 4})
        EXPECT_EQ(vanished->text(column), "");
}

TEST_F(SearchTest, SubfolderSearchSkipsRecycleBinsAndSymbolicLinks)
{
    makeTree({"a.pdf", "sub/b.pdf", "sub/deeper/c.PDF", ".hidden/d.pdf", "recycler/e.pdf", "RECYCLER/no1.pdf",
              "$RECYCLE.BIN/no2.pdf", "OldRECYCLER/no3.pdf", "sub/My$RECYCLE.BIN/no4.pdf"});
    // A link back up would loop forever if followed; a link to a folder would list it twice.
    ASSERT_TRUE(QFile::link(filesFolder(), filesFolder() + "/sub/loop"));
    ASSERT_TRUE(QFile::link(filesFolder() + "/sub", filesFolder() + "/link"));
    g_searchFolder = filesFolder();
    runWorker(new SearchThread, true);

    EXPECT_EQ(listedRows(), QStringList({".hidden/d.pdf", "a.pdf", "recycler/e.pdf", "sub/b.pdf", "sub/deeper/c.PDF"}));
    // Each folder's own files come before those of its subfolders.
    const auto rowOf = [](const char *tail) {
        for (int i = 0; i < g_fileList.size(); ++i)
            if (g_fileList.at(i).endsWith(QLatin1String(tail)))
                return i;
        return -1;
    };
    EXPECT_EQ(rowOf("/a.pdf"), 0);
    EXPECT_LT(rowOf("/sub/b.pdf"), rowOf("/sub/deeper/c.PDF"));
}

TEST_F(SearchTest, StopListsWhatWasFoundAndStartsNoFurtherListing)
{
    makeTree({"1.pdf", "2.pdf", "3.pdf", "sub/4.pdf", "sub/5.pdf"});
    g_searchFolder = filesFolder();
    for (int limit : {2, 4}) {
        SCOPED_TRACE(limit);
        g_abortRequested = false;
        g_searchResultsListed = false;
        widget<QTreeWidget>("treeWidget")->clear();
        delete g_searchThread;
        runWorker(new StoppingSearch(limit), true);
        EXPECT_EQ(g_fileList.size(), limit);
        EXPECT_EQ(widget<QTreeWidget>("treeWidget")->topLevelItemCount(), limit);
    }
}

TEST_F(SearchTest, DescentIsBoundedAndEntersEachFolderOnce)
{
    QString nested;
    for (int level = 1; level <= SearchThread::kMaxDepth + 1; ++level) {
        nested += "d/";
        makeTree({nested + QString::number(level) + ".pdf"});
    }
    SearchThread worker;
    worker.searchSubFolders(filesFolder());
    ASSERT_EQ(g_fileList.size(), SearchThread::kMaxDepth);
    EXPECT_TRUE(g_fileList.last().endsWith("/" + QString::number(SearchThread::kMaxDepth) + ".pdf"));

    // Folders already entered (as a bind mount or a hard-linked tree would offer again) are skipped.
    worker.searchSubFolders(filesFolder());
    EXPECT_EQ(g_fileList.size(), SearchThread::kMaxDepth);
}

TEST_F(SearchTest, ACloseConfirmedDuringTheSearchIsCarriedOutWhenItEnds)
{
    // The search screen while its worker runs: Stop shown.
    widget("stopBtn")->show();
    QCloseEvent close;
    EXPECT_EQ(answerDialogs({"yesBtn"}, [&] { QCoreApplication::sendEvent(window.get(), &close); }),
              QStringList({"\nDo you want to close the application?"}));
    EXPECT_FALSE(close.isAccepted()) << "deferred until the search ends";
    EXPECT_TRUE(g_abortRequested);
    // The search's end lists what it found; the deferred close happens then.
    EXPECT_EQ(exitCodeOf([&] { invoke("TreeView"); }), 0);
    g_abortRequested = false;
}
