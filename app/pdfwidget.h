#pragma once
// The form's embedded-viewer slot. It never hosts a control; it only hands mouse presses on to its parent.
#include <QWidget>

class PdfWidget : public QWidget {
public:
    explicit PdfWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
