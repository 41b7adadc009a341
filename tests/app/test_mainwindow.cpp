// The main window itself: start-up, the stacking of the form, hover images, the frameless drag, the
// menu panel, the taskbar menu and the help launcher.
#include "shelltest.h"

#include "app/uistate.h"
#include "repair/runstate.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QUrl>


namespace {

// The widgets visible at start-up, in the order visibleWidgets() is expected to report them.
const QStringList kHomeScreen = {"Addfilebtn", "DragDropLbl", "MenuButton", "TextLbl",
                                 "closeBtn",   "interfaceImg", "minimizeBtn"};

}  // namespace

// Besides the window's size, flags and title, start-up must have made the work folder: a fixed
// name under the system temporary folder, kept with a trailing slash and also used as the output
// folder. The label's text is checked by its length only.
TEST_F(ShellTest, StartsFramelessOnTheHomeScreen)
{
    EXPECT_EQ(visibleWidgets(), kHomeScreen);
    EXPECT_EQ(window->size(), QSize(801, 560));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->windowTitle(), "Korvane Ulvarin Repair for PDF");
    EXPECT_TRUE(window->acceptDrops());
    EXPECT_TRUE(QFileInfo(workFolder()).isDir());
    EXPECT_EQ(g_workFolder, QDir::tempPath() + "/KWTXNR/");
    EXPECT_EQ(g_outputFolder, g_workFolder);
    EXPECT_EQ(widget<QWidget>("TextLbl")->property("text").toString().size(), 108);
}

// A second MainWindow built while the fixture's window exists must delete the leftover installer
// under the temporary folder's Korvane directory, but leave the files of the shared work folder
// alone.
TEST_F(ShellTest, ConstructionRemovesALeftOverInstallerAndKeepsTheWorkFolder)
{
    const QString installer = QDir::tempPath() + "/Korvane/kwtxnr.exe";
    QDir().mkpath(QFileInfo(installer).path());
    writeFile(installer, 10);
    writeFile(workFolder() + "/kept.pdf", 10);

    // Lives on the stack until the end of the test, alongside the fixture's window.
    MainWindow second;  // what a refused second copy does too
    EXPECT_FALSE(QFile::exists(installer));
    EXPECT_TRUE(QFile::exists(workFolder() + "/kept.pdf"));
}

// When Korvane is a symlink to another folder, construction must not follow it, so the file in the
// link's target survives; QFile::remove at the end deletes only the link.
TEST_F(ShellTest, ConstructionRemovesNothingThroughALinkNamedLikeTheUpdateFolder)
{
    const QString korvane = QDir::tempPath() + "/Korvane";
    const QString elsewhere = filesFolder() + "/elsewhere";
    // Any real Korvane folder left by an earlier test is removed first, because QFile::link fails
    // when the link name already exists.
    QDir(korvane).removeRecursively();
    QDir().mkpath(elsewhere);
    writeFile(elsewhere + "/kwtxnr.exe", 10);
    ASSERT_TRUE(QFile::link(elsewhere, korvane));

    MainWindow second;
    EXPECT_TRUE(QFile::exists(elsewhere + "/kwtxnr.exe"));
    QFile::remove(korvane);
}

TEST_F(ShellTest, LaterSiblingsCoverEarlierOnesAtTheSamePlace)
{
    // Near the top-left corner, away from the Add File button that lies over the middle of the list.
    auto topmostAt = [&](const char *name) {
        // childAt returns the topmost visible child at a point, so each check shows which of two
        // overlapping siblings is on top.
        QWidget *w = widget(name);
        // mapTo turns the point 10,10 inside the named widget into window coordinates for childAt.
        return window->childAt(w->mapTo(window.get(), QPoint(10, 10)));
    };
    button("SaveBtn")->show();
    button("stopBtn")->show();
    EXPECT_EQ(topmostAt("SaveBtn"), button("stopBtn"));

    widget("treeWidget")->show();
    // The drop hint label is visible on the home screen and lies over the file list.
    EXPECT_EQ(topmostAt("treeWidget"), widget("DragDropLbl"));

    widget("PrvimageLbl")->show();
    g_previewArea->show();
    // childAt finds the deepest child, here a widget inside the scroll area, so the check uses
    // isAncestorOf rather than equality.
    EXPECT_TRUE(g_previewArea->isAncestorOf(topmostAt("PrvimageLbl")));
}

// One button, with the resource images expected while the pointer is over it and after it leaves.
struct HoverCase {
    const char *button;
    const char *hover;
    const char *normal;
};

// Enter and Leave events are sent directly, so no real pointer is needed; images are compared as
// pixels at the button's icon size because separately built QIcon objects do not share a cache
// key.
TEST_F(ShellTest, HoverSwapsTheImagesOfEnabledButtons)
{
    const HoverCase cases[] = {
        {"MenuButton", ":/Images/MenuRed.png", ":/Images/Menu.png"},
        {"stopBtn", ":/Images/Stop 2.png", ":/Images/Stop 1.png"},
        {"RepairBtn", ":/Images/Repair 2.png", ":/Images/Repair 1.png"},
        {"selectBtn", ":/Images/add 2.png", ":/Images/add 1.png"},
        {"Addfilebtn", ":/Images/Add file 2.png", ":/Images/Add file 1.png"},
        {"clearBtn", ":/Images/Remove File 2.png", ":/Images/Remove File 1.png"},
        {"SaveBtn", ":/Images/save-2.png", ":/Images/save-1.png"},
        {"minimizeBtn", ":/Images/minimize-2.png", ":/Images/minimize-1.png"},
        {"closeBtn", ":/Images/close-2.png", ":/Images/close-1.png"},
    };
    for (const HoverCase &c : cases) {
        SCOPED_TRACE(c.button);
        QPushButton *b = button(c.button);
        b->setEnabled(true);
        // The cache key changes when a new icon is set, which shows that Enter replaced the icon.
        const qint64 before = b->icon().cacheKey();
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(b, &enter);
        EXPECT_NE(b->icon().cacheKey(), before);
        EXPECT_EQ(iconImage(b->icon(), b->iconSize()), iconImage(QIcon(c.hover), b->iconSize()));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b, &leave);
        EXPECT_EQ(iconImage(b->icon(), b->iconSize()), iconImage(QIcon(c.normal), b->iconSize()));
    }
}

// Disabled buttons keep their image on Enter, except the menu button; Back swaps only while
// g_previewMode is set, even when it is enabled.
TEST_F(ShellTest, HoverLeavesDisabledButtonsAloneExceptMenuAndBackInPreview)
{
    auto swapsOnEnter = [](QPushButton *b) {
        const qint64 before = b->icon().cacheKey();
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(b, &enter);
        return b->icon().cacheKey() != before;
    };
    QPushButton *repair = button("RepairBtn");
    repair->setEnabled(false);
    EXPECT_FALSE(swapsOnEnter(repair));

    QPushButton *menu = button("MenuButton");
    menu->setEnabled(false);
    EXPECT_TRUE(swapsOnEnter(menu));

    // Repair screen: Back is shown but disabled and the preview is not active.
    QPushButton *back = button("BackBtn");
    back->show();
    back->setEnabled(false);
    g_previewMode = false;
    EXPECT_FALSE(swapsOnEnter(back));
    back->setEnabled(true);
    EXPECT_FALSE(swapsOnEnter(back));

    // Preview screen.
    g_previewMode = true;
    EXPECT_TRUE(swapsOnEnter(back));
    EXPECT_EQ(iconImage(back->icon(), back->iconSize()), iconImage(QIcon(":/Images/back-2.png"), back->iconSize()));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(back, &leave);
    EXPECT_EQ(iconImage(back->icon(), back->iconSize()), iconImage(QIcon(":/Images/back-1.png"), back->iconSize()));
}

TEST_F(ShellTest, DraggingTheBackgroundMovesTheWindowOnReleaseOnly)
{
    QWidget *background = widget("interfaceImg");
    const QPoint start = window->pos();
    QTest::mousePress(background, Qt::LeftButton, {}, QPoint(100, 300));
    // The move carries the held left button in its buttons but no button of its own, as a real
    // drag does, and must not move the window.
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 300), background->mapToGlobal(QPointF(150, 300)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(background, &move);
    EXPECT_EQ(window->pos(), start);
    QTest::mouseRelease(background, Qt::LeftButton, {}, QPoint(150, 300));
    // The window moves by the release point minus the press point: 150 - 100 = 50 across and 0
    // down.
    EXPECT_EQ(window->pos(), start + QPoint(50, 0));

    // A release without a press, and the right button, move nothing.
    QTest::mouseRelease(background, Qt::LeftButton, {}, QPoint(250, 300));
    // The stray release came after the first release ended the drag, so it moved nothing; a
    // right-button drag of 80 by 30 is ignored too.
    QTest::mousePress(background, Qt::RightButton, {}, QPoint(100, 300));
    QTest::mouseRelease(background, Qt::RightButton, {}, QPoint(180, 330));
    EXPECT_EQ(window->pos(), start + QPoint(50, 0));
}

// The button keeps its own record of the panel being open, apart from the panel's visibility, so a
// panel hidden by other code takes one extra click to show again.
TEST_F(ShellTest, MenuButtonTogglesThePanelAndRemembersAPanelHiddenByAScreen)
{
    QPushButton *menu = button("MenuButton");
    QWidget *panel = widget("widget_2");
    QTest::mouseClick(menu, Qt::LeftButton);
    EXPECT_TRUE(panel->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());

    QTest::mouseClick(menu, Qt::LeftButton);
    // A repair pass hides the panel and the menu button while the panel is open...
    panel->hide();
    menu->hide();
    menu->show();
    // ...so the first click only forgets it was open, the second shows it.
    QTest::mouseClick(menu, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton);
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(ShellTest, TaskbarMenuOffersWhatTheWindowStateAllows)
{
    // Finds the taskbar menu as a QMenu child of the window.
    auto *menu = window->findChild<QMenu *>();
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (QAction *a : menu->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The texts are compared with their mnemonic ampersands, so the keys n, R and Q are part of
    // the check.
    EXPECT_EQ(entries, QStringList({"Mi&nimize", "&Restore", "-", "&Quit"}));
    QAction *minimize = menu->actions().at(0);
    QAction *restore = menu->actions().at(1);

    // The menu opens above the given point: its bottom edge is expected at y 500, so its top is
    // 500 minus its height, within 4 pixels.
    window->popupTaskbarMenu(QPoint(300, 500));
    EXPECT_TRUE(menu->isVisible());
    // The offscreen platform adds its own small frame offset to a popup's position.
    EXPECT_LE((menu->pos() - QPoint(300, 500 - menu->height())).manhattanLength(), 4);
    EXPECT_TRUE(minimize->isEnabled());
    EXPECT_FALSE(restore->isEnabled());
    menu->hide();

    // Minimize is enabled only while the window is not minimized and Restore only while it is,
    // checked after triggering each.
    minimize->trigger();
    EXPECT_TRUE(window->isMinimized());
    window->popupTaskbarMenu(QPoint(300, 500));
    EXPECT_FALSE(minimize->isEnabled());
    EXPECT_TRUE(restore->isEnabled());
    menu->hide();

    restore->trigger();
    EXPECT_FALSE(window->isMinimized());

    // Only the frameless window has this menu.
    window->setWindowFlags(Qt::Window);
    // After setWindowFlags(Qt::Window) the window has a system frame, and popupTaskbarMenu then
    // shows nothing.
    window->popupTaskbarMenu(QPoint(300, 500));
    EXPECT_FALSE(menu->isVisible());
}

// Receives the URLs QDesktopServices would open, so the help test needs no viewer; Q_OBJECT and
// the moc include at the end of the file let the slot be called by name.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // The slot's name must match the method name given to setUrlHandler.
    void open(const QUrl &url) { urls << url; }
};

TEST_F(ShellTest, HelpOpensTheHelpFileOfTheInstallationFolder)
{
    // Writes a settings file with the installation path under the folder named by XDG_CONFIG_DIRS;
    // the help button is expected to read the Path key and open help.chm in that folder, spaces
    // included.
    const QString config = qEnvironmentVariable("XDG_CONFIG_DIRS") + "/Korvane Data Recovery";
    QDir().mkpath(config);
    QFile ini(config + "/Korvane Ulvarin Repair for PDF.conf");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nPath=/opt/ulvarin repair\n");
    ini.close();

    UrlCatcher catcher;
    // The handler is removed before the assertions, so a failed ASSERT cannot leave it set for
    // later tests; the settings file is removed for the same reason.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    button("helpBtn_2")->click();
    QDesktopServices::unsetUrlHandler("file");
    QFile::remove(ini.fileName());
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.first().toLocalFile(), "/opt/ulvarin repair/help.chm");
}

#include "test_mainwindow.moc"
