#pragma once
// The main window's form: every widget at a fixed place on the 801 x 560 surface, created in stacking
// order (later siblings lie above earlier ones). The structure owns nothing; the widgets belong to the window.
#include <QtGlobal>

class PdfWidget;
class QCheckBox;
class QFrame;
class QLabel;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace Ui {

class MainWindow {
public:
    QWidget *centralWidget = nullptr;
    QLabel *interfaceImg = nullptr;
    QFrame *frame = nullptr;
    PdfWidget *widget = nullptr;
    QPushButton *minimizeBtn = nullptr;
    QPushButton *closeBtn = nullptr;
    QPushButton *scanBtn = nullptr;
    QPushButton *SaveBtn = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *stopBtn = nullptr;
    QPushButton *MenuButton = nullptr;
    QWidget *widget_2 = nullptr;
    QPushButton *helpBtn_2 = nullptr;
    QPushButton *updateBtn = nullptr;
    QPushButton *AboutBtn = nullptr;
    QPushButton *selectBtn = nullptr;
    QTreeWidget *treeWidget = nullptr;
    QPushButton *clearBtn = nullptr;
    QLabel *DragDropLbl = nullptr;
    QPushButton *Addfilebtn = nullptr;
    QPushButton *BackBtn = nullptr;
    QLabel *TextLbl = nullptr;
    QPushButton *RepairBtn = nullptr;
    QTreeWidget *treeWidget_2 = nullptr;
    QLabel *PrevTxtLbl = nullptr;
    QLabel *PrvimageLbl = nullptr;
    QLabel *FilecountLbl = nullptr;
    QCheckBox *SelectAllChkbox = nullptr;
    QCheckBox *SelectAllChkbox_2 = nullptr;
    QPushButton *PrvsBtn = nullptr;
    QPushButton *NxtBtn = nullptr;
    QLabel *SerialLbl = nullptr;

    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
};

}  // namespace Ui
