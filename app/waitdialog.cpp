/*
 * Builds the fixed 406×126 white "please wait" box: a rich-text label with the waiting message and
 * a second label beside it. The title and message go through the translation layer.
 */
#include "app/waitdialog.h"

#include "app/product.h"

#include <QCoreApplication>
#include <QLabel>

namespace {
const QString kWhite = QStringLiteral("background-color: rgb(255, 255, 255);");
}  // namespace

namespace Ui {

// Equal minimum and maximum sizes pin the box at 406×126, so it cannot be resized.
void WaitDialog::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("WaitDialog"));
    dialog->resize(406, 126);
    dialog->setMinimumSize(406, 126);
    dialog->setMaximumSize(406, 126);
    dialog->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    dialog->setWindowIcon(QIcon(kWindowIconPath));
    dialog->setStyleSheet(kWhite);

    label = new QLabel(dialog);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(120, 10, 261, 101);
    label->setAutoFillBackground(false);
    label->setStyleSheet(kWhite);
    Image_label = new QLabel(dialog);
    Image_label->setObjectName(QStringLiteral("Image_label"));
    Image_label->setGeometry(20, 0, 91, 101);
    Image_label->setStyleSheet(kWhite);
    Image_label->setPixmap(QPixmap(QStringLiteral(":/Images/info.png")));

    retranslateUi(dialog);
    QMetaObject::connectSlotsByName(dialog);
}

// Every visible string goes through QCoreApplication::translate under the "WaitDialog" context, so
// a loaded translation replaces it. Calling this again re-applies the title and message.
void WaitDialog::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("WaitDialog", "Korvane Ulvarin Repair for PDF"));
    label->setText(QCoreApplication::translate(
        "WaitDialog",
        "<html><head><style type=\"text/css\">body { font-family:'MS Shell Dlg 2'; font-size:8.25pt; }"
        "</style></head><body><p><span style=\"font-size:10pt; font-weight:600;\">Please wait for a while..."
        "</span></p></body></html>"));
    Image_label->setText(QString());
}

}  // namespace Ui

// The Ui object is owned here. The labels it points to are children of the dialog and are deleted
// with it.
WaitDialog::WaitDialog(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::WaitDialog>())
{
    ui->setupUi(this);
    // A title bar without close, minimise or maximise buttons: the box goes when the page is drawn.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
}

WaitDialog::~WaitDialog() = default;
