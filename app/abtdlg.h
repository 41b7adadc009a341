#pragma once
// The about box: product name and version, the operating system, a support link, the licence
// agreement and OK.
#include <QDialog>
#include <QString>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;

namespace Ui {

class Abtdlg {
public:
    QLabel *LabelPixmap = nullptr;
    QFrame *frame = nullptr;
    QLabel *label_18 = nullptr;
    QLabel *label_20 = nullptr;
    QLabel *label_7 = nullptr;
    QLabel *label_21 = nullptr;
    QLabel *label_6 = nullptr;
    QLabel *label_17 = nullptr;
    QLabel *label_16 = nullptr;
    QLabel *label_22 = nullptr;
    QLabel *OSLabel = nullptr;
    QLabel *label_15 = nullptr;
    QLabel *VersionLabel = nullptr;
    QLabel *TicketLabel = nullptr;
    QLabel *ChatLabel = nullptr;
    QLabel *label_12 = nullptr;
    QPushButton *LicenseButton = nullptr;
    QPushButton *OKButton = nullptr;

    void setupUi(QDialog *dialog);
};

}  // namespace Ui

// An operating system's name and version as one source tells them.
struct SystemInfo {
    QString name;
    QString version;
};

// The distribution's name and version (empty when the system names none) and the kernel's.
SystemInfo distributionInfo();
SystemInfo kernelInfo();

// The first pair when its name is long enough to be a real product name (7 characters), else the
// second pair, even when that one is empty.
SystemInfo chooseSystemInfo(const SystemInfo &first, const SystemInfo &second);

// Where the "Support" link leads, and the maker's one-line legal notice.
inline const QString kSupportUrl = QStringLiteral("https://www.example.com/support");
inline const QString kLegalNotice = QStringLiteral("\u00a9 Korvane Data Recovery. All rights reserved.");

class Abtdlg : public QDialog {
    Q_OBJECT

public:
    explicit Abtdlg(QWidget *parent = nullptr);
    ~Abtdlg() override;

private slots:
    void BrowserForAbout(QString strLink);
    void OpenLicense();
    void OnOK();

private:
    void showSystemInfo();
    void loadContactRows();

    std::unique_ptr<Ui::Abtdlg> ui;
};
