// The repair screen: the repair queue, the worker's reports, stopping a pass and the end of a pass.
#include "app/filelist.h"
#include "app/mainwindow.h"
#include "app/pdfwidget.h"
#include "app/recoverythread.h"
#include "app/uistate.h"
#include "repair/pdfrepair.h"
#include "repair/runstate.h"

#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <utility>

namespace {

constexpr int kProgressMaximum = 1000;
constexpr int kQueueColumnWidth = 200;

const QString kRepaired = QStringLiteral("Repaired");

QString fileCounterText(int next, int total)
{
    return QStringLiteral("Repairing file %1 of %2").arg(next).arg(total);
}

// Waits for the worker to return from run() without blocking the GUI thread: a worker still inside a
// pass may be waiting in a blocking report that only this thread's event loop can serve.
void waitUntilFinished(RecoveryThread *worker)
{
    if (worker->isRunning() && !worker->isFinished()) {
        QEventLoop loop;
        QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
        if (!worker->isFinished())
            loop.exec();
    }
    worker->wait();
}

}  // namespace

QString noWorkFolderText()
{
    return QStringLiteral("\nNo work folder can be made in $TMPDIR or /tmp:\n"
                          "no file can be repaired.");
}

void MainWindow::disposeWorker()
{
    if (RecoveryThread *worker = std::exchange(g_recoveryThread, nullptr)) {
        // Its end no longer concerns this window.
        disconnect(worker, &QThread::finished, this, nullptr);
        if (!worker->isFinished())
            g_abortRequested = true;
        waitUntilFinished(worker);
        delete worker;
    }
}

void MainWindow::disposeEngineAndWorker()
{
    disposeWorker();
    delete g_repairEngine;
    g_repairEngine = nullptr;
}

void MainWindow::startPass(bool savePass)
{
    auto *worker = new RecoveryThread;
    g_recoveryThread = worker;
    worker->mainWindow = this;
    connect(worker, &RecoveryThread::ShowSummary, this, &MainWindow::OnProcessComplete);
    // After the pass's last signal: a pass whose end no slot took (a stop confirmed after the worker's
    // last look at the flag) still leaves the screen, and a close confirmed during the pass happens now.
    connect(worker, &QThread::finished, this, [this] {
        if (!passEndHandled)
            OnProcessAborted();
        quitIfCloseWasDeferred();
    });
    passEndHandled = false;
    // A pass started while the program ends on a signal (the previous worker was still being waited
    // for) stops at once.
    g_abortRequested = endingOnSignal;
    g_saveMode = savePass;
    worker->start(QThread::InheritPriority);
}

void MainWindow::OnScan()
{
    g_fileList.clear();
    g_outputPaths.clear();
    g_inputPaths.clear();
    g_pageCounts.clear();
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = ui->treeWidget->topLevelItem(i);
        if (row->checkState(0) == Qt::Checked)
            g_fileList.append(row->text(0));
    }
    if (g_fileList.isEmpty()) {
        notify(QStringLiteral("\nSelect atleast one file to repair."));
        return;
    }
    // Checked again for every pass: the folder may have been removed or replaced since the start.
    g_workFolder = workFolderPath();
    if (g_workFolder.isEmpty()) {
        // Without one no file can be repaired; saying so once beats calling every file junk.
        notify(noWorkFolderText());
        return;
    }
    g_repairStarted = true;
    ui->progressBar->setValue(0);
    ClearWorkFolder();
    g_outputFolder = g_workFolder;

    const int total = int(g_fileList.size());
    ui->treeWidget->hide();
    ui->treeWidget_2->show();
    ui->treeWidget_2->header()->setEnabled(false);
    ui->stopBtn->show();
    ui->progressBar->setRange(0, kProgressMaximum);
    ui->progressBar->setValue(0);
    ui->progressBar->show();
    ui->FilecountLbl->show();
    ui->SaveBtn->show();
    ui->stopBtn->raise();
    ui->BackBtn->show();
    ui->BackBtn->setEnabled(false);
    for (QWidget *w : std::initializer_list<QWidget *>{ui->RepairBtn, ui->selectBtn, ui->clearBtn,
                       ui->SelectAllChkbox_2, ui->MenuButton, ui->frame, ui->widget, ui->widget_2,
                       g_previewArea})
        w->hide();
    ui->SelectAllChkbox->setCheckState(Qt::Checked);
    ui->SelectAllChkbox->setEnabled(false);
    ui->SelectAllChkbox->show();
    ui->PrevTxtLbl->show();
    ui->PrvimageLbl->setPixmap(QPixmap(QStringLiteral(":/Images/preview.png")));
    ui->PrvimageLbl->show();
    ui->interfaceImg->setPixmap(QPixmap(QStringLiteral(":/Images/interface -1.png")));
    ui->treeWidget_2->setFocus();
    ui->FilecountLbl->setText(fileCounterText(1, total));

    for (int j = 0; j < total; ++j) {
        const QString &path = g_fileList.at(j);
        g_inputPaths.append(path);
        auto *row = new QTreeWidgetItem(ui->treeWidget_2);
        row->setText(0, path);
        row->setCheckState(0, Qt::Checked);
        row->setFlags(row->flags() & ~Qt::ItemIsEnabled);
        row->setText(1, j == 0 ? QStringLiteral("Repairing") : QStringLiteral("Queued"));
        row->setTextAlignment(1, Qt::AlignHCenter);
        ui->treeWidget_2->setColumnWidth(0, kQueueColumnWidth);
    }

    disposeEngineAndWorker();
    g_repairEngine = new PdfRepair;
    startPass(false);
}

void MainWindow::OnStop()
{
    if (!ask(QStringLiteral("\nDo you want to stop currently running process?")))
        return;
    // The pass goes on while the question is open; a Yes given after it ended has nothing to stop.
    if (!passRunning())
        return;
    g_abortRequested = true;
    ui->treeWidget->setEnabled(true);
    ui->FilecountLbl->hide();
}

void MainWindow::updatetree(int count)
{
    QTreeWidget *list = ui->treeWidget_2;
    const int rows = list->topLevelItemCount();
    if (count >= 0 && count < rows) {
        QTreeWidgetItem *row = list->topLevelItem(count);
        QTreeWidgetItem *next = count + 1 < rows ? list->topLevelItem(count + 1) : nullptr;
        if (!g_saveMode && next)
            ui->FilecountLbl->setText(fileCounterText(count + 2, rows));
        auto failed = [&](const QString &status) {
            row->setCheckState(0, Qt::Unchecked);
            // Keeps the output names aligned with the rows.
            g_outputPaths.append(QDir::tempPath());
            row->setText(1, status);
            if (next)
                next->setText(1, QStringLiteral("Repairing"));
        };
        if (g_saveMode) {
            row->setCheckState(0, Qt::Unchecked);
        } else if (g_fileEncrypted) {
            failed(QStringLiteral("Encrypted"));
        } else if (g_fileNotRepairable) {
            failed(QStringLiteral("junk file"));
        } else if (g_abortRequested) {
            row->setCheckState(0, Qt::Unchecked);
            row->setText(1, QStringLiteral("Aborted"));
            if (count < g_outputPaths.size())
                g_outputPaths.removeAt(count);
        } else {
            row->setText(1, kRepaired);
            if (next)
                next->setText(1, QStringLiteral("Repairing"));
        }
    }
    ui->SelectAllChkbox->setCheckState(selectAllSummary(list));
}

void MainWindow::showProgressBar()
{
    progressCount = progressCount >= kProgressMaximum ? 0 : progressCount + 1;
    ui->progressBar->setValue(progressCount);
}

void MainWindow::ShowPreview()
{
    passEndHandled = true;
    g_previewMode = true;
    ui->treeWidget->setEnabled(true);
    ui->treeWidget_2->setEnabled(true);
    ui->treeWidget_2->header()->setEnabled(true);
    for (QWidget *w : std::initializer_list<QWidget *>{ui->stopBtn, ui->progressBar, ui->FilecountLbl,
                       ui->RepairBtn, ui->selectBtn, ui->clearBtn})
        w->hide();
    ui->SaveBtn->show();
    ui->SaveBtn->setEnabled(true);
    ui->BackBtn->setEnabled(true);
    ui->SelectAllChkbox->setEnabled(true);

    const int rows = ui->treeWidget_2->topLevelItemCount();
    int repaired = 0;
    for (int i = 0; i < rows; ++i) {
        QTreeWidgetItem *row = ui->treeWidget_2->topLevelItem(i);
        if (row->checkState(0) == Qt::Checked && row->text(1) == kRepaired) {
            row->setFlags(row->flags() | Qt::ItemIsEnabled);
            ++repaired;
        }
    }
    if (repaired == rows && !quitAfterPass)
        notify(QStringLiteral("Selected files repaired successfully."));
    ui->PrevTxtLbl->setText(QStringLiteral("Selected PDF Files Repaired Successfully"));
}

void MainWindow::OnProcessAborted()
{
    passEndHandled = true;
    if (!quitAfterPass)
        notify(QStringLiteral("\nProcess aborted."));
    ui->treeWidget_2->setEnabled(true);
    ui->treeWidget_2->header()->setEnabled(true);
    ui->stopBtn->hide();
    ui->progressBar->hide();
    ui->SaveBtn->show();
    ui->SaveBtn->setEnabled(true);
    ui->BackBtn->setEnabled(true);
    ui->clearBtn->setEnabled(true);
    g_previewMode = true;
    ui->PrevTxtLbl->setText(QStringLiteral("Selected PDF Files Repaired Successfully"));
    for (int i = 0; i < ui->treeWidget_2->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = ui->treeWidget_2->topLevelItem(i);
        if (row->checkState(0) == Qt::Checked)
            row->setFlags(row->flags() | Qt::ItemIsEnabled);
    }
}

void MainWindow::OnProcessComplete(bool ok)
{
    if (!ok || g_abortRequested)
        return;
    passEndHandled = true;
    ui->progressBar->setValue(kProgressMaximum);
    ui->stopBtn->hide();
    ui->progressBar->hide();
    const QStringList failed = g_recoveryThread ? g_recoveryThread->failedCopies() : QStringList();
    if (!quitAfterPass)
        notify(failed.isEmpty() ? QStringLiteral("\nProcess completed successfully") : saveFailureText(failed));
    ui->SaveBtn->show();
    ui->SaveBtn->setEnabled(true);
}

void MainWindow::OnRepair()
{
    disposeEngineAndWorker();
    ShowHomeScreen();
}

// Nothing connects the slots below; they keep their places in the slot list.

void MainWindow::junkfileMsg()
{
    // Acts only for a file found to have no pages, which nothing reports: no effect.
}

void MainWindow::ImageUncheck(int state)
{
    // checkItems is never filled.
    for (QTreeWidgetItem *item : std::as_const(checkItems))
        item->setCheckState(0, Qt::CheckState(state));
}

void MainWindow::OnSelectionChange()
{
    const QTreeWidget *list = ui->treeWidget_2;
    const int rows = list->topLevelItemCount();
    int checked = 0;
    for (int i = 0; i < rows; ++i)
        if (list->topLevelItem(i)->checkState(0) == Qt::Checked)
            ++checked;
    ui->SelectAllChkbox->setCheckState(checked == rows ? Qt::Checked
                                       : checked == 0  ? Qt::Unchecked
                                                       : Qt::PartiallyChecked);
}

void MainWindow::showmessage()
{
    notify(QStringLiteral("\nThe open password you have provided is not valid.\nPlease check the password."));
}
