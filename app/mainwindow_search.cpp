// The folder search: started by OnSearchFile, listed by TreeView when the worker is done.
#include "app/mainwindow.h"
#include "app/filelist.h"
#include "app/searchthread.h"
#include "app/uistate.h"
#include "repair/runstate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

namespace {

constexpr int kProgressRange = 1000;

}  // namespace

void MainWindow::OnSearchFile()
{
    if (g_searchThread) {
        // A search still running is stopped first, and its last report is handled before this one
        // resets the list; two workers must never fill g_fileList at once.
        g_abortRequested = true;
        g_searchThread->wait();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        delete g_searchThread;
        g_searchThread = nullptr;
    }

    g_searchMode = true;
    g_repairStarted = false;
    g_previewMode = false;
    progressCount = 0;
    ui->progressBar->setValue(0);
    if (g_searchResultsListed) {
        g_searchResultsListed = false;
        g_fileList.clear();
    }
    ui->treeWidget->clear();
    ui->selectBtn->setEnabled(false);
    ui->clearBtn->setEnabled(false);
    ui->stopBtn->show();
    ui->clearBtn->hide();
    ui->progressBar->show();
    ui->progressBar->setRange(0, kProgressRange);

    g_searchThread = new SearchThread;
    g_searchThread->mainWindow = this;
    g_searchThread->searchSubFoldersFlag = searchSubFoldersFlag;
    ui->scanBtn->setEnabled(false);
    g_abortRequested = false;
    g_searchThread->start(QThread::InheritPriority);
}

void MainWindow::TreeView()
{
    g_searchResultsListed = true;
    ui->stopBtn->hide();
    ui->progressBar->hide();
    for (const QString &path : std::as_const(g_fileList)) {
        const QFileInfo info(path);
        auto *row = new QTreeWidgetItem(ui->treeWidget);
        row->setText(0, path);
        row->setText(1, tr("%1").arg(sizeInKb(info.size())));
        row->setText(2, info.lastModified().toString(Qt::TextDate));
        row->setText(3, createdTime(info).toString(Qt::TextDate));
        row->setText(4, info.lastRead().toString(Qt::TextDate));
    }
    ui->selectBtn->setEnabled(true);
    ui->clearBtn->setEnabled(true);
    ui->clearBtn->show();
    // A close confirmed while the search ran waited for its end.
    quitIfCloseWasDeferred();
}
