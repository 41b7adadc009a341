#pragma once
// Asks for the folder the repaired files are saved into. Its output-version box is built but hidden
// in the compact layout every caller uses.
#include <QDialog>
#include <QString>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {

class RecoveryDialog {
public:
    QGroupBox *groupBox = nullptr;
    QLineEdit *lineEdit = nullptr;
    QPushButton *browseBtn = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QComboBox *comboBox = nullptr;
    QLabel *label = nullptr;
    QLabel *AcroLabel = nullptr;
    QPushButton *OkButton = nullptr;
    QPushButton *cancelBtn = nullptr;

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};

}  // namespace Ui

class RecoveryDialog : public QDialog {
    Q_OBJECT

public:
    RecoveryDialog(QWidget *parent, bool compact);
    ~RecoveryDialog() override;

private slots:
    void OnOK();
    void OnCancel();
    void OnBrowse();
    void ComboClicked(QString);

private:
    std::unique_ptr<Ui::RecoveryDialog> ui;
};

// The reader a version needs, for the version box's note ("PDF 1.5" → "Adobe Acrobat v6.0 or later").
QString acrobatNoteFor(const QString &versionText);
