/*
 * Ignoring each press lets Qt hand it on to the parent widget.
 */
#include "app/pdfwidget.h"

#include <QMouseEvent>

PdfWidget::PdfWidget(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

void PdfWidget::mousePressEvent(QMouseEvent *event) { event->ignore(); }
