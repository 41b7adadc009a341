// The file list: files come in through the open-file dialog and drops, are ticked, and are removed.
#include "app/filelist.h"
#include "app/mainwindow.h"
#include "app/uistate.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

void MainWindow::addFileRow(const QString &path, const QString &rejection)
{
    const QFileInfo info(path);
    // Empty, missing, or not a file at all: a folder named "x.pdf" has a size here.
    if (!info.isFile() || info.size() <= 0) {
        notify(rejection);
        return;
    }
    ui->treeWidget->addTopLevelItem(makeFileRow(path, info));
    g_fileList.append(path);
}

void MainWindow::showFileListLayout()
{
    ui->SelectAllChkbox_2->show();
    ui->clearBtn->setEnabled(true);
    ui->clearBtn->show();
    ui->treeWidget->show();
    ui->selectBtn->show();
    ui->RepairBtn->show();
    ui->DragDropLbl->hide();
    ui->Addfilebtn->hide();
    ui->TextLbl->hide();
}

void MainWindow::updateSelectAllSummary()
{
    ui->SelectAllChkbox_2->setCheckState(selectAllSummary(ui->treeWidget));
}

void MainWindow::OnSelectFile()
{
    disposeEngineAndWorker();
    g_pickedFiles.clear();
    // The user's home folder stands in for the system drive the dialog would open on.
    g_pickedFiles = QFileDialog::getOpenFileNames(this, QStringLiteral("Select File"), QDir::homePath(),
                                                  QStringLiteral("PDF File (*.pdf)"));
    for (const QString &path : std::as_const(g_pickedFiles)) {
        if (g_fileList.contains(path, pathCaseSensitivity()))
            continue;
        addFileRow(path, pickedFileRejection(path));
    }
    if (ui->treeWidget->topLevelItemCount() > 0)
        showFileListLayout();
    updateSelectAllSummary();
}

namespace {

// Copy as the drop's action when the source offers it.
bool takeAsCopy(QDropEvent *event)
{
    if (!event->possibleActions().testFlag(Qt::CopyAction))
        return false;
    event->setDropAction(Qt::CopyAction);
    return true;
}

}  // namespace

// The list only points at the files: a drag is taken only as a copy, so that no source deletes a file
// it was told had been moved. One that offers no copy is refused before the drop (Add File still
// lists the file); any other is taken, and the drop decides what is listed.
void MainWindow::dragEnterEvent(QDragEnterEvent *event) { dragMoveEvent(event); }

void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    // Asked again at every move: the proposed action changes with the modifier keys.
    if (takeAsCopy(event))
        event->accept();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    if (g_previewMode || g_repairStarted)
        return;
    g_pickedFiles.clear();
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        if (g_fileList.contains(path, pathCaseSensitivity()))
            continue;
        if (!path.isEmpty() && path.contains(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
            g_pickedFiles.append(path);
            event->accept();
        } else {
            event->ignore();
        }
    }
    // A drop reaches here only from a drag taken as a copy; one handed in otherwise is told the same.
    if (event->isAccepted() && !takeAsCopy(event))
        event->ignore();
    for (const QString &path : std::as_const(g_pickedFiles))
        addFileRow(path, droppedFileRejection(path));
    if (!g_fileList.isEmpty()) {
        showFileListLayout();
        ui->selectBtn->setEnabled(true);
    }
    updateSelectAllSummary();
}

void MainWindow::OnClearList()
{
    QTreeWidget *list = ui->treeWidget;
    if (selectAllSummary(list) == Qt::Unchecked) {
        notify(QStringLiteral("\nSelect file to remove."));
        return;
    }
    for (int i = 0; i < list->topLevelItemCount();) {
        QTreeWidgetItem *row = list->topLevelItem(i);
        if (row->checkState(0) != Qt::Checked) {
            ++i;
            continue;
        }
        g_fileList.removeOne(row->text(0));
        delete list->takeTopLevelItem(i);
    }
    if (list->topLevelItemCount() == 0) {
        ui->clearBtn->setEnabled(false);
        ui->clearBtn->hide();
        ui->selectBtn->hide();
        list->hide();
        ui->RepairBtn->hide();
        ui->SelectAllChkbox_2->hide();
        ui->DragDropLbl->show();
        ui->TextLbl->show();
        ui->Addfilebtn->show();
        g_fileList.clear();
    }
    updateSelectAllSummary();
}

void MainWindow::OnSearchItemClicked(QTreeWidgetItem *, int) { updateSelectAllSummary(); }

void MainWindow::applySelectAll(QCheckBox *box, QTreeWidget *list, int rows)
{
    // Qt has already advanced the box; a click never leaves it partial.
    if (box->checkState() == Qt::PartiallyChecked)
        box->setCheckState(Qt::Checked);
    const Qt::CheckState state = box->checkState();
    rows = std::min(rows, list->topLevelItemCount());
    for (int i = 0; i < rows; ++i)
        list->topLevelItem(i)->setCheckState(0, state);
}

void MainWindow::OnSelectAllChkBox()
{
    applySelectAll(ui->SelectAllChkbox, ui->treeWidget_2, static_cast<int>(g_fileList.size()));
}

void MainWindow::OnSelectAllChkBox_2()
{
    applySelectAll(ui->SelectAllChkbox_2, ui->treeWidget, ui->treeWidget->topLevelItemCount());
}
