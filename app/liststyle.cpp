/*
 * Supplies one Qt style sheet that gives list headers plain white, borderless 25-pixel sections
 * and replaces both scroll bars with images from the ":/Images/ScrollBar/" resource folder. Each
 * moving part (groove, handle, arrow buttons) has a normal image. The handle and the arrows also
 * have hover and pressed images, which Qt swaps by itself as those pseudo-states change. Nothing
 * is stored; callers apply the returned text to each widget that should share the look.
 */
#include "app/liststyle.h"

// Builds the string anew on each call. MainWindow sets the same text on both tree widgets and the
// preview scroll area, so a change here reaches all three.
QString listStyleSheet()
{
    // The vertical bar reserves 16 px at top and bottom through its margin, and its 16-pixel line
    // buttons are placed into that margin, one at each end; the horizontal bar does the same at
    // left and right. Groove and handle images are sliced with 4-pixel caps top and bottom, or
    // 6-pixel caps left and right for the horizontal bar. Border widths equal to those slices keep
    // the caps from stretching. add-page and sub-page have no background, so the groove image
    // shows on both sides of the handle.
    return QStringLiteral(R"(QHeaderView::section {
    background-color: rgb(255, 255, 255);
    border: none;
    height: 25px;
    margin: 1px;
}
QScrollBar:vertical {
    width: 16px;
    margin: 16px 0 16px 0;
    padding-top: -5px;
    padding-bottom: -5px;
    border-top-width: 4px;
    border-bottom-width: 4px;
    border-image: url(:/Images/ScrollBar/scrollbar_bg.png) 4 0 4 0 stretch stretch;
}
QScrollBar::handle:vertical {
    min-height: 16px;
    border-top-width: 4px;
    border-bottom-width: 4px;
    border-image: url(:/Images/ScrollBar/scrollbar_body.png) 4 0 4 0 stretch stretch;
}
QScrollBar::handle:vertical:hover {
    border-image: url(:/Images/ScrollBar/scrollbar_body_hover.png) 4 0 4 0 stretch stretch;
}
QScrollBar::handle:vertical:pressed {
    border-image: url(:/Images/ScrollBar/scrollbar_body_pressed.png) 4 0 4 0 stretch stretch;
}
QScrollBar::sub-line:vertical {
    border: none;
    background: none;
    height: 16px;
    subcontrol-position: top;
    subcontrol-origin: margin;
}
QScrollBar::add-line:vertical {
    border: none;
    background: none;
    height: 16px;
    subcontrol-position: bottom;
    subcontrol-origin: margin;
}
QScrollBar::up-arrow:vertical {
    width: 16px;
    height: 16px;
    background-image: url(:/Images/ScrollBar/scrollbar_upArrow.png);
    background-repeat: no-repeat;
}
QScrollBar::up-arrow:vertical:hover {
    background-image: url(:/Images/ScrollBar/scrollbar_upArrow_hover.png);
}
QScrollBar::up-arrow:vertical:pressed {
    background-image: url(:/Images/ScrollBar/scrollbar_upArrow_pressed.png);
}
QScrollBar::down-arrow:vertical {
    width: 16px;
    height: 16px;
    background-image: url(:/Images/ScrollBar/scrollbar_downArrow.png);
    background-repeat: no-repeat;
}
QScrollBar::down-arrow:vertical:hover {
    background-image: url(:/Images/ScrollBar/scrollbar_downArrow_hover.png);
}
QScrollBar::down-arrow:vertical:pressed {
    background-image: url(:/Images/ScrollBar/scrollbar_downArrow_pressed.png);
}
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {
    background: none;
}
QScrollBar:horizontal {
    height: 16px;
    margin: 0 16px 0 16px;
    padding-left: -6px;
    padding-right: -6px;
    border-left-width: 6px;
    border-right-width: 6px;
    border-image: url(:/Images/ScrollBar/scrollbar_h_bg.png) 0 6 0 6 stretch stretch;
}
QScrollBar::handle:horizontal {
    min-width: 16px;
    border-left-width: 6px;
    border-right-width: 6px;
    border-image: url(:/Images/ScrollBar/scrollbar_h_body.png) 0 6 0 6 stretch stretch;
}
QScrollBar::handle:horizontal:hover {
    border-image: url(:/Images/ScrollBar/scrollbar_h_body_hover.png) 0 6 0 6 stretch stretch;
}
QScrollBar::handle:horizontal:pressed {
    border-image: url(:/Images/ScrollBar/scrollbar_h_body_pressed.png) 0 6 0 6 stretch stretch;
}
QScrollBar::sub-line:horizontal {
    border: none;
    background: none;
    width: 16px;
    subcontrol-position: left;
    subcontrol-origin: margin;
}
QScrollBar::add-line:horizontal {
    border: none;
    background: none;
    width: 16px;
    subcontrol-position: right;
    subcontrol-origin: margin;
}
QScrollBar::left-arrow:horizontal {
    width: 16px;
    height: 16px;
    background-image: url(:/Images/ScrollBar/scrollbar_h_leftArrow.png);
    background-repeat: no-repeat;
}
QScrollBar::left-arrow:horizontal:hover {
    background-image: url(:/Images/ScrollBar/scrollbar_h_leftArrow_hover.png);
}
QScrollBar::left-arrow:horizontal:pressed {
    background-image: url(:/Images/ScrollBar/scrollbar_h_leftArrow_pressed.png);
}
QScrollBar::right-arrow:horizontal {
    width: 16px;
    height: 16px;
    background-image: url(:/Images/ScrollBar/scrollbar_h_rightArrow.png);
    background-repeat: no-repeat;
}
QScrollBar::right-arrow:horizontal:hover {
    background-image: url(:/Images/ScrollBar/scrollbar_h_rightArrow_hover.png);
}
QScrollBar::right-arrow:horizontal:pressed {
    background-image: url(:/Images/ScrollBar/scrollbar_h_rightArrow_pressed.png);
}
QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {
    background: none;
}
)");
}
