#pragma once
// The program's only window: a frameless 801 x 560 surface whose screens (home, file list, repair,
// preview) are sets of form widgets shown or hidden in place. Every user action ends in one of its slots.
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <memory>

#include "app/mainwindowform.h"

class QAction;
class QCheckBox;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class WaitDialog;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The taskbar button's system menu, shown with its bottom-left corner at `cursor`. The platform's
    // native message for that request lands here.
    void popupTaskbarMenu(const QPoint &cursor);

    // A signal asks the program to end: it ends as Close does, without the question; a running pass is
    // stopped first and its worker waited for.
    void closeOnSignal();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;

private slots:
    void OnSelectFile();
    void OnMenuBtn();
    void OnScan();
    void OnClose();
    void OnMinimize();
    void OnMaximize();
    void OnRepair();
    void OnClickedHome();
    void OnStop();
    void PrvsBtn();
    void NxtBtn();
    void OnSearchItemClicked(QTreeWidgetItem *item, int column);
    void OnTreeItemClicked(QTreeWidgetItem *item, int column);
    void TreeView();
    void OnSearchFile();
    void OnClearList();
    void ShowPasswordDialog();
    void OnClickBack();
    void junkfileMsg();
    void ImageUncheck(int);
    void OnClickAbout();
    void OnUpdate();
    void OnHelp();
    void OnSelectAllChkBox();
    void OnSelectAllChkBox_2();
    void OnSelectionChange();
    void showmessage();

public slots:
    void showProgressBar();
    void ShowPreview();
    void updatetree(int count);
    void OnSave();
    void OnProcessComplete(bool);
    void OnProcessAborted();

private:
    void createActions();
    void createTaskbarMenu();
    void setupConnections();
    void ShowHomeScreen();
    void ClearWorkFolder();

    // StopDialog titled with the product name, run modally; 1 for Yes or OK, 0 otherwise.
    int ask(const QString &question);
    void notify(const QString &notice);

    void disposeEngineAndWorker();
    // Deletes the current worker once it has finished, serving its reports meanwhile.
    void disposeWorker();
    // Creates and starts the worker of a repair pass or a save pass.
    void startPass(bool savePass);
    // Opens the previewed file in a live document-layer instance and renders g_currentPage into the
    // preview image; the caller releases the instance.
    void renderPreviewPage();
    void showWaitDialog(QWidget *parent);
    void closeWaitDialog();
    // A repair or save pass is running: its Stop button is up.
    bool passRunning() const;
    // Called at the end of every pass: a system close confirmed or a signal received during the pass
    // takes effect now.
    void quitIfCloseWasDeferred();
    // What Close does once confirmed: empties the work folder, lets go of the engine and the worker,
    // ends a viewer and the event loop.
    void leaveAsClose();
    // Ends the event loop of main, which then returns 0.
    void endEventLoop();

    void addFileRow(const QString &path, const QString &rejection);
    void showFileListLayout();
    void updateSelectAllSummary();
    void applySelectAll(QCheckBox *box, QTreeWidget *list, int rows);

    std::unique_ptr<Ui::MainWindow> ui;
    int progressCount = 0;
    bool isDragging = false;
    QPoint pressPos;
    QAction *minimizeAction = nullptr;
    QAction *restoreAction = nullptr;
    QAction *quitAction = nullptr;
    QMenu *taskbarMenu = nullptr;
    bool searchSubFoldersFlag = false;
    QList<QTreeWidgetItem *> checkItems;
    QTreeWidgetItem *checkItem = nullptr;
    WaitDialog *waitDialog = nullptr;
    bool quitAfterPass = false;
    // A signal asked the program to end; later ones change nothing.
    bool endingOnSignal = false;
    // leaveAsClose has begun.
    bool leaving = false;
    // One of the end-of-pass slots has taken the end of the current pass.
    bool passEndHandled = true;
};

// The message Repair shows when no work folder can be made, in $TMPDIR or in /tmp.
QString noWorkFolderText();
