/*
 * Builds and runs the dialog that picks an output folder and, unless compact, an output version.
 * The constructor presets the version list from g_inputVersionBytes and clears g_outputFolder and
 * g_outputVersion. Browse stores the chosen folder and enables OK; OK stores the list's text and
 * accepts; a change of selection updates the note beside the list. After a cancel g_outputVersion
 * stays empty, while g_outputFolder keeps any folder already picked.
 */
#include "app/recoverydialog.h"

#include "app/product.h"
#include "repair/runstate.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <cstring>

namespace {

struct VersionNote {
    const char *version;  // as the input's header holds it
    const char *note;
};
// Entry i matches list index i + 1, because index 0 is PDF 1.3, which has no entry. The table and
// the list in retranslateUi must keep the same order.
constexpr std::array<VersionNote, 4> kNotes = {{
    {"1.4", "Adobe Acrobat v5.0 or later"},
    {"1.5", "Adobe Acrobat v6.0 or later"},
    {"1.6", "Adobe Acrobat v7.0 or later"},
    {"1.7", "Adobe Acrobat v8.0 or later"},
}};
const char *const kOldestNote = "Adobe Acrobat v4.0 or later";

}  // namespace

// Matches by suffix: "PDF 1.6" ends with "PDF 1.6" and gets that entry's note, while "PDF 1.3" or
// any unknown text falls through to the oldest note.
QString acrobatNoteFor(const QString &versionText)
{
    for (const VersionNote &n : kNotes)
        if (versionText.endsWith(QStringLiteral("PDF ") + QLatin1String(n.version)))
            return QString::fromLatin1(n.note);
    return QString::fromLatin1(kOldestNote);
}

namespace Ui {

void RecoveryDialog::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("RecoveryDialog"));
    dialog->resize(452, 150);
    dialog->setMinimumSize(452, 150);
    dialog->setMaximumSize(452, 150);
    dialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dialog->setContextMenuPolicy(Qt::NoContextMenu);
    dialog->setWindowIcon(QIcon(kWindowIconPath));
    dialog->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));

    groupBox = new QGroupBox(dialog);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setGeometry(20, 10, 421, 81);
    lineEdit = new QLineEdit(groupBox);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    lineEdit->setGeometry(20, 30, 281, 20);
    // Read-only: the folder can only come from Browse.
    lineEdit->setReadOnly(true);
    browseBtn = new QPushButton(groupBox);
    browseBtn->setObjectName(QStringLiteral("browseBtn"));
    browseBtn->setGeometry(326, 30, 75, 23);

    groupBox_2 = new QGroupBox(dialog);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    groupBox_2->setGeometry(20, 110, 421, 101);
    comboBox = new QComboBox(groupBox_2);
    comboBox->setObjectName(QStringLiteral("comboBox"));
    comboBox->setGeometry(122, 40, 151, 21);
    label = new QLabel(groupBox_2);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(10, 40, 111, 21);
    AcroLabel = new QLabel(groupBox_2);
    AcroLabel->setObjectName(QStringLiteral("AcroLabel"));
    AcroLabel->setGeometry(283, 40, 135, 21);

    OkButton = new QPushButton(dialog);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setGeometry(123, 220, 75, 23);
    cancelBtn = new QPushButton(dialog);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    cancelBtn->setGeometry(221, 220, 75, 23);

    retranslateUi(dialog);
    QMetaObject::connectSlotsByName(dialog);
}

void RecoveryDialog::retranslateUi(QDialog *dialog)
{
    auto tr = [](const char *text) { return QCoreApplication::translate("RecoveryDialog", text); };
    dialog->setWindowTitle(tr("Korvane Ulvarin Repair for PDF"));
    groupBox->setTitle(tr("Select Destination"));
    browseBtn->setText(tr("Browse"));
    groupBox_2->setTitle(tr("Output Version"));
    comboBox->clear();
    comboBox->addItems({tr("PDF 1.3"), tr("PDF 1.4"), tr("PDF 1.5"), tr("PDF 1.6"), tr("PDF 1.7")});
    label->setText(tr("<html><head><style type=\"text/css\">body { font-family:'MS Shell Dlg 2'; "
                      "font-size:8.25pt; }</style></head><body><p><span style=\"font-size:8pt;\">"
                      "Select Output Version:</span></p></body></html>"));
    AcroLabel->setText(tr("<html><head><style type=\"text/css\">body { font-family:'MS Shell Dlg 2'; "
                          "font-size:8.25pt; }</style></head><body><p style=\"font-size:8pt;\"></p>"
                          "</body></html>"));
    OkButton->setText(tr("OK"));
    cancelBtn->setText(tr("Cancel"));
}

}  // namespace Ui

RecoveryDialog::RecoveryDialog(QWidget *parent, bool compact)
    : QDialog(parent), ui(std::make_unique<Ui::RecoveryDialog>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);

    // The three version bytes with their zero padding: only exactly "1.4" .. "1.7" match.
    int preset = 0;
    for (int i = 0; i < int(kNotes.size()); ++i) {
        // Example: input bytes 1.5 match entry 1, which presets index 2, "PDF 1.5". With no match
        // the preset stays 0, "PDF 1.3".
        std::array<char, 8> bytes{};
        std::memcpy(bytes.data(), kNotes[i].version, 3);
        if (bytes == g_inputVersionBytes)
            preset = i + 1;
    }
    // Set before the combo box is connected, so ComboClicked does not fire for it; the label is
    // set directly instead.
    ui->comboBox->setCurrentIndex(preset);
    ui->AcroLabel->setText(preset ? QString::fromLatin1(kNotes[preset - 1].note) : QString::fromLatin1(kOldestNote));

    // Cleared on every construction so that a choice from an earlier run of the dialog never
    // carries over.
    g_outputFolder = QString();
    g_outputVersion.clear();

    connect(ui->OkButton, &QPushButton::clicked, this, &RecoveryDialog::OnOK);
    connect(ui->cancelBtn, &QPushButton::clicked, this, &RecoveryDialog::OnCancel);
    connect(ui->browseBtn, &QPushButton::clicked, this, &RecoveryDialog::OnBrowse);
    connect(ui->comboBox, &QComboBox::currentTextChanged, this, &RecoveryDialog::ComboClicked);
    // OK stays disabled until Browse has produced a folder, so OnOK only runs once g_outputFolder
    // holds one.
    ui->OkButton->setEnabled(false);

    // Compact mode hides the version group, yet OnOK still stores the list's preset text.
    if (compact) {
        resize(452, 150);
        ui->OkButton->setGeometry(110, 100, 75, 23);
        ui->cancelBtn->setGeometry(210, 100, 75, 23);
        ui->groupBox_2->setEnabled(false);
        ui->groupBox_2->hide();
    } else {
        ui->groupBox_2->setEnabled(true);
    }
}

RecoveryDialog::~RecoveryDialog() = default;

void RecoveryDialog::OnOK()
{
    g_outputVersion = ui->comboBox->currentText();
    accept();
}

void RecoveryDialog::OnCancel() { reject(); }

void RecoveryDialog::OnBrowse()
{
    // The home folder stands in for the system drive the folder dialog would open on.
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select Folder"), QDir::homePath(), QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // An empty result means the folder dialog was cancelled; the earlier folder and OK state stay
    // as they were.
    if (folder.isEmpty())
        return;
    g_outputFolder = folder;
    ui->lineEdit->setText(folder);
    ui->OkButton->setEnabled(true);
    // Focus moves to OK so that Enter confirms the chosen folder.
    ui->OkButton->setFocus(Qt::OtherFocusReason);
}

void RecoveryDialog::ComboClicked(QString text) { ui->AcroLabel->setText(acrobatNoteFor(text)); }
