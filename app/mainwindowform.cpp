/*
 * Builds the main window's form in code. Small helpers create named, positioned buttons and labels
 * with resource icons. setupUi creates every widget on centralWidget in stacking order, and
 * retranslateUi then fills in the texts. Several widgets share one rectangle, so what the user
 * sees depends on which of them the window shows or hides at run time, as OnSearchFile and
 * TreeView do with stopBtn and clearBtn. The object names matter, because connectSlotsByName finds
 * slots by them.
 */
#include "app/mainwindowform.h"

#include "app/pdfwidget.h"
#include "app/product.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Drops the button frame so that only its icon image shows.
const QString kBorderNone = QStringLiteral("QPushButton{border:none;}");

QIcon imageIcon(const QString &image)
{
    QIcon icon;
    icon.addFile(image, QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

// Every image button goes through here, so each gets an object name for connectSlotsByName and its
// own icon size. That size may differ from the geometry, as with the 20 x 20 help buttons given a
// 28 x 22 icon size.
QPushButton *imageButton(QWidget *parent, const char *name, const QRect &geometry, const char *image,
                         const QSize &iconSize)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setIcon(imageIcon(QString::fromLatin1(image)));
    button->setIconSize(iconSize);
    return button;
}

// Neither auto-default nor default nor flat, no background fill.
void makePlain(QPushButton *button)
{
    button->setAutoFillBackground(false);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFlat(false);
}

// A null family keeps the default family and sets only size and weight, as SaveBtn does; italic is
// always switched off.
QFont fontOf(const char *family, int pointSize, QFont::Weight weight)
{
    QFont font;
    if (family)
        font.setFamily(QString::fromLatin1(family));
    font.setPointSize(pointSize);
    font.setWeight(weight);
    font.setItalic(false);
    return font;
}

QLabel *label(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *result = new QLabel(parent);
    result->setObjectName(QString::fromLatin1(name));
    result->setGeometry(geometry);
    return result;
}

// Covers only the columns that exist when it runs, so it must follow setColumnCount; columns added
// later keep the default alignment. The font sets only a family, and every other attribute stays
// default.
void centreHeader(QTreeWidget *tree)
{
    QFont font;
    font.setFamily(QStringLiteral("Segoe UI"));
    QTreeWidgetItem *header = tree->headerItem();
    for (int column = 0; column < tree->columnCount(); ++column) {
        header->setTextAlignment(column, Qt::AlignCenter);
        header->setFont(column, font);
    }
}

// Looks texts up under the MainWindow context, since the form structure has no QObject::tr of its
// own.
QString tr(const char *text) { return QCoreApplication::translate("MainWindow", text); }

}  // namespace

namespace Ui {

// Widgets are created back to front, so a later sibling lies above an earlier one. retranslateUi
// must run after every pointer is set, since it dereferences them all. connectSlotsByName comes
// last, once all children carry their names.
void MainWindow::setupUi(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(801, 560);
    window->setAcceptDrops(false);
    window->setWindowIcon(imageIcon(kWindowIconPath));
    window->setIconSize(QSize(16, 16));
    window->setUnifiedTitleAndToolBarOnMac(false);

    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralWidget->setAcceptDrops(false);

    // The background image spans the whole 801 x 560 window and is created first, so every later
    // widget lies on top of it.
    interfaceImg = label(centralWidget, "interfaceImg", QRect(0, 0, 801, 560));
    interfaceImg->setAutoFillBackground(false);
    interfaceImg->setStyleSheet(QStringLiteral("Qlabel{border:1px black}"));
    interfaceImg->setFrameShape(QFrame::Box);
    interfaceImg->setFrameShadow(QFrame::Plain);
    interfaceImg->setLineWidth(1);
    interfaceImg->setPixmap(QPixmap(QStringLiteral(":/Images/interface -2.png")));

    frame = new QFrame(centralWidget);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(QRect(360, 130, 421, 321));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);

    // Fills the frame exactly; it ignores mouse presses, so clicks there reach the frame.
    widget = new PdfWidget(frame);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setGeometry(QRect(0, 0, 421, 321));

    // Top-right pair: 705 + 45 = 750 and 755 + 45 = 800, so the close button ends one pixel inside
    // the 801-wide window.
    minimizeBtn = imageButton(centralWidget, "minimizeBtn", QRect(705, 1, 45, 29), ":/Images/minimize-1.png",
                              QSize(45, 29));
    minimizeBtn->setStyleSheet(kBorderNone);
    minimizeBtn->setFlat(false);

    closeBtn = imageButton(centralWidget, "closeBtn", QRect(755, 1, 45, 29), ":/Images/close-1.png", QSize(45, 29));
    closeBtn->setStyleSheet(kBorderNone);
    closeBtn->setFlat(false);

    scanBtn = imageButton(centralWidget, "scanBtn", QRect(660, 510, 127, 42), ":/Images/s-1.png", QSize(127, 42));
    QFont scanFont = fontOf("MS Shell Dlg 2", 14, QFont::Bold);
    scanFont.setStrikeOut(false);
    scanBtn->setFont(scanFont);
    scanBtn->setStyleSheet(kBorderNone);

    // SaveBtn, stopBtn and, one pixel further right, RepairBtn occupy the same 135 x 40 rectangle
    // near scanBtn. Where several are visible, the one created last lies on top and takes the
    // click.
    SaveBtn = imageButton(centralWidget, "SaveBtn", QRect(647, 500, 135, 40), ":/Images/save-1.png", QSize(135, 40));
    SaveBtn->setFont(fontOf(nullptr, 10, QFont::Bold));
    SaveBtn->setStyleSheet(QStringLiteral("QPushButton:{border:none;}"));
    SaveBtn->setAutoRepeatDelay(301);
    SaveBtn->setFlat(true);

    progressBar = new QProgressBar(centralWidget);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setGeometry(QRect(20, 520, 601, 20));
    progressBar->setCursor(QCursor(Qt::ArrowCursor));
    progressBar->setStyleSheet(
        QStringLiteral("QProgressBar::chunk {\n background-color: rgb(0, 140, 0);\n width: 20px;\n}"));
    // The starting value 24 is replaced when a search starts: OnSearchFile resets it to 0 and sets
    // the range 0 to 1000. With the text hidden, the %p% format is never drawn.
    progressBar->setValue(24);
    progressBar->setTextVisible(false);
    progressBar->setFormat(QStringLiteral("%p%"));

    stopBtn = imageButton(centralWidget, "stopBtn", QRect(647, 500, 135, 40), ":/Images/Stop 1.png", QSize(135, 40));
    makePlain(stopBtn);

    MenuButton = imageButton(centralWidget, "MenuButton", QRect(8, 36, 41, 35), ":/Images/Menu.png", QSize(20, 20));
    MenuButton->setStyleSheet(kBorderNone);

    // Container for the help, update and about buttons, whose positions are relative to it:
    // helpBtn_2 at 10,5 lands at 53,45 in the window.
    widget_2 = new QWidget(centralWidget);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    widget_2->setGeometry(QRect(43, 40, 181, 31));

    helpBtn_2 = imageButton(widget_2, "helpBtn_2", QRect(10, 5, 20, 20), ":/Images/help-2.png", QSize(28, 22));
    helpBtn_2->setStyleSheet(kBorderNone);
    updateBtn = imageButton(widget_2, "updateBtn", QRect(100, 5, 20, 20), ":/Images/update-2.png", QSize(28, 22));
    updateBtn->setStyleSheet(kBorderNone);
    AboutBtn = imageButton(widget_2, "AboutBtn", QRect(130, 5, 20, 20), ":/Images/about-2.png", QSize(28, 22));
    AboutBtn->setStyleSheet(kBorderNone);

    selectBtn = imageButton(centralWidget, "selectBtn", QRect(17, 460, 135, 40), ":/Images/add 1.png", QSize(135, 40));
    selectBtn->setEnabled(true);
    makePlain(selectBtn);

    treeWidget = new QTreeWidget(centralWidget);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    // Five columns, which TreeView fills as path, size in KB, modified, created and last-read
    // time.
    treeWidget->setColumnCount(5);
    treeWidget->headerItem()->setText(0, QStringLiteral("File Path"));
    centreHeader(treeWidget);
    treeWidget->setGeometry(QRect(20, 220, 763, 231));
    treeWidget->setEnabled(true);
    treeWidget->setAcceptDrops(false);
    treeWidget->setAutoFillBackground(false);
    treeWidget->setStyleSheet(QStringLiteral(
        "QTreeWidget::indicator { width: 20px; height: 20px; } QTreeWidget:indicator:unchecked { background:red;}"));
    treeWidget->setFrameShape(QFrame::StyledPanel);
    treeWidget->setFrameShadow(QFrame::Plain);
    treeWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    treeWidget->setDragEnabled(false);
    treeWidget->setAlternatingRowColors(true);
    // Long paths are shortened in the middle, so both their start and the file name stay visible.
    treeWidget->setTextElideMode(Qt::ElideMiddle);
    treeWidget->setRootIsDecorated(true);
    treeWidget->setUniformRowHeights(false);
    treeWidget->setSortingEnabled(false);
    treeWidget->setAnimated(false);
    treeWidget->setAllColumnsShowFocus(false);
    treeWidget->setExpandsOnDoubleClick(true);
    treeWidget->header()->setVisible(true);
    treeWidget->header()->setCascadingSectionResizes(false);
    // Stretching ends first: a default size set while the last section stretches leaves that one short.
    treeWidget->header()->setStretchLastSection(false);
    // Five sections of 150 take 750 of the tree's 763 pixels.
    treeWidget->header()->setDefaultSectionSize(150);
    treeWidget->header()->setHighlightSections(false);
    treeWidget->header()->setProperty("showSortIndicator", QVariant(false));

    clearBtn = imageButton(centralWidget, "clearBtn", QRect(158, 460, 135, 40), ":/Images/Remove File 1.png",
                           QSize(135, 40));
    makePlain(clearBtn);

    // Same rectangle as treeWidget and created after it, so its white fill covers the list until
    // it is hidden.
    DragDropLbl = label(centralWidget, "DragDropLbl", QRect(20, 220, 763, 231));
    DragDropLbl->setAcceptDrops(false);
    DragDropLbl->setStyleSheet(QStringLiteral("\nbackground-color: rgb(255, 255, 255);"));
    DragDropLbl->setFrameShape(QFrame::Box);
    DragDropLbl->setFrameShadow(QFrame::Sunken);

    // Centred on DragDropLbl. The label's centre is 20 + 763/2 = 401.5 and 220 + 231/2 = 335.5;
    // the button's is 330 + 70 = 400 and 265 + 70 = 335.
    Addfilebtn = imageButton(centralWidget, "Addfilebtn", QRect(330, 265, 140, 140), ":/Images/Add file 1.png",
                             QSize(140, 140));
    Addfilebtn->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
    makePlain(Addfilebtn);

    BackBtn = imageButton(centralWidget, "BackBtn", QRect(5, 40, 41, 35), ":/Images/back-1.png", QSize(20, 20));
    BackBtn->setStyleSheet(kBorderNone);

    TextLbl = label(centralWidget, "TextLbl", QRect(40, 465, 721, 31));
    TextLbl->setFont(fontOf("Segoe UI Symbol", 10, QFont::Normal));

    RepairBtn = imageButton(centralWidget, "RepairBtn", QRect(648, 500, 135, 40), ":/Images/Repair 1.png",
                            QSize(135, 40));
    makePlain(RepairBtn);

    treeWidget_2 = new QTreeWidget(centralWidget);
    treeWidget_2->setObjectName(QStringLiteral("treeWidget_2"));
    // Two columns, file names and Status. With the last section stretched, Status takes what the
    // 200-pixel first column leaves of the 301-pixel width.
    treeWidget_2->setColumnCount(2);
    treeWidget_2->headerItem()->setText(0, QStringLiteral("List of PDF Files"));
    centreHeader(treeWidget_2);
    treeWidget_2->setGeometry(QRect(20, 130, 301, 351));
    treeWidget_2->setEnabled(true);
    treeWidget_2->setAutoFillBackground(false);
    treeWidget_2->setFrameShape(QFrame::StyledPanel);
    treeWidget_2->setFrameShadow(QFrame::Plain);
    treeWidget_2->setAutoScroll(true);
    treeWidget_2->setAlternatingRowColors(true);
    treeWidget_2->setTextElideMode(Qt::ElideMiddle);
    treeWidget_2->setHeaderHidden(false);
    treeWidget_2->header()->setVisible(true);
    treeWidget_2->header()->setDefaultSectionSize(200);
    treeWidget_2->header()->setStretchLastSection(true);

    PrevTxtLbl = label(centralWidget, "PrevTxtLbl", QRect(20, 80, 301, 31));
    PrevTxtLbl->setFont(fontOf("Segoe UI Symbol", 12, QFont::Normal));

    // Spans the frame's whole area (360,130 to 781,451) and more, and lies above it.
    PrvimageLbl = label(centralWidget, "PrvimageLbl", QRect(330, 130, 451, 351));
    PrvimageLbl->setFrameShape(QFrame::StyledPanel);
    PrvimageLbl->setScaledContents(false);
    PrvimageLbl->setAlignment(Qt::AlignCenter);

    FilecountLbl = label(centralWidget, "FilecountLbl", QRect(20, 485, 361, 31));
    FilecountLbl->setFont(fontOf("Segoe UI Symbol", 10, QFont::Normal));

    // Tri-state lets clicks cycle through unchecked, partly checked and checked. This box sits
    // just above treeWidget_2 (y 130); the second sits just above treeWidget (y 220).
    SelectAllChkbox = new QCheckBox(centralWidget);
    SelectAllChkbox->setObjectName(QStringLiteral("SelectAllChkbox"));
    SelectAllChkbox->setGeometry(QRect(20, 110, 71, 18));
    SelectAllChkbox->setTristate(true);

    SelectAllChkbox_2 = new QCheckBox(centralWidget);
    SelectAllChkbox_2->setObjectName(QStringLiteral("SelectAllChkbox_2"));
    SelectAllChkbox_2->setGeometry(QRect(20, 200, 71, 18));
    SelectAllChkbox_2->setTristate(true);

    // Paging row: the previous button ends at 505, SerialLbl spans 520 to 601 with centred text,
    // and the next button starts at 610.
    PrvsBtn = imageButton(centralWidget, "PrvsBtn", QRect(430, 100, 75, 25), ":/Images/previous.png", QSize(75, 25));
    NxtBtn = imageButton(centralWidget, "NxtBtn", QRect(610, 100, 75, 25), ":/Images/next.png", QSize(75, 25));

    SerialLbl = label(centralWidget, "SerialLbl", QRect(520, 100, 81, 21));
    SerialLbl->setAlignment(Qt::AlignCenter);

    window->setCentralWidget(centralWidget);
    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

void MainWindow::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(tr("Korvane Ulvarin Repair for PDF"));
    frame->setStyleSheet(tr("QPushButton{border:none;}"));
    // Image buttons get empty text so that only their icons show.
    for (QPushButton *button : {minimizeBtn, closeBtn, scanBtn, SaveBtn, stopBtn, MenuButton, helpBtn_2, updateBtn,
                                AboutBtn, selectBtn, clearBtn, Addfilebtn, BackBtn, RepairBtn, PrvsBtn, NxtBtn})
        button->setText(tr(""));
    for (QLabel *empty : {DragDropLbl, PrvimageLbl, FilecountLbl, SerialLbl})
        empty->setText(tr(""));
    // The blanks push the sentence towards the middle of the label.
    TextLbl->setText(tr("                                                    "
                        "Click on \"Add File\" to add corrupt PDF files for Repair."));
    // Column 0's header was set untranslated in setupUi; only columns 1 to 4 pass through tr.
    QTreeWidgetItem *files = treeWidget->headerItem();
    files->setText(1, tr("File Size (KB)"));
    files->setText(2, tr("Modified Date"));
    files->setText(3, tr("Created Date"));
    files->setText(4, tr("Accessed Date"));
    treeWidget_2->headerItem()->setText(1, tr("Status"));
    PrevTxtLbl->setText(tr("Repairing Selected PDF Files"));
    SelectAllChkbox->setText(tr("Select all"));
    SelectAllChkbox_2->setText(tr("Select all"));
}

}  // namespace Ui
