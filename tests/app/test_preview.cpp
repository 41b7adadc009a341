// The page preview over a repair list as a pass leaves it, and the renderer call beneath it.
#include "workflowtest.h"

#include "app/renderer.h"
#include "app/uistate.h"
#include "app/waitdialog.h"
#include "repair/runstate.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>

using namespace workflowtest;

namespace {

constexpr QSize kLetterAt50Dpi(425, 550);  // 612 x 792 points at 50/72

// Each test starts with three rows in the repair list, whose index also selects the entry of
// g_outputPaths and g_pageCounts: a three-page file, a junk row and a one-page file, with the two
// repaired PDFs in the work folder.
class PreviewTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // These globals outlive the previous test's window, so they are reset before each test.
        g_previewPageCount = 0;
        g_previewImage.clear();
        QDir().mkpath(workFolder());
        writeBytes(workFolder() + "/Repaired_three.pdf", wellFormedPdf(3));
        writeBytes(workFolder() + "/Repaired_one.pdf", wellFormedPdf(1));
        struct Row {
            const char *file;
            const char *status;
            bool repaired;
        } rows[] = {{"three.pdf", "Repaired", true}, {"junk.pdf", "junk file", false}, {"one.pdf", "Repaired", true}};
        for (const Row &r : rows) {
            auto *item = new QTreeWidgetItem(list(), {r.file, r.status});
            item->setCheckState(0, r.repaired ? Qt::Checked : Qt::Unchecked);
            // A row that was not repaired is unchecked and disabled.
            if (!r.repaired)
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        }
        // The middle entry is a folder path and its page count is 0, so a click on that row must
        // open nothing; the 0 shows in the indicator as "1 / 0".
        g_outputPaths = {"Repaired_three.pdf", QDir::tempPath(), "Repaired_one.pdf"};
        g_pageCounts = {3, 0, 1};
        list()->show();
    }

    QTreeWidget *list() const { return widget<QTreeWidget>("treeWidget_2"); }
    // Emits itemClicked directly, which skips the mouse and so reaches a disabled row too.
    void click(int row) { emit list()->itemClicked(list()->topLevelItem(row), 0); }
    QString indicator() const { return widget<QLabel>("SerialLbl")->text(); }
    bool previousEnabled() const { return button("PrvsBtn")->isEnabled(); }
    bool nextEnabled() const { return button("NxtBtn")->isEnabled(); }
    // The shown picture, read back from the preview label's pixmap.
    QImage picture() const { return g_previewLabel->pixmap().toImage(); }
};

// Paging steps to pages 2, 3, 2 and 1 and checks both buttons at each step; after the last step
// the picture must equal the first one.
TEST_F(PreviewTest, PagesThroughAThreePageFile)
{
    g_previewMode = true;
    click(0);
    EXPECT_EQ(indicator(), "1 / 3");
    EXPECT_FALSE(previousEnabled());
    EXPECT_TRUE(nextEnabled());
    EXPECT_EQ(picture().size(), kLetterAt50Dpi);
    EXPECT_EQ(g_previewLabel->size(), kLetterAt50Dpi);
    EXPECT_TRUE(g_previewArea->isVisible() && widget("SerialLbl")->isVisible());
    const QImage first = picture();

    struct Step {
        const char *button;
        const char *indicator;
        bool previous;
        bool next;
    } steps[] = {
        {"NxtBtn", "2 / 3", true, true},
        {"NxtBtn", "3 / 3", true, false},
        {"PrvsBtn", "2 / 3", true, true},
        {"PrvsBtn", "1 / 3", false, true},
    };
    QImage second;
    for (const Step &s : steps) {
        button(s.button)->click();
        EXPECT_EQ(indicator(), s.indicator) << s.button;
        EXPECT_EQ(previousEnabled(), s.previous) << s.indicator;
        EXPECT_EQ(nextEnabled(), s.next) << s.indicator;
        EXPECT_EQ(picture().size(), kLetterAt50Dpi);
        // second is taken on both visits to page 2; the check below only needs it to differ from
        // page 1.
        if (QString::fromLatin1(s.indicator) == "2 / 3")
            second = picture();
    }
    EXPECT_NE(second, first);  // another page, not page 1 again
    EXPECT_EQ(picture(), first);
    EXPECT_TRUE(window->findChildren<WaitDialog *>().isEmpty());
    // The rendered page goes through a fixed image file in the work folder, and no wait dialog may
    // remain afterwards.
    EXPECT_EQ(g_previewImage, workFolder() + "/preview.jpeg");
}

TEST_F(PreviewTest, AOnePageFileOffersNoPaging)
{
    g_previewMode = true;
    click(2);
    EXPECT_EQ(indicator(), "1 / 1");
    EXPECT_FALSE(previousEnabled());
    EXPECT_FALSE(nextEnabled());
}

// A junk row gives "1 / 0", no picture and no image file; with two of three rows checked, the
// select-all box is partly checked.
TEST_F(PreviewTest, RowsThatAreNotRepairedRenderNothing)
{
    g_previewMode = true;
    click(1);  // before any preview
    EXPECT_EQ(indicator(), "1 / 0");
    EXPECT_TRUE(g_previewLabel->pixmap().isNull());
    EXPECT_FALSE(QFile::exists(workFolder() + "/preview.jpeg"));
    EXPECT_EQ(widget<QCheckBox>("SelectAllChkbox")->checkState(), Qt::PartiallyChecked);

    click(0);
    button("NxtBtn")->click();
    const QImage shown = picture();
    list()->topLevelItem(1)->setFlags(list()->topLevelItem(1)->flags() | Qt::ItemIsEnabled);
    // The indicator goes back to page 1 of the last file's 3 pages, while the picture of page 2
    // stays.
    click(1);  // enabled now, but its status is not "Repaired"
    EXPECT_EQ(indicator(), "1 / 3");
    EXPECT_EQ(picture(), shown);
}

// g_previewMode is left false here, so a click neither renders nor shows the paging buttons.
TEST_F(PreviewTest, ClicksOutsideThePreviewScreenDoNothing)
{
    click(0);
    EXPECT_TRUE(widget<QLabel>("SerialLbl")->text().isEmpty() || indicator() != "1 / 3");
    EXPECT_TRUE(g_previewLabel->pixmap().isNull());
    EXPECT_FALSE(widget("NxtBtn")->isVisible());
}

// A FIFO would hold an open for ever and a link would lead the image elsewhere: the preview opens
// only regular files and writes its image as a new file of its own.
TEST_F(PreviewTest, OnlyRegularFilesOfTheWorkFolderAreOpened)
{
    // One FIFO takes the place of the one-page file and another of the image; the click must
    // return, show "1 / 1" with no picture and leave no wait dialog.
    const QString image = workFolder() + "/preview.jpeg";
    ASSERT_TRUE(QFile::remove(workFolder() + "/Repaired_one.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(workFolder() + "/Repaired_one.pdf").constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(image).constData(), 0600), 0);
    g_previewMode = true;
    click(2);
    EXPECT_EQ(indicator(), "1 / 1");
    EXPECT_TRUE(g_previewLabel->pixmap().isNull());
    EXPECT_TRUE(window->findChildren<WaitDialog *>().isEmpty());

    click(0);
    EXPECT_EQ(picture().size(), kLetterAt50Dpi);
    const QString elsewhere = filesFolder() + "/elsewhere.jpeg";
    writeBytes(elsewhere, "keep");
    ASSERT_TRUE(QFile::remove(image));
    // The image path is now a link to a file outside the work folder; paging must leave that
    // file's bytes as they were and put a regular file at the image path.
    ASSERT_TRUE(QFile::link(elsewhere, image));
    button("NxtBtn")->click();
    EXPECT_EQ(indicator(), "2 / 3");
    EXPECT_EQ(readBytes(elsewhere), "keep");
    EXPECT_FALSE(QFileInfo(image).isSymLink());
    // ReadUser and WriteUser describe the running user, who owns the file, so they are masked out;
    // what remains must be owner read and write alone, with no group or other bits.
    EXPECT_EQ(QFile::permissions(image) & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(picture().size(), kLetterAt50Dpi);
}

// The renderer call on its own.
class RendererTest : public ::testing::Test {
protected:
    // Uses the renderer library directly, without a window: a temporary three-page document and
    // one instance, which TearDown releases.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        source = dir.path() + "/doc.pdf";
        writeBytes(source, wellFormedPdf(3));
        // PDLLibraryEntry is called before PDLCreateInstance, whose id must be non-zero for the
        // tests to go on.
        PDLLibraryEntry(0, 1, 0);
        id = PDLCreateInstance();
        ASSERT_NE(id, 0);
    }
    void TearDown() override { PDLReleaseInstance(id); }

    // Returns what PDLRenderPageToFile returns: 1 when a page was written, 0 when it was refused
    // in the tests below.
    int render(InstanceID instance, double dpi, int page, int format = kRenderFormatJpeg)
    {
        // The UTF-16 string lives until the end of the full expression, so c_str() stays valid for
        // the call.
        return PDLRenderPageToFile(instance, dpi, page, format, image().toStdU16String().c_str());
    }
    QString image() const { return dir.path() + "/page.jpeg"; }
    // Opens doc.pdf in the fixture's instance and reports whether PDLOpenFile returned 1.
    bool open() { return PDLOpenFile(id, source.toStdU16String().c_str(), u"") == 1; }

    QTemporaryDir dir;
    QString source;
    InstanceID id = 0;
};

TEST_F(RendererTest, DrawsTheOpenDocumentsPageAsJpeg)
{
    ASSERT_TRUE(open());
    ASSERT_EQ(render(id, 50.0, 2), 1);
    const QImage page2(image(), "JPEG");
    EXPECT_EQ(page2.size(), kLetterAt50Dpi);
    ASSERT_EQ(render(id, 100.0, 1), 1);  // the file is replaced
    // 612 by 792 points at 100/72 gives 850 by 1100 pixels.
    EXPECT_EQ(QImage(image()).size(), QSize(850, 1100));

    // Numbers outside the document give its first or last page.
    struct Case {
        // page is the number asked for, same the page whose image it must match.
        int page;
        int same;
    } cases[] = {{0, 1}, {-5, 1}, {99, 3}};
    for (const Case &c : cases) {
        ASSERT_EQ(render(id, 50.0, c.page), 1) << c.page;
        const QImage clamped(image());
        ASSERT_EQ(render(id, 50.0, c.same), 1);
        // Images are compared pixel by pixel after decoding, so two renders of the same page are
        // expected to be identical.
        EXPECT_EQ(clamped, QImage(image())) << c.page;
    }
}

TEST_F(RendererTest, RefusesWhatItCannotDraw)
{
    // Each refusal returns 0, and none of them may leave page.jpeg behind.
    EXPECT_EQ(render(id, 50.0, 1), 0) << "nothing opened: the blank document has no file";
    EXPECT_EQ(render(id + 1000, 50.0, 1), 0) << "no such instance";
    ASSERT_TRUE(open());
    EXPECT_EQ(render(id, 50.0, 1, 2), 0) << "unknown format";
    EXPECT_EQ(render(id, 0.0, 1), 0) << "no resolution";
    EXPECT_EQ(PDLRenderPageToFile(id, 50.0, 1, kRenderFormatJpeg,
                                  (dir.path() + "/no such folder/page.jpeg").toStdU16String().c_str()),
              0);
    EXPECT_FALSE(QFile::exists(image()));
}

}  // namespace
