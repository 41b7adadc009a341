/*
 * Drives the program's single frameless window, whose screens are form widgets shown and hidden in
 * place. The constructor builds the form, adds a scrollable preview image and hides all but the
 * starting controls. It routes the image buttons through eventFilter for hover icons, connects
 * each button to its slot and records the work folder before calling OnRepair. With no title bar,
 * mouse press and release move the window, and on Windows nativeEvent opens popupTaskbarMenu.
 * passRunning treats the Stop button's visibility as a running pass.
 */
#include "app/mainwindow.h"

#include "app/liststyle.h"
#include "app/pdfwidget.h"
#include "app/product.h"
#include "app/stopdialog.h"
#include "app/uistate.h"
#include "platform/privatefolder.h"
#include "platform/settings.h"
#include "repair/pdfrepair.h"
#include "repair/runstate.h"
#include "update/checkupdate.h"
#include "update/updatestate.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QUrl>

namespace {

// The taskbar button asks for its system menu with this message (WM_POPUPSYSTEMMENU).
[[maybe_unused]] constexpr unsigned kPopupSystemMenuMessage = 0x0313;

// Resource paths of a button's two icons: one shown while the pointer is over it, the other at all
// other times.
struct HoverImages {
    const char *hover;
    const char *normal;
};

}  // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    createActions();
    createTaskbarMenu();
    ui->setupUi(this);
    searchSubFoldersFlag = false;
    // Replaces all window flags with the frameless one; popupTaskbarMenu tests this flag before
    // showing anything.
    setWindowFlags(Qt::FramelessWindowHint);

    // The preview label is sized 547 x 385. That is larger than the 451 x 351 scroll area that
    // takes it over through setWidget, so the area can scroll to show all of it.
    g_previewLabel = new QLabel(this);
    g_previewLabel->setBackgroundRole(QPalette::Base);
    g_previewLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    g_previewLabel->setScaledContents(true);
    g_previewLabel->setGeometry(0, 0, 547, 385);
    g_previewArea = new QScrollArea(this);
    g_previewArea->setBackgroundRole(QPalette::Dark);
    g_previewArea->setGeometry(330, 130, 451, 351);
    g_previewArea->setWidget(g_previewLabel);

    for (QWidget *w : std::initializer_list<QWidget *>{ui->frame, ui->widget,
                       ui->scanBtn, ui->SaveBtn,
                       ui->BackBtn, ui->progressBar,
                       ui->stopBtn, g_previewArea})
        w->hide();
    // BackBtn is enabled while still hidden, so it works as soon as a screen shows it.
    ui->BackBtn->setEnabled(true);
    ui->clearBtn->setEnabled(false);
    ui->clearBtn->hide();
    ui->PrvimageLbl->hide();
    ui->SelectAllChkbox->hide();
    ui->SelectAllChkbox_2->hide();
    ui->SelectAllChkbox->setCheckState(Qt::Checked);
    ui->SelectAllChkbox_2->setCheckState(Qt::Checked);
    ui->treeWidget->clear();
    ui->NxtBtn->hide();
    ui->PrvsBtn->hide();
    ui->SerialLbl->hide();

    ui->updateBtn->setToolTip(QStringLiteral("Update"));
    ui->BackBtn->setToolTip(QStringLiteral("Back"));
    ui->MenuButton->setToolTip(QStringLiteral("Menu"));
    ui->AboutBtn->setToolTip(QStringLiteral("About ") + kProductName);
    ui->closeBtn->setToolTip(QStringLiteral("Close ") + kProductName);
    ui->minimizeBtn->setToolTip(QStringLiteral("Minimize ") + kProductName);
    ui->helpBtn_2->setToolTip(kProductName + QStringLiteral(" Help"));

    // Every widget listed here has all its events pass through eventFilter first, so a button
    // added here needs a row in that filter's icon table.
    for (QWidget *w : {ui->Addfilebtn, ui->RepairBtn, ui->selectBtn, ui->clearBtn, ui->scanBtn, ui->BackBtn,
                       ui->SaveBtn, ui->minimizeBtn, ui->closeBtn, ui->stopBtn, ui->MenuButton})
        w->installEventFilter(this);

    ui->widget_2->hide();
    setAcceptDrops(true);
    ui->treeWidget_2->hide();
    ui->PrevTxtLbl->hide();
    ui->treeWidget->setColumnWidth(0, 175);
    ui->FilecountLbl->hide();

    const QString style = listStyleSheet();
    ui->treeWidget->setStyleSheet(style);
    ui->treeWidget_2->setStyleSheet(style);
    g_previewArea->setStyleSheet(style);

    setupConnections();

    // Made for this user alone; a failure shows later, when a repair finds no folder to write into.
    g_outputFolder = workFolderPath();
    g_workFolder = g_outputFolder;

    progressCount = 0;
    OnRepair();
}

MainWindow::~MainWindow()
{
    // A worker still running reports to this window: end its pass quietly while the window is whole.
    quitAfterPass = true;
    disposeEngineAndWorker();
    checkItems.clear();
}

void MainWindow::createActions()
{
    // Restore calls OnMaximize, which shows the window at its normal size; Quit goes through
    // OnClose, as the close button does.
    minimizeAction = new QAction(tr("Mi&nimize"), this);
    connect(minimizeAction, &QAction::triggered, this, &MainWindow::OnMinimize);
    restoreAction = new QAction(tr("&Restore"), this);
    connect(restoreAction, &QAction::triggered, this, &MainWindow::OnMaximize);
    quitAction = new QAction(tr("&Quit"), this);
    connect(quitAction, &QAction::triggered, this, &MainWindow::OnClose);
}

void MainWindow::createTaskbarMenu()
{
    taskbarMenu = new QMenu(this);
    taskbarMenu->addAction(minimizeAction);
    taskbarMenu->addAction(restoreAction);
    taskbarMenu->addSeparator();
    taskbarMenu->addAction(quitAction);
    // Sizes the menu now, so popupTaskbarMenu can use its height to place it above the cursor on
    // the first popup.
    taskbarMenu->adjustSize();
}

void MainWindow::setupConnections()
{
    // An installer left by an interrupted update, removed only from this user's own folder.
    const QString installerFolder =
        platform::temporaryFolder() + QLatin1Char('/') + QLatin1String(kUpdateFolderName);
    // The stale installer is deleted only when claimOwnFolder accepts the folder; otherwise it is
    // left alone.
    if (platform::claimOwnFolder(installerFolder))
        QFile::remove(installerFolder + QLatin1Char('/') + QLatin1String(kInstallerFileName));

    connect(ui->selectBtn, &QPushButton::clicked, this, &MainWindow::OnSelectFile);
    connect(ui->Addfilebtn, &QPushButton::clicked, this, &MainWindow::OnSelectFile);
    connect(ui->MenuButton, &QPushButton::clicked, this, &MainWindow::OnMenuBtn);
    connect(ui->RepairBtn, &QPushButton::clicked, this, &MainWindow::OnScan);
    connect(ui->closeBtn, &QPushButton::clicked, this, &MainWindow::OnClose);
    connect(ui->minimizeBtn, &QPushButton::clicked, this, &MainWindow::OnMinimize);
    connect(ui->SaveBtn, &QPushButton::clicked, this, &MainWindow::OnSave);
    connect(ui->stopBtn, &QPushButton::clicked, this, &MainWindow::OnStop);
    connect(ui->treeWidget, &QTreeWidget::itemClicked, this, &MainWindow::OnSearchItemClicked);
    connect(ui->clearBtn, &QPushButton::clicked, this, &MainWindow::OnClearList);
    connect(ui->AboutBtn, &QPushButton::clicked, this, &MainWindow::OnClickAbout);
    connect(ui->BackBtn, &QPushButton::clicked, this, &MainWindow::OnClickBack);
    connect(ui->updateBtn, &QPushButton::clicked, this, &MainWindow::OnUpdate);
    connect(ui->helpBtn_2, &QPushButton::clicked, this, &MainWindow::OnHelp);
    connect(ui->PrvsBtn, &QPushButton::clicked, this, &MainWindow::PrvsBtn);
    connect(ui->NxtBtn, &QPushButton::clicked, this, &MainWindow::NxtBtn);
    connect(ui->SelectAllChkbox, &QCheckBox::clicked, this, &MainWindow::OnSelectAllChkBox);
    connect(ui->SelectAllChkbox_2, &QCheckBox::clicked, this, &MainWindow::OnSelectAllChkBox_2);
    connect(ui->treeWidget_2, &QTreeWidget::itemClicked, this, &MainWindow::OnTreeItemClicked);
}

void MainWindow::ShowHomeScreen()
{
    // The tree is enabled yet hidden, and RepairBtn is enabled yet hidden, so the next screen only
    // has to show them.
    ui->treeWidget->setEnabled(true);
    ui->treeWidget->hide();
    ui->frame->hide();
    ui->progressBar->hide();
    ui->RepairBtn->setEnabled(true);
    ui->stopBtn->hide();
    ui->clearBtn->setEnabled(false);
    ui->SaveBtn->hide();
    ui->RepairBtn->hide();
    ui->selectBtn->hide();
    ui->MenuButton->show();
}

int MainWindow::ask(const QString &question)
{
    StopDialog dialog(this, true, question);
    dialog.setWindowTitle(kProductName);
    return dialog.exec();
}

void MainWindow::notify(const QString &notice)
{
    StopDialog dialog(this, false, notice);
    dialog.setWindowTitle(kProductName);
    dialog.exec();
}

// Stop's own hidden flag is the running state, so Stop must be shown exactly while a pass runs.
// isHidden reads only the button's own state, not its ancestors'.
bool MainWindow::passRunning() const { return !ui->stopBtn->isHidden(); }

void MainWindow::OnMenuBtn()
{
    if (g_menuOpen) {
        g_menuOpen = false;
        ui->widget_2->hide();
    } else {
        ui->widget_2->show();
        g_menuOpen = true;
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Built once, on the first call. The keys are object names, so renaming a button in the form
    // drops it from the table.
    static const QHash<QString, HoverImages> images = {
        {QStringLiteral("MenuButton"), {":/Images/MenuRed.png", ":/Images/Menu.png"}},
        {QStringLiteral("stopBtn"), {":/Images/Stop 2.png", ":/Images/Stop 1.png"}},
        {QStringLiteral("RepairBtn"), {":/Images/Repair 2.png", ":/Images/Repair 1.png"}},
        {QStringLiteral("selectBtn"), {":/Images/add 2.png", ":/Images/add 1.png"}},
        {QStringLiteral("Addfilebtn"), {":/Images/Add file 2.png", ":/Images/Add file 1.png"}},
        {QStringLiteral("clearBtn"), {":/Images/Remove File 2.png", ":/Images/Remove File 1.png"}},
        {QStringLiteral("BackBtn"), {":/Images/back-2.png", ":/Images/back-1.png"}},
        {QStringLiteral("SaveBtn"), {":/Images/save-2.png", ":/Images/save-1.png"}},
        {QStringLiteral("minimizeBtn"), {":/Images/minimize-2.png", ":/Images/minimize-1.png"}},
        {QStringLiteral("closeBtn"), {":/Images/close-2.png", ":/Images/close-1.png"}},
    };
    auto *button = qobject_cast<QPushButton *>(watched);
    const auto found = button ? images.constFind(button->objectName()) : images.constEnd();
    if (found == images.constEnd())
        return true;  // scanBtn: watched, never shown, every event swallowed
    const bool enter = event->type() == QEvent::Enter;
    // Only Enter and Leave change icons; all other events go on to the base class.
    if (!enter && event->type() != QEvent::Leave)
        return QMainWindow::eventFilter(watched, event);
    // BackBtn swaps icons only in g_previewMode; elsewhere its hover events pass on. Other
    // disabled buttons, except MenuButton, ignore Enter but still get the normal icon back on
    // Leave, so a disabled RepairBtn keeps "Repair 1.png".
    if (button == ui->BackBtn) {
        if (!g_previewMode)
            return QMainWindow::eventFilter(watched, event);
    } else if (enter && button != ui->MenuButton && !button->isEnabled()) {
        return true;
    }
    button->setIcon(QIcon(QString::fromLatin1(enter ? found->hover : found->normal)));
    // Returning true keeps Enter and Leave from reaching the button itself.
    return true;
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    // Only a left press starts a drag; the position is in window coordinates.
    if (event->button() == Qt::LeftButton) {
        isDragging = true;
        pressPos = event->position().toPoint();
    }
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isDragging) {
        const QPoint releasePos = event->position().toPoint();
        // The window moves once, on release, by the offset between press and release. A press at
        // (10, 10) and a release at (60, 30) move it by (50, 20).
        move(pos() + (releasePos - pressPos));
        pressPos = releasePos;
        isDragging = false;
    }
}

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
#ifdef Q_OS_WIN
    // On Windows the message is a MSG. Its id is compared with the taskbar's system-menu request,
    // and on a match the menu pops up at the cursor.
    if (static_cast<const MSG *>(message)->message == kPopupSystemMenuMessage)
        popupTaskbarMenu(QCursor::pos());
#else
    // X11 and Wayland send no such message: the window manager draws its own taskbar menu.
    Q_UNUSED(message);
#endif
    Q_UNUSED(eventType);
    Q_UNUSED(result);
    // Returns false, so Qt still handles every native message itself.
    return false;
}

void MainWindow::popupTaskbarMenu(const QPoint &cursor)
{
    if (!windowFlags().testFlag(Qt::FramelessWindowHint))
        return;
    // Minimize is offered unless the window is already minimized; Restore only when it is
    // minimized or maximized.
    minimizeAction->setEnabled(!isMinimized());
    restoreAction->setEnabled(isMinimized() || isMaximized());
    // The menu's bottom edge is put at the cursor: with a 70-pixel menu and the cursor at y 1000,
    // it opens at y 930.
    taskbarMenu->move(cursor.x(), cursor.y() - taskbarMenu->height());
    taskbarMenu->show();
}

void MainWindow::OnMinimize() { showMinimized(); }

void MainWindow::OnMaximize() { showNormal(); }

void MainWindow::OnUpdate()
{
    QCheckUpdate check(this);
    check.exec();
}

void MainWindow::OnHelp()
{
    // Reads the same "Path" setting as the about box's licence button and hands help.chm inside
    // that folder to the desktop's handler.
    const QString folder = platform::productSetting(QStringLiteral("Path")).toString();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder + QStringLiteral("/help.chm")));
}

