// Leaving the repair and preview screens, and ending the program.
#include "app/acrobat.h"
#include "app/mainwindow.h"
#include "app/uistate.h"
#include "platform/privatefolder.h"
#include "repair/pdfrepair.h"
#include "repair/runstate.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>

void MainWindow::ClearWorkFolder()
{
    // Files and links, dangling ones too; sub-folders stay.
    platform::clearPrivateFolder(workFolderPath());
}

void MainWindow::OnClickBack()
{
    // A save pass still copies out of the work folder and reports rows of the repair list that Back
    // would empty: refuse, as Close does.
    if (passRunning()) {
        notify(QStringLiteral("\nStop currently running process to go back."));
        return;
    }
    progressCount = 0;
    ui->progressBar->setValue(0);
    TerminateAcrobat();
    if (!ask(QStringLiteral("\n\nYou will have to rescan the file to preview it again.\n"
                            "Do you want to close preview window?")))
        return;
    checkItems.clear();
    g_previewMode = false;
    ClearWorkFolder();
    g_repairStarted = false;

    for (QWidget *w : std::initializer_list<QWidget *>{ui->BackBtn, ui->SaveBtn,
                       ui->treeWidget_2, ui->PrevTxtLbl,
                       g_previewLabel, ui->PrvimageLbl,
                       g_previewArea, ui->SelectAllChkbox})
        w->hide();
    ui->SelectAllChkbox_2->show();
    ui->PrevTxtLbl->setText(QStringLiteral("Repairing Selected PDF Files"));
    ui->interfaceImg->setPixmap(QPixmap(QStringLiteral(":/Images/interface -2.png")));
    ui->treeWidget_2->clear();
    g_outputPaths.clear();
    ui->FilecountLbl->hide();

    ShowHomeScreen();
    showFileListLayout();
    ui->NxtBtn->hide();
    ui->PrvsBtn->hide();
    ui->SerialLbl->hide();
    g_inputPaths.clear();
}

void MainWindow::OnClose()
{
    if (passRunning()) {
        notify(QStringLiteral("\nStop currently running process to close application."));
        return;
    }
    if (!ask(QStringLiteral("\nDo you want to close the application?")))
        return;
    leaveAsClose();
}

void MainWindow::leaveAsClose()
{
    leaving = true;
    ClearWorkFolder();
    if (g_searchResultsListed) {
        g_searchResultsListed = false;
        g_fileList.clear();
    }
    checkItems.clear();
    disposeEngineAndWorker();
    TerminateAcrobat();
    endEventLoop();
}

void MainWindow::closeOnSignal()
{
    // Close is already under way, or an earlier signal's end.
    if (endingOnSignal || leaving)
        return;
    endingOnSignal = true;
    // No end-of-pass message from here on: nobody is there to answer it.
    quitAfterPass = true;
    if (passRunning()) {
        // The worker may be inside a file or waiting for this thread to take its report: stop it, and
        // leave when it has ended (quitIfCloseWasDeferred).
        g_abortRequested = true;
        return;
    }
    leaveAsClose();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!ask(QStringLiteral("\nDo you want to close the application?"))) {
        event->ignore();
        return;
    }
    if (passRunning()) {
        // Quitting now would destroy a running worker. Stop the pass and quit when it reports its end;
        // the GUI thread keeps serving the worker's reports meanwhile.
        g_abortRequested = true;
        quitAfterPass = true;
        event->ignore();
        return;
    }
    endEventLoop();
    close();
}

void MainWindow::quitIfCloseWasDeferred()
{
    if (!quitAfterPass)
        return;
    if (endingOnSignal) {
        leaveAsClose();
        return;
    }
    quitAfterPass = false;
    endEventLoop();
}

void MainWindow::endEventLoop()
{
    // Not QCoreApplication::quit(): that first closes every window, which would ask the closing
    // question a second time.
    QCoreApplication::exit(0);
}

void MainWindow::OnClickedHome()
{
    progressCount = 0;
    ui->progressBar->setValue(0);
    QString question;
    if (g_searchMode && g_previewMode)
        question = QStringLiteral("\nThis will lead to loss of 'Find Files' result and scan result of \n"
                                  "selected file.\nAre you sure to go to 'Home' screen?");
    else if (g_searchMode)
        question = QStringLiteral("\nThis will lead to loss of 'Find Files' result.\n\nAre you sure to go back?");
    else if (g_previewMode)
        question = QStringLiteral("\nYou will have to rescan the file to preview it again.\n\n"
                                  "Do you want to close preview window?");
    if (!question.isEmpty() && !ask(question))
        return;
    g_searchMode = false;
    g_previewMode = false;
    if (g_searchResultsListed) {
        g_searchResultsListed = false;
        g_fileList.clear();
    }
    checkItems.clear();
    // The viewer slot hosts no control, so there is nothing to release.
    for (QWidget *w : std::initializer_list<QWidget *>{ui->frame, ui->progressBar,
                       ui->SaveBtn, ui->BackBtn,
                       ui->scanBtn, g_previewArea,
                       ui->stopBtn})
        w->hide();
    ui->AboutBtn->show();
    ui->updateBtn->show();
    ui->MenuButton->show();
    ui->treeWidget->clear();
    ui->interfaceImg->setPixmap(QPixmap(QStringLiteral(":/Images/interface -2.png")));
    ClearWorkFolder();
    if (g_saveDone && g_repairEngine)
        g_repairEngine->reset();
}
