/*
 * Builds and runs the application's message box on a fixed 455-wide white dialog. setupUi places
 * all three buttons and both link labels at once. The constructor then picks the mode: Yes and No
 * with the question image, or OK alone with the info image, hiding the rest. A message ending in
 * the completion text also gets a link that opens the output folder, which is stored in
 * g_containingFolder for the click handler. The answer reaches the caller through accept and
 * reject.
 */
#include "app/stopdialog.h"

#include "app/product.h"
#include "app/uistate.h"
#include "repair/runstate.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace {

// Matched against the end of the message, so a longer text that finishes with this sentence still
// gets the folder link.
const QString kCompletionText = QStringLiteral("Process completed successfully");

// A button drawn by its image alone: no text is set, and the icon is as large as the 75×23 face.
// Auto-default lets the focused one answer Enter.
QPushButton *faceButton(QDialog *dialog, const char *name, const QRect &geometry, const char *image)
{
    auto *button = new QPushButton(dialog);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    QIcon icon;
    icon.addFile(QString::fromLatin1(image), QSize(), QIcon::Normal, QIcon::Off);
    button->setIcon(icon);
    button->setIconSize(QSize(75, 23));
    button->setAutoDefault(true);
    button->setFlat(false);
    return button;
}

// A clickable link label. Mouse-only link interaction is what lets linkActivated fire; the
// underline is turned off.
QLabel *linkLabel(QDialog *dialog, const char *name, const QRect &geometry)
{
    auto *label = new QLabel(dialog);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setCursor(QCursor(Qt::PointingHandCursor));
    label->setFocusPolicy(Qt::ClickFocus);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    QFont font = label->font();
    font.setUnderline(false);
    label->setFont(font);
    return label;
}

}  // namespace

namespace Ui {

void StopDialog::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("StopDialog"));
    dialog->resize(455, 120);
    dialog->setMinimumSize(455, 120);
    // Equal minimum and maximum sizes keep the box from being resized.
    dialog->setMaximumSize(455, 120);
    dialog->setWindowTitle(kProductName);
    QIcon icon;
    icon.addFile(kWindowIconPath, QSize(), QIcon::Normal, QIcon::Off);
    dialog->setWindowIcon(icon);
    dialog->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
    dialog->setAutoFillBackground(false);

    label = new QLabel(dialog);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(QRect(106, 6, 371, 51));
    // OK sits between the Yes and No positions; the constructor shows only one mode's buttons.
    yesBtn = faceButton(dialog, "yesBtn", QRect(139, 90, 75, 23), ":/Images/y1.png");
    NoBtn = faceButton(dialog, "NoBtn", QRect(240, 90, 75, 23), ":/Images/n1.png");
    OkBtn = faceButton(dialog, "OkBtn", QRect(180, 90, 75, 23), ":/Images/o1.png");
    label_2 = linkLabel(dialog, "label_2", QRect(107, 57, 50, 16));
    label_3 = linkLabel(dialog, "label_3", QRect(157, 57, 171, 16));
    image_label = new QLabel(dialog);
    image_label->setObjectName(QStringLiteral("image_label"));
    image_label->setGeometry(QRect(10, 15, 91, 81));
    image_label->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));

    // None of StopDialog's slots follows the on_name_signal pattern, so the constructor wires the
    // buttons itself.
    QMetaObject::connectSlotsByName(dialog);
}

}  // namespace Ui

StopDialog::StopDialog(QWidget *parent, bool yesNo, QString text) : QDialog(parent), ui(new Ui::StopDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    // In Yes/No mode the focused No button takes Enter, so a stray keypress declines.
    ui->NoBtn->setFocus();
    ui->label_2->hide();
    ui->label_3->hide();

    connect(ui->yesBtn, &QPushButton::clicked, this, &StopDialog::OnYes);
    connect(ui->NoBtn, &QPushButton::clicked, this, &StopDialog::OnNo);
    connect(ui->OkBtn, &QPushButton::clicked, this, &StopDialog::OnOK);
    // Only label_2 carries the link; label_3 is plain text placed beside it.
    connect(ui->label_2, &QLabel::linkActivated, this, &StopDialog::OnLabelClick);

    if (yesNo) {
        ui->image_label->setPixmap(QPixmap(QStringLiteral(":/Images/question.png")));
        ui->OkBtn->hide();
        ui->NoBtn->show();
        ui->yesBtn->show();
    } else {
        ui->image_label->setPixmap(QPixmap(QStringLiteral(":/Images/info.png")));
        ui->OkBtn->show();
        ui->NoBtn->hide();
        ui->yesBtn->hide();
    }

    if (text.endsWith(kCompletionText)) {
        // Copied here for OnLabelClick, so the link opens the folder that was current when this
        // message was built.
        g_containingFolder = g_outputFolder;
        ui->label_2->setText(QStringLiteral("<a href=") + g_containingFolder + QStringLiteral(">Click here</>"));
        ui->label_3->setText(QStringLiteral("to open containing folder"));
        ui->label_2->show();
        ui->label_3->show();
    }

    ui->label->setText(text);
    QFont font(QStringLiteral("MS Shell Dlg 2"));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    ui->label->setFont(font);
    setFixedSize(455, 121);
}

StopDialog::~StopDialog() = default;

void StopDialog::OnYes()
{
    setResult(QDialog::Accepted);
    accept();
}

void StopDialog::OnNo()
{
    setResult(QDialog::Rejected);
    reject();
}

void StopDialog::OnOK() { accept(); }

void StopDialog::OnLabelClick(QString)
{
    // The stored folder, not the link's href: an href cut at the first blank would name the wrong folder.
    QDesktopServices::openUrl(QUrl::fromLocalFile(g_containingFolder));
    ui->OkBtn->setFocus();
}
