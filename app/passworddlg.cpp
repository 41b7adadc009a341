/*
 * Builds the password dialog's form and runs it. OK stores the typed text, even an empty one, in
 * g_openPassword and accepts. Cancel rejects at once when nothing was typed; otherwise it first
 * asks through a StopDialog and rejects only when that returns 0.
 */
#include "app/passworddlg.h"

#include "app/product.h"
#include "app/stopdialog.h"
#include "app/uistate.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The context keeps the class's own spelling, so translations must be filed under it.
QString translated(const char *text) { return QCoreApplication::translate("PassowrdDlg", text); }

// Not made default; inside a QDialog a push button is still auto-default, so Enter presses
// whichever of the two has focus.
QPushButton *formButton(QDialog *dialog, const char *name, const QRect &geometry)
{
    auto *button = new QPushButton(dialog);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setAutoFillBackground(true);
    button->setDefault(false);
    button->setFlat(false);
    return button;
}

}  // namespace

namespace Ui {

void PassowrdDlg::setupUi(QDialog *dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("PassowrdDlg"));
    dialog->resize(400, 198);
    QIcon icon;
    icon.addFile(kWindowIconPath, QSize(), QIcon::Normal, QIcon::Off);
    dialog->setWindowIcon(icon);
    dialog->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));

    label = new QLabel(dialog);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(QRect(10, 10, 391, 61));
    label_2 = new QLabel(dialog);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(QRect(10, 90, 121, 16));
    lineEdit = new QLineEdit(dialog);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    lineEdit->setGeometry(QRect(150, 90, 131, 20));
    lineEdit->setContextMenuPolicy(Qt::NoContextMenu);
    // Typed characters are masked, and with no context menu the field offers no copy or paste
    // menu.
    lineEdit->setEchoMode(QLineEdit::Password);
    okButton = formButton(dialog, "okButton", QRect(110, 150, 75, 23));
    cancelBtn = formButton(dialog, "cancelBtn", QRect(220, 150, 75, 23));

    retranslateUi(dialog);
    QMetaObject::connectSlotsByName(dialog);
}

void PassowrdDlg::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(translated("Provide Open Password"));
    label->setText(translated(
        "<html><head/><body style=\"font-family:'MS Shell Dlg 2'; font-size:8.25pt;\">"
        "<p align=\"justify\" style=\"margin:0px; line-height:92%;\"><span style=\"font-size:11pt;\">"
        "Selected file is protected with a password to open. Please</span></p>"
        "<p align=\"justify\" style=\"margin:0px; line-height:92%;\"><span style=\"font-size:11pt;\">"
        "enter the password to open file in the box below to </span></p>"
        "<p align=\"justify\" style=\"margin:0px; line-height:92%;\"><span style=\"font-size:11pt;\">"
        "remove all restrictions applied on this file.</span></p></body></html>"));
    label_2->setText(translated("<html><head/><body style=\"font-family:'MS Shell Dlg 2';\"><p><span style=\"font-size:10pt;\">Open Password :</span></p>"
                        "</body></html>"));
    okButton->setText(translated("OK"));
    cancelBtn->setText(translated("Cancel"));
}

}  // namespace Ui

PassowrdDlg::PassowrdDlg(QWidget *parent) : QDialog(parent), ui(new Ui::PassowrdDlg)
{
    ui->setupUi(this);
    // Replaces all window flags: only a title-bar hint is set, so no close-button or help-button
    // hint remains.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    connect(ui->okButton, &QPushButton::clicked, this, &PassowrdDlg::OnOK);
    connect(ui->cancelBtn, &QPushButton::clicked, this, &PassowrdDlg::OnCancel);
}

PassowrdDlg::~PassowrdDlg() = default;

void PassowrdDlg::OnOK()
{
    // Stored before accept() so that the code which ran exec() finds it set.
    g_openPassword = ui->lineEdit->text();
    accept();
}

void PassowrdDlg::OnCancel()
{
    if (ui->lineEdit->text().isEmpty()) {
        reject();
        return;
    }
    // Any result other than 0 from the question leaves this dialog open for another try.
    StopDialog question(this, true, QStringLiteral("\nEnter password to continue."));
    question.setWindowTitle(kProductName);
    if (question.exec() == 0)
        reject();
}

void PassowrdDlg::OnTextChanged(QString) {}
