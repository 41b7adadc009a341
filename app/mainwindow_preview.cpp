// The page preview: a click on a repaired row shows its first page, the page buttons step through it.
#include "app/filelist.h"
#include "app/mainwindow.h"
#include "app/renderer.h"
#include "app/uistate.h"
#include "app/waitdialog.h"
#include "pdfdoc/pdflayer.h"
#include "platform/fileattributes.h"
#include "platform/privatefolder.h"
#include "repair/runstate.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>

#include <optional>

namespace {

constexpr double kPreviewDpi = 50.0;

// The instance named by g_pdfInstanceId when it is live, else a new one. The repair engine shares the
// variable; the two never run at the same time.
void ensureInstance()
{
    pdf::TPDFLayerInstance *live = nullptr;
    if (g_pdfInstanceId != 0 && pdf::FindInstance(g_pdfInstanceId, live))
        return;
    PDLLibraryEntry(0, 1, 0);
    g_pdfInstanceId = PDLCreateInstance();
}

// The image as the renderer left it; anything but a regular file in its place shows no picture.
void showPage(QLabel *label)
{
    QPixmap page;
    if (const std::optional<QByteArray> bytes = platform::readRegularFile(g_previewImage))
        page.loadFromData(*bytes);
    label->setPixmap(page);
}

QString pageIndicator() { return QStringLiteral("%1 / %2").arg(g_currentPage).arg(g_previewPageCount); }

}  // namespace

void MainWindow::showWaitDialog(QWidget *parent)
{
    waitDialog = new WaitDialog(parent);
    waitDialog->setModal(true);
    waitDialog->show();
    // Paints the box once before the render holds the GUI thread.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void MainWindow::closeWaitDialog()
{
    waitDialog->hide();
    delete waitDialog;
    waitDialog = nullptr;
}

void MainWindow::renderPreviewPage()
{
    // Nothing in the work folder is read through a link, and a FIFO in a work file's place would hold
    // the open for ever: only a regular file is handed to the document layer.
    if (!platform::isRegularFile(g_previewSource))
        return;
    ensureInstance();
    PDLOpenFile(g_pdfInstanceId, g_previewSourceW.c_str(), u"");
    PDLRenderPageToFile(g_pdfInstanceId, kPreviewDpi, g_currentPage, kRenderFormatJpeg, g_previewImageW.c_str());
}

void MainWindow::OnTreeItemClicked(QTreeWidgetItem *item, int)
{
    if (!g_previewMode)
        return;
    showWaitDialog(this);
    g_currentPage = 1;
    const int row = ui->treeWidget_2->indexOfTopLevelItem(item);
    if (item->flags().testFlag(Qt::ItemIsEnabled)) {
        if (g_previewBusy) {
            closeWaitDialog();
            return;
        }
        if (item->text(1) == QLatin1String("Repaired")) {
            g_previewBusy = true;
            if (!g_previewImage.isEmpty())
                QFile::remove(g_previewImage);
            const QString folder = workFolderPath();
            g_previewSource = folder + g_outputPaths.value(row);
            g_previewImage = folder + QStringLiteral("preview.jpeg");
            platform::setFileNormal(g_previewSource);
            platform::setFileHidden(g_previewSource);
            // A row the run state recorded no count for counts none.
            g_previewPageCount = g_pageCounts.value(row);
            g_previewSourceW = g_previewSource.toStdU16String();
            g_previewImageW = g_previewImage.toStdU16String();
            renderPreviewPage();

            showPage(g_previewLabel);
            g_previewLabel->adjustSize();
            ui->NxtBtn->setEnabled(PDLPageCount(g_pdfInstanceId) > 1);
            ui->NxtBtn->show();
            ui->PrvsBtn->show();
            ui->PrvsBtn->setEnabled(false);
            ui->SerialLbl->show();
            g_previewLabel->show();
            g_previewArea->show();
            g_previewBusy = false;
        }
    }
    ui->SelectAllChkbox->setCheckState(selectAllSummary(ui->treeWidget_2));
    ui->SerialLbl->setText(pageIndicator());
    PDLReleaseInstance(g_pdfInstanceId);
    closeWaitDialog();
}

void MainWindow::PrvsBtn()
{
    if (--g_currentPage < 0)
        return;
    showWaitDialog(nullptr);
    renderPreviewPage();
    ui->NxtBtn->setEnabled(true);
    if (g_currentPage <= 1)
        ui->PrvsBtn->setEnabled(false);
    showPage(g_previewLabel);
    ui->SerialLbl->setText(pageIndicator());
    PDLReleaseInstance(g_pdfInstanceId);
    closeWaitDialog();
}

void MainWindow::NxtBtn()
{
    showWaitDialog(nullptr);
    ++g_currentPage;
    renderPreviewPage();
    ui->PrvsBtn->setEnabled(true);
    if (g_currentPage >= g_previewPageCount)
        ui->NxtBtn->setEnabled(false);
    ui->SerialLbl->setText(pageIndicator());
    showPage(g_previewLabel);
    PDLReleaseInstance(g_pdfInstanceId);
    closeWaitDialog();
}
