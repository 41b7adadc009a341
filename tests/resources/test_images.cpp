// The image bundle: every name that the windows and dialogs load resolves at the size of the
// widget that shows it, has a twice-size variant for high-density screens, and its hover faces
// are brighter than the normal ones. A contact sheet is written for review by eye.
#include <gtest/gtest.h>

#include "tests/qtapp.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

namespace {

// Joins the Qt resource prefix ":/Images/" to a file name read as UTF-8. Names keep their spaces
// and any subfolder, so "ScrollBar/scrollbar_body.png" becomes
// ":/Images/ScrollBar/scrollbar_body.png".
QString path(const char* name) { return QStringLiteral(":/Images/") + QString::fromUtf8(name); }

// One row of the image table. The size is in logical pixels at a device pixel ratio of 1, and the
// tests derive the "@2x" and high-density sizes from it.
struct Image {
    const char* name;
    QSize size;
    // Only rows marked true go through the per-pixel alpha check in the first test.
    bool opaque; // a background that must cover its whole widget
};

// Sizes follow the widgets: buttons fill their button, icons fit their label or icon size.
const Image kImages[] = {
    {"interface -1.png", {801, 560}, true},
    {"interface -2.png", {801, 560}, true},
    {"minimize-1.png", {45, 29}, false},
    {"minimize-2.png", {45, 29}, false},
    {"close-1.png", {45, 29}, false},
    {"close-2.png", {45, 29}, false},
    {"s-1.png", {127, 42}, false},
    {"save-1.png", {135, 40}, false},
    {"save-2.png", {135, 40}, false},
    {"Stop 1.png", {135, 40}, false},
    {"Stop 2.png", {135, 40}, false},
    {"Repair 1.png", {135, 40}, false},
    {"Repair 2.png", {135, 40}, false},
    {"add 1.png", {135, 40}, false},
    {"add 2.png", {135, 40}, false},
    {"Remove File 1.png", {135, 40}, false},
    {"Remove File 2.png", {135, 40}, false},
    {"Add file 1.png", {140, 140}, true},
    {"Add file 2.png", {140, 140}, true},
    {"Menu.png", {20, 20}, false},
    {"MenuRed.png", {20, 20}, false},
    {"back-1.png", {20, 20}, false},
    {"back-2.png", {20, 20}, false},
    {"help-2.png", {28, 22}, false},
    {"update-2.png", {28, 22}, false},
    {"about-2.png", {28, 22}, false},
    {"previous.png", {75, 25}, false},
    {"next.png", {75, 25}, false},
    {"preview.png", {451, 351}, false},
    {"y1.png", {75, 23}, false},
    {"n1.png", {75, 23}, false},
    {"o1.png", {75, 23}, false},
    {"c2.png", {75, 23}, false},
    {"eula1.png", {120, 23}, false},
    {"info.png", {64, 64}, false},
    {"question.png", {64, 64}, false},
    {"redpdf.png", {32, 32}, false},
    {"abtdlg.png", {170, 330}, true},
    {"updateDlg.png", {491, 367}, true},
    {"ScrollBar/scrollbar_bg.png", {16, 64}, false},
    {"ScrollBar/scrollbar_h_bg.png", {64, 16}, false},
    {"ScrollBar/scrollbar_body.png", {16, 32}, false},
    {"ScrollBar/scrollbar_body_hover.png", {16, 32}, false},
    {"ScrollBar/scrollbar_body_pressed.png", {16, 32}, false},
    {"ScrollBar/scrollbar_h_body.png", {32, 16}, false},
    {"ScrollBar/scrollbar_h_body_hover.png", {32, 16}, false},
    {"ScrollBar/scrollbar_h_body_pressed.png", {32, 16}, false},
    {"ScrollBar/scrollbar_upArrow.png", {16, 16}, false},
    {"ScrollBar/scrollbar_upArrow_hover.png", {16, 16}, false},
    {"ScrollBar/scrollbar_upArrow_pressed.png", {16, 16}, false},
    {"ScrollBar/scrollbar_downArrow.png", {16, 16}, false},
    {"ScrollBar/scrollbar_downArrow_hover.png", {16, 16}, false},
    {"ScrollBar/scrollbar_downArrow_pressed.png", {16, 16}, false},
    {"ScrollBar/scrollbar_h_leftArrow.png", {16, 16}, false},
    {"ScrollBar/scrollbar_h_leftArrow_hover.png", {16, 16}, false},
    {"ScrollBar/scrollbar_h_leftArrow_pressed.png", {16, 16}, false},
    {"ScrollBar/scrollbar_h_rightArrow.png", {16, 16}, false},
    {"ScrollBar/scrollbar_h_rightArrow_hover.png", {16, 16}, false},
    {"ScrollBar/scrollbar_h_rightArrow_pressed.png", {16, 16}, false},
};

// Loads each table entry straight from the resources. ASSERT_FALSE returns from the whole test, so
// the first missing or unreadable file stops the loop and later names are not checked in that run.
TEST(Images, EveryNameLoadsAtTheSizeOfItsWidget)
{
    for (const Image& image : kImages) {
        // Puts the image name into every failure message raised inside this iteration.
        SCOPED_TRACE(image.name);
        const QImage loaded(path(image.name));
        ASSERT_FALSE(loaded.isNull());
        EXPECT_EQ(loaded.size(), image.size);
        // Converting to ARGB32 lets qAlpha read a real alpha value whatever format the PNG decoded
        // to. A format without alpha comes back with every pixel at 255, so it passes.
        if (image.opaque) {
            const QImage argb = loaded.convertToFormat(QImage::Format_ARGB32);
            bool covered = true;
            // Both loop conditions test covered, so the scan stops at the first pixel whose alpha
            // is below 255 instead of walking the rest of the image.
            for (int y = 0; y < argb.height() && covered; ++y)
                for (int x = 0; x < argb.width() && covered; ++x)
                    covered = qAlpha(argb.pixel(x, y)) == 255;
            EXPECT_TRUE(covered) << "a background with a transparent pixel";
        }
    }
}

// A missing variant loads as a null image of size 0x0. That fails the EXPECT_EQ but lets the loop
// go on, so one run lists every absent "@2x" file.
TEST(Images, EveryNameHasATwiceSizeVariant)
{
    for (const Image& image : kImages) {
        SCOPED_TRACE(image.name);
        QString name = path(image.name);
        name.insert(name.size() - 4, QStringLiteral("@2x"));
        // The variant must be exactly twice the logical size, for example 45x29 gives 90x58.
        EXPECT_EQ(QImage(name).size(), image.size * 2);
    }
}

// QIcon looks for the "@2x" file only on a high-density screen; a second test run sets
// QT_SCALE_FACTOR=2 to have one.
TEST(Images, IconsMatchTheDensityOfTheScreen)
{
    // The ratio the whole application runs at. It is 1 in a normal run and follows QT_SCALE_FACTOR
    // in the high-density run.
    const qreal ratio = qApp->devicePixelRatio();
    // Guards the high-density run: if the variable is set but the application did not take it up,
    // the test stops here instead of quietly checking ratio 1 again.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        ASSERT_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }
    for (const Image& image : kImages) {
        SCOPED_TRACE(image.name);
        // Asking the icon for a pixmap at the logical size makes it pick the file that best fits
        // the screen ratio. The returned pixmap carries that ratio.
        const QPixmap shown = QIcon(path(image.name)).pixmap(image.size);
        // The device-pixel size must be the logical size times the ratio, for example 20x20 at
        // ratio 2 gives 40x40. Only the "@2x" file can provide that without scaling.
        EXPECT_EQ(shown.size(), image.size * ratio);
        EXPECT_EQ(shown.devicePixelRatio(), ratio);
    }
}

// The .ico file must hold four entries in the order 256, 48, 32 and 16 pixels square.
TEST(Images, IconFileHoldsTheUsualSizes)
{
    QImageReader reader(path("red pdf.ico"));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    // Asserting the count first means the loop below, fixed at four, never indexes past the
    // entries or the sizes array.
    ASSERT_EQ(reader.imageCount(), 4);
    const int sizes[] = {256, 48, 32, 16};
    for (int i = 0; i < 4; ++i) {
        // jumpToImage selects entry i, and read decodes that entry alone.
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << i;
        EXPECT_EQ(image.size(), QSize(sizes[i], sizes[i]));
    }
    // The file must also load as a pixmap and make a non-null icon, which is how a window icon
    // would be set from it.
    EXPECT_FALSE(QIcon(QPixmap(path("red pdf.ico"))).isNull());
}

// Pairs swapped on hover, with the place of the button on the window's background.
struct HoverPair {
    // The file shown while the pointer is away from the button.
    const char* normal;
    // The file swapped in on hover.
    const char* hover;
    // Top-left corner of the face on the background. For the Menu button at geometry (8, 36, 41,
    // 35), the 20x20 icon is centred at 8 + (41 - 20) / 2 = 18 and 36 + (35 - 20) / 2 = 43, which
    // gives {18, 43}.
    QPoint at;
};
// The Stop, save, Add file and other full-size faces sit at exactly their button geometry in
// windowMock. The small icons sit at the centred offset instead.
const HoverPair kHover[] = {
    {"Menu.png", "MenuRed.png", {18, 43}},
    {"Stop 1.png", "Stop 2.png", {647, 500}},
    {"Repair 1.png", "Repair 2.png", {648, 500}},
    {"add 1.png", "add 2.png", {17, 460}},
    {"Add file 1.png", "Add file 2.png", {330, 265}},
    {"Remove File 1.png", "Remove File 2.png", {158, 460}},
    {"back-1.png", "back-2.png", {15, 47}},
    {"save-1.png", "save-2.png", {647, 500}},
    {"minimize-1.png", "minimize-2.png", {705, 1}},
    {"close-1.png", "close-2.png", {755, 1}},
};

// Shows an image where its button sits on the background, as the user sees it.
QImage onBackground(const char* name, QPoint at)
{
    // The face is read from its own file, and its size decides how much of the background is cut
    // out below.
    const QImage face(path(name));
    // Cuts the strip of the background that lies under the face. Converting it to RGB32 makes it
    // opaque, so the composite below has no alpha left.
    QImage shown = QImage(path("interface -2.png"))
                       .copy(QRect(at, face.size()))
                       .convertToFormat(QImage::Format_RGB32);
    // The temporary painter draws with source-over, so the background shows through the face's
    // transparent pixels. It ends at the semicolon, before the image is returned.
    QPainter(&shown).drawImage(0, 0, face);
    return shown;
}

// Weighted sum using the BT.709 luma coefficients. For 8-bit channels it runs from 0 for black to
// 255 for white.
double luminance(QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); }

// Both faces of a pair are drawn on the same background crop, so any pixel that differs between
// them is a pixel the hover changes. Only those pixels are averaged.
TEST(Images, HoverFacesAreVisiblyBrighter)
{
    for (const HoverPair& pair : kHover) {
        SCOPED_TRACE(pair.hover);
        const QImage normal = onBackground(pair.normal, pair.at);
        const QImage hover = onBackground(pair.hover, pair.at);
        // Faces of different sizes would cut crops of different sizes, and the pixel-by-pixel
        // comparison below would then go out of step.
        ASSERT_EQ(normal.size(), hover.size());
        double normalSum = 0, hoverSum = 0;
        int changed = 0;
        for (int y = 0; y < normal.height(); ++y)
            for (int x = 0; x < normal.width(); ++x)
                if (normal.pixel(x, y) != hover.pixel(x, y)) {
                    normalSum += luminance(normal.pixel(x, y));
                    hoverSum += luminance(hover.pixel(x, y));
                    ++changed;
                }
        // At least a twentieth of the area must change. For a 135x40 face that is more than 5400 /
        // 20 = 270 pixels. Integer division rounds the bound down.
        ASSERT_GT(changed, normal.width() * normal.height() / 20) << "hover barely changes the face";
        // The mean luminance gain over the changed pixels must exceed 12 on the 0–255 scale. A
        // pair that only recolours a few edge pixels fails the line above first.
        EXPECT_GT((hoverSum - normalSum) / changed, 12.0);
    }
}

// For each of the six scroll bar parts, the normal, hover and pressed images must differ pairwise.
// QImage equality compares size, format and every pixel.
TEST(Images, ScrollBarStatesDiffer)
{
    const char* parts[] = {"scrollbar_body", "scrollbar_h_body", "scrollbar_upArrow",
                           "scrollbar_downArrow", "scrollbar_h_leftArrow", "scrollbar_h_rightArrow"};
    for (const char* part : parts) {
        SCOPED_TRACE(part);
        const QString base = QStringLiteral("ScrollBar/") + QLatin1String(part);
        // path takes a const char*, so the QString is turned back into UTF-8 bytes. The temporary
        // byte array lives until the end of the statement, which is long enough for path to build
        // its own QString.
        const QImage normal(path((base + ".png").toUtf8().constData()));
        const QImage hover(path((base + "_hover.png").toUtf8().constData()));
        const QImage pressed(path((base + "_pressed.png").toUtf8().constData()));
        EXPECT_NE(normal, hover);
        EXPECT_NE(normal, pressed);
        EXPECT_NE(hover, pressed);
    }
}

// ---- contact sheet ----------------------------------------------------------------------

struct Button {
    // Resource name of the icon.
    const char* image;
    // Placement in the parent, as the form places it.
    QRect geometry;
    // Size the icon is drawn at inside the button.
    QSize iconSize;
    // Read as Latin-1. An empty string leaves the default button look.
    const char* styleSheet;
};

// The button is given a parent, so it is deleted together with the mock window. It is returned so
// that a caller can adjust it further, as with the disabled "previous" button.
QPushButton* addButton(QWidget* parent, const Button& b)
{
    auto* button = new QPushButton(parent);
    button->setGeometry(b.geometry);
    button->setIcon(QIcon(path(b.image)));
    button->setIconSize(b.iconSize);
    button->setStyleSheet(QString::fromLatin1(b.styleSheet));
    return button;
}

// With scaled false the pixmap keeps its natural size and the label's alignment places it. With
// true it is stretched to the label's geometry.
QLabel* addPicture(QWidget* parent, const char* image, QRect geometry, bool scaled = false)
{
    auto* label = new QLabel(parent);
    label->setGeometry(geometry);
    label->setPixmap(QPixmap(path(image)));
    label->setScaledContents(scaled);
    return label;
}

// The window as the form places the images, on the home and on the repair screen.
QImage windowMock(bool repairScreen)
{
    // The mock lives on the stack, and its children go with it when the function returns. This
    // happens after grab has already rendered it into an image, so the window is never shown on
    // screen.
    QWidget window;
    window.resize(801, 560);
    // The repair screen uses the other background file than the home screen.
    addPicture(&window, repairScreen ? "interface -1.png" : "interface -2.png", {0, 0, 801, 560});
    // Removes the button frame so only the icon is drawn, which is how the title-bar and menu
    // buttons look on the background.
    const char* none = "QPushButton{border:none;}";
    addButton(&window, {"minimize-1.png", {705, 1, 45, 29}, {45, 29}, none});
    addButton(&window, {"close-2.png", {755, 1, 45, 29}, {45, 29}, none});
    if (repairScreen) {
        addButton(&window, {"back-1.png", {5, 40, 41, 35}, {20, 20}, none});
        auto* preview = addPicture(&window, "preview.png", {330, 130, 451, 351});
        preview->setFrameShape(QFrame::StyledPanel);
        preview->setAlignment(Qt::AlignCenter);
        // Left disabled so the sheet shows the disabled look of the "previous" button.
        addButton(&window, {"previous.png", {430, 100, 75, 25}, {75, 25}, ""})->setEnabled(false);
        addButton(&window, {"next.png", {610, 100, 75, 25}, {75, 25}, ""});
        addButton(&window, {"Stop 1.png", {647, 500, 135, 40}, {135, 40}, ""});
        addButton(&window, {"save-2.png", {490, 500, 135, 40}, {135, 40}, ""});
    } else {
        addButton(&window, {"Menu.png", {8, 36, 41, 35}, {20, 20}, none});
        const Button panel[] = {{"help-2.png", {53, 45, 20, 20}, {28, 22}, none},
                                {"update-2.png", {143, 45, 20, 20}, {28, 22}, none},
                                {"about-2.png", {173, 45, 20, 20}, {28, 22}, none}};
        for (const Button& b : panel)
            addButton(&window, b);
        // Created before the "Add file" button, so the button, as a later sibling, is drawn on top
        // of this white boxed area.
        auto* drop = new QLabel(&window);
        drop->setGeometry(20, 220, 763, 231);
        drop->setStyleSheet("background-color: rgb(255, 255, 255);");
        drop->setFrameShape(QFrame::Box);
        drop->setFrameShadow(QFrame::Sunken);
        addButton(&window, {"Add file 1.png", {330, 265, 140, 140}, {140, 140},
                            "background-color: rgb(255, 255, 255);"});
        addButton(&window, {"add 1.png", {17, 460, 135, 40}, {135, 40}, ""});
        addButton(&window, {"Remove File 2.png", {158, 460, 135, 40}, {135, 40}, ""});
        addButton(&window, {"Repair 1.png", {648, 500, 135, 40}, {135, 40}, ""});
    }
    return window.grab().toImage();
}

// yesNo picks the question icon with Yes and No buttons. Otherwise the dialog shows the info icon
// with a single OK button.
QImage messageMock(bool yesNo)
{
    QWidget dialog;
    dialog.resize(455, 120);
    dialog.setStyleSheet("background-color: rgb(255, 255, 255);");
    addPicture(&dialog, yesNo ? "question.png" : "info.png", {10, 15, 91, 81});
    // The leading newline pushes the text one line down inside its label.
    auto* text = new QLabel(yesNo ? "\nDo you want to stop currently running process?" : "\nProcess aborted.", &dialog);
    text->setGeometry(106, 6, 371, 51);
    if (yesNo) {
        addButton(&dialog, {"y1.png", {139, 90, 75, 23}, {75, 23}, ""});
        addButton(&dialog, {"n1.png", {240, 90, 75, 23}, {75, 23}, ""});
    } else {
        addButton(&dialog, {"o1.png", {180, 90, 75, 23}, {75, 23}, ""});
    }
    return dialog.grab().toImage();
}

QImage aboutMock()
{
    QWidget dialog;
    dialog.resize(527, 328);
    // Scaled to fill its label, which is 2 pixels taller than the dialog itself.
    addPicture(&dialog, "abtdlg.png", {0, 0, 170, 330}, true);
    addButton(&dialog, {"eula1.png", {223, 290, 120, 23}, {120, 23}, ""});
    addButton(&dialog, {"c2.png", {381, 291, 75, 23}, {75, 26}, ""});
    return dialog.grab().toImage();
}

// Windows, dialogs and then every small image on a checkerboard that shows transparency;
// in the high-density run the sheet is drawn at twice the size from the "@2x" variants.
TEST(Images, WritesAContactSheet)
{
    // At ratio 2 the whole sheet is drawn from the "@2x" files and saved under a different name.
    const qreal ratio = qApp->devicePixelRatio();
    const int cell = 150;
    // Integer division: 1640 / 150 gives 10 columns.
    const int columns = 1640 / cell;
    std::vector<const Image*> small;
    // Only images up to 140 pixels wide fit a tile. The two backgrounds, preview.png, abtdlg.png
    // and updateDlg.png are left out, which leaves 54 of the 59 entries.
    for (const Image& image : kImages)
        if (image.size.width() <= 140)
            small.push_back(&image);
    // Ceiling division: (54 + 9) / 10 gives 6 rows.
    const int rows = static_cast<int>((small.size() + columns - 1) / columns);
    const int pitch = 176; // the tallest small image is 140 pixels, then its name
    // The tiles start at y 980, below the mocks. With 6 rows the sheet is 1641 x (980 + 1056 + 10)
    // = 1641x2046 logical pixels.
    const QSize size(1641, 980 + rows * pitch + 10);
    // The pixel buffer is the logical size times the ratio. setDevicePixelRatio then lets all the
    // drawing below keep using logical coordinates.
    QImage sheet(size * ratio, QImage::Format_RGB32);
    sheet.setDevicePixelRatio(ratio);
    sheet.fill(QColor(200, 200, 204));
    QPainter p(&sheet);
    // The mocks are laid out so they do not overlap. The 801-wide home window ends at x 811,
    // before the repair screen at 830, and the 560-tall windows end at y 570, before the dialogs
    // at 590.
    p.drawImage(10, 10, windowMock(false));
    p.drawImage(830, 10, windowMock(true));
    p.drawImage(10, 590, messageMock(true));
    p.drawImage(10, 730, messageMock(false));
    // The 455-wide message boxes end at x 465, before the about mock at 485. The about mock's 527
    // width ends at 1012, before the update dialog at 1032.
    p.drawImage(485, 590, aboutMock());
    // Drawing through QIcon picks the "@2x" file in the high-density run. The 367-tall dialog ends
    // at y 957, above the tiles.
    p.drawPixmap(1032, 590, QIcon(path("updateDlg.png")).pixmap(QSize(491, 367)));
    // An 8x8 tile with darker 4x4 squares at two opposite corners. Tiled behind an image, it shows
    // through every transparent pixel.
    QPixmap checker(8, 8);
    checker.fill(QColor(226, 226, 230));
    {
        // The painter is scoped so it ends before the pixmap is used as a tile source.
        QPainter c(&checker);
        c.fillRect(0, 0, 4, 4, QColor(196, 196, 202));
        c.fillRect(4, 4, 4, 4, QColor(196, 196, 202));
    }
    // The strip under the minimize button on the home background is used as the backdrop for every
    // 45x29 glyph.
    const QPixmap titleBar = QPixmap(path("interface -2.png")).copy(705, 1, 45, 29);
    for (std::size_t i = 0; i < small.size(); ++i) {
        const Image& image = *small[i];
        // Tiles are filled row by row, so entry 23 lands in column 3, row 2.
        const int column = static_cast<int>(i % columns);
        const int row = static_cast<int>(i / columns);
        // Each tile is 140x166 with a 10-pixel gap. Column 3 starts at x 3 * 150 + 10 = 460.
        const QRect tile(column * cell + 10, 980 + row * pitch, cell - 10, pitch - 10);
        p.fillRect(tile, QColor(250, 250, 250));
        // The art is centred horizontally and sits 4 pixels below the tile top. A 45-wide glyph in
        // a 140-wide tile starts 47 pixels in.
        const QRect art(tile.x() + (tile.width() - image.size.width()) / 2, tile.y() + 4,
                        image.size.width(), image.size.height());
        // White title-bar glyphs are shown on the title bar they sit on.
        if (image.size == QSize(45, 29))
            p.drawPixmap(art.topLeft(), titleBar);
        else
            p.drawTiledPixmap(art, checker);
        // Drawn through QIcon so the high-density run uses the "@2x" file. The checker or title
        // bar drawn before it shows through transparent parts.
        p.drawPixmap(art.topLeft(), QIcon(path(image.name)).pixmap(image.size));
        p.setPen(Qt::black);
        // Only the part after the last slash is printed, for example "scrollbar_body.png".
        // TextWrapAnywhere breaks a long name at any character so it stays inside the tile, under
        // the art, which ends at most 144 pixels down.
        p.drawText(tile.adjusted(2, 0, -2, -2), Qt::AlignBottom | Qt::AlignHCenter | Qt::TextWrapAnywhere,
                   QString::fromUtf8(image.name).section('/', -1));
    }
    // The painter must finish before the image is saved.
    p.end();
    ASSERT_TRUE(QDir().mkpath(SCREENSHOT_DIR));
    // Both names are built by literal concatenation, so SCREENSHOT_DIR has to be a string literal.
    // The high-density run writes its own file and does not overwrite the normal one.
    const char* file = ratio > 1 ? SCREENSHOT_DIR "/artwork@2x.png" : SCREENSHOT_DIR "/artwork.png";
    ASSERT_TRUE(sheet.save(file));
}

} // namespace
