#pragma once
// Asks for the password that opens a protected PDF file. The password stays in memory only.
#include <QDialog>
#include <QString>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {

class PassowrdDlg {
public:
    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;
    QLineEdit *lineEdit = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelBtn = nullptr;

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};

}  // namespace Ui

class PassowrdDlg : public QDialog {
    Q_OBJECT

public:
    explicit PassowrdDlg(QWidget *parent);
    ~PassowrdDlg() override;

private slots:
    void OnOK();
    void OnCancel();
    void OnTextChanged(QString text);

private:
    std::unique_ptr<Ui::PassowrdDlg> ui;
};
