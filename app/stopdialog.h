#pragma once
// The application's message box: OK mode for notices, Yes/No mode for questions. exec() gives 1 for
// Yes or OK and 0 for No, Escape or the close box.
#include <QDialog>
#include <QString>
#include <memory>

class QLabel;
class QPushButton;

namespace Ui {

class StopDialog {
public:
    QLabel *label = nullptr;
    QPushButton *yesBtn = nullptr;
    QPushButton *NoBtn = nullptr;
    QPushButton *OkBtn = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *label_3 = nullptr;
    QLabel *image_label = nullptr;

    void setupUi(QDialog *dialog);
};

}  // namespace Ui

class StopDialog : public QDialog {
    Q_OBJECT

public:
    StopDialog(QWidget *parent, bool yesNo, QString text);
    ~StopDialog() override;

private slots:
    void OnYes();
    void OnNo();
    void OnOK();
    void OnLabelClick(QString);

private:
    std::unique_ptr<Ui::StopDialog> ui;
};
