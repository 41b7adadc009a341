#pragma once
// "Please wait" box shown, modal, while a preview page renders on the GUI thread.
#include <QDialog>
#include <memory>

class QLabel;

namespace Ui {

class WaitDialog {
public:
    QLabel *label = nullptr;
    QLabel *Image_label = nullptr;

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};

}  // namespace Ui

class WaitDialog : public QDialog {
    Q_OBJECT

public:
    explicit WaitDialog(QWidget *parent = nullptr);
    ~WaitDialog() override;

private:
    std::unique_ptr<Ui::WaitDialog> ui;
};
