/*
 * Builds the about dialog at fixed pixel positions and then fills in what only the running system
 * can tell. Ui::Abtdlg::setupUi creates a picture strip and a raised panel of rich-text labels and
 * image buttons. The Abtdlg constructor then writes the system name and version and connects the
 * two buttons. Texts of unknown length go through fitText, which first widens a label towards the
 * panel's visible right edge and then lowers the point size, down to 7 pt. setupUi has to run
 * first, because showSystemInfo and loadContactRows reach every widget through ui, and fitText
 * measures against sizes that setupUi sets.
 */
#include "app/abtdlg.h"

#include "app/product.h"
#include "platform/settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSysInfo>
#include <QUrl>

#include <algorithm>
#include <functional>

#ifndef ULVARIN_VERSION
#error "ULVARIN_VERSION must come from the build"
#endif

namespace {

// chooseSystemInfo drops a distribution name shorter than this: a 6-character name gives way to
// the kernel pair, while a 7-character one is kept.
constexpr int kShortestProductName = 7;  // anything shorter is no real name
// No browser is configured for the about box; the desktop's handler opens its links.
const QString kConfiguredBrowser;

const QString kFont = QStringLiteral("Lucida Grande");
const QString kFontList = QStringLiteral("'%1'").arg(kFont);

QFont formFont(const QString &family, int points)
{
    return QFont(family, points);
}

// extraStyle lands right after "font-size:Npt;", so it is either empty or begins with its own
// blank. The last two values go in one arg call, so a percent sequence inside extraStyle is not
// taken as the marker for text.
QString richText(const QString &text, int points, const QString &extraStyle = {})
{
    return QStringLiteral("<html><head/><body><p><span style=\"font-family:%1; font-size:%2pt;%3\">%4</span>"
                          "</p></body></html>")
        .arg(kFontList)
        .arg(points)
        .arg(extraStyle, text);
}

// A word in 10 pt followed by " : " in 10 pt bold.
QString caption(const QString &word)
{
    return QStringLiteral("<html><head/><body><p><span style=\"font-family:%1; font-size:10pt;\">%2</span>"
                          "<span style=\"font-family:%1; font-size:10pt; font-weight:700;\"> : </span>"
                          "</p></body></html>")
        .arg(kFontList, word);
}

QLabel *formLabel(QWidget *parent, const char *name, const QRect &geometry, const QString &text = {})
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setText(text);
    return label;
}

// Floor for fitText's shrinking; a text still too wide at this size keeps this size and takes
// whatever width is left.
constexpr int kSmallestPoints = 7;

// Texts that come from outside the form (the product name, the system's name) may be longer than their
// label: the label then grows towards the frame's right edge and, when that is not enough, the text
// gets smaller, so that nothing is cut off. `apply` sets the text at a point size.
void fitText(QLabel *label, int points, const std::function<void(QLabel *, int)> &apply)
{
    // The frame reaches a little past the dialog's right edge; what lies beyond it cannot be seen.
    constexpr int kMargin = 4;
    // visibleRight is the smaller of the parent's width and the part of the window right of the
    // parent. For label_21, the frame starts at x 171 in a 527-wide dialog, so 356 beats the
    // frame's 361, and room = 356 - 4 - 150 = 202.
    QWidget *window = label->window();
    const int visibleRight = std::min(label->parentWidget()->width(),
                                      window->width() - label->parentWidget()->mapTo(window, QPoint()).x());
    const int room = visibleRight - kMargin - label->x();
    // Each try sets the text and reads its size hint. Example: a 230-pixel text at 11 pt in
    // label_21 (201 wide, room 202) is retried at 10, 9 and lower sizes until it is at most 202
    // wide. The label is then resized to that width.
    for (int size = points;; --size) {
        apply(label, size);
        const int needed = label->sizeHint().width();
        if (needed <= label->width())
            return;
        if (needed <= room || size <= kSmallestPoints) {
            label->resize(std::min(needed, room), label->height());
            return;
        }
    }
}

// Rebuilds the HTML at each tried size, since the point size lives in the markup rather than in
// the label's font.
void fitRichText(QLabel *label, const QString &text, int points)
{
    fitText(label, points, [&](QLabel *l, int size) { l->setText(richText(text, size)); });
}

QLabel *linkLabel(QWidget *parent, const char *name, const QRect &geometry)
{
    QLabel *label = formLabel(parent, name, geometry);
    label->setCursor(QCursor(Qt::PointingHandCursor));
    label->setFrameShape(QFrame::NoFrame);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QPushButton *imageButton(QWidget *parent, const char *name, const QRect &geometry, const char *image,
                         const QSize &iconSize)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFocusPolicy(Qt::NoFocus);
    QIcon icon;
    icon.addFile(QString::fromLatin1(image), QSize(), QIcon::Normal, QIcon::Off);
    button->setIcon(icon);
    button->setIconSize(iconSize);
    button->setAutoDefault(false);
    return button;
}

// Turns QSysInfo's "unknown" marker into an empty string, so the version label shows nothing
// rather than that word.
QString knownOrEmpty(const QString &value) { return value == QLatin1String("unknown") ? QString() : value; }

}  // namespace

namespace Ui {

// The fixed dialog size and the frame's geometry are set before any fitted label, because fitText
// measures against both.
void Abtdlg::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("Abtdlg"));
    dialog->setFixedSize(527, 328);
    QIcon icon;
    icon.addFile(kWindowIconPath, QSize(), QIcon::Normal, QIcon::Off);
    dialog->setWindowIcon(icon);
    dialog->setWindowTitle(kProductName);

    LabelPixmap = formLabel(dialog, "LabelPixmap", QRect(0, 0, 170, 330));
    LabelPixmap->setFixedSize(170, 330);
    LabelPixmap->setPixmap(QPixmap(QStringLiteral(":/Images/abtdlg.png")));
    LabelPixmap->setScaledContents(true);
    LabelPixmap->setWordWrap(false);

    frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(QRect(171, 0, 361, 331));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, QColor(241, 241, 241));
    palette.setColor(QPalette::Base, Qt::white);
    frame->setPalette(palette);
    frame->setAutoFillBackground(true);

    const QString heading = QStringLiteral(" font-weight:700; text-decoration: underline;");
    label_18 = formLabel(frame, "label_18", QRect(56, 11, 220, 21));
    fitRichText(label_18, kProductName, 12);
    label_20 = formLabel(frame, "label_20", QRect(24, 53, 141, 16),
                         richText(QStringLiteral("Product Information"), 10, heading + QStringLiteral(" color:#000000;")));
    label_7 = formLabel(frame, "label_7", QRect(24, 72, 101, 16), caption(QStringLiteral("Product Name")));
    label_21 = formLabel(frame, "label_21", QRect(150, 72, 201, 20));
    fitRichText(label_21, kProductName, 11);
    label_6 = formLabel(frame, "label_6", QRect(24, 90, 111, 16), caption(QStringLiteral("Product Version")));
    label_17 = formLabel(frame, "label_17", QRect(148, 90, 131, 20), richText(QStringLiteral(" " ULVARIN_VERSION), 10));
    label_16 = formLabel(frame, "label_16", QRect(24, 130, 191, 21),
                         richText(QStringLiteral("System Information"), 10, heading));
    label_22 = formLabel(frame, "label_22", QRect(24, 149, 131, 16), caption(QStringLiteral("Operating System")));
    // The text comes later from showSystemInfo; the 10 pt set here is the size fitText starts
    // shrinking from.
    OSLabel = formLabel(frame, "OSLabel", QRect(159, 150, 141, 20));
    OSLabel->setFont(formFont(kFont, 10));
    label_15 = formLabel(frame, "label_15", QRect(24, 167, 51, 16), caption(QStringLiteral("Version")));
    VersionLabel = formLabel(frame, "VersionLabel", QRect(160, 167, 111, 20));
    TicketLabel = linkLabel(frame, "TicketLabel", QRect(140, 189, 61, 22));
    ChatLabel = linkLabel(frame, "ChatLabel", QRect(90, 216, 160, 22));
    label_12 = formLabel(frame, "label_12", QRect(10, 250, 351, 20), richText(kLegalNotice, 11));
    LicenseButton = imageButton(frame, "LicenseButton", QRect(52, 290, 120, 23), ":/Images/eula1.png", QSize(120, 23));
    OKButton = imageButton(frame, "OKButton", QRect(210, 291, 75, 23), ":/Images/c2.png", QSize(75, 26));

    QMetaObject::connectSlotsByName(dialog);
}

}  // namespace Ui

// Empty pair when Qt cannot identify the product type; otherwise the pretty name with its version,
// where "unknown" becomes empty.
SystemInfo distributionInfo()
{
    if (QSysInfo::productType() == QLatin1String("unknown"))
        return {};
    return {QSysInfo::prettyProductName(), knownOrEmpty(QSysInfo::productVersion())};
}

SystemInfo kernelInfo() { return {QSysInfo::kernelType(), QSysInfo::kernelVersion()}; }

// Only the name's length decides. An empty first pair from distributionInfo has length 0 and so
// yields the kernel pair.
SystemInfo chooseSystemInfo(const SystemInfo &first, const SystemInfo &second)
{
    return first.name.size() < kShortestProductName ? second : first;
}

// ui is built before the two fill-in steps that read its widgets.
Abtdlg::Abtdlg(QWidget *parent) : QDialog(parent), ui(new Ui::Abtdlg)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint);
    showSystemInfo();
    loadContactRows();
}

Abtdlg::~Abtdlg() = default;

void Abtdlg::showSystemInfo()
{
    ui->VersionLabel->setFont(formFont(QStringLiteral("MS Shell Dlg 2"), 8));
    const SystemInfo system = chooseSystemInfo(distributionInfo(), kernelInfo());
    // The lambda sets the size through the font, because OSLabel shows plain text. system is
    // captured by reference and used only during this call.
    fitText(ui->OSLabel, ui->OSLabel->font().pointSize(), [&](QLabel *label, int size) {
        label->setFont(formFont(kFont, size));
        label->setText(system.name);
    });
    ui->VersionLabel->setText(system.version);
}

void Abtdlg::loadContactRows()
{
    // With external links on, a click hands kSupportUrl to the desktop's URL handler instead of
    // emitting linkActivated.
    ui->TicketLabel->setText(QStringLiteral("<a href=\"%1\">Support</a>").arg(kSupportUrl));
    ui->TicketLabel->setOpenExternalLinks(true);
    ui->TicketLabel->setFont(formFont(kFont, 10));
    ui->TicketLabel->show();
    ui->ChatLabel->hide();
    connect(ui->LicenseButton, &QPushButton::clicked, this, &Abtdlg::OpenLicense);
    connect(ui->OKButton, &QPushButton::clicked, this, &Abtdlg::OnOK);
}

// Starts nothing while kConfiguredBrowser is empty. Otherwise it runs detached, so the dialog
// neither waits for the process nor owns it.
void Abtdlg::BrowserForAbout(QString strLink)
{
    if (kConfiguredBrowser.isEmpty())
        return;
    // The link goes to the browser as one argument, never through a shell that would read it as commands.
    QProcess::startDetached(kConfiguredBrowser, {strLink});
}

// The path is cleaned, so a setting ending in a separator, e.g. "/opt/app/", gives
// "/opt/app/Eula.pdf" without a doubled slash. The desktop's handler opens the file.
void Abtdlg::OpenLicense()
{
    // Without an installation folder there is no licence to open.
    const QString folder = platform::productSetting(QStringLiteral("Path")).toString();
    if (folder.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::cleanPath(folder + QStringLiteral("/Eula.pdf"))));
}

void Abtdlg::OnOK() { accept(); }
