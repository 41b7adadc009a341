#pragma once
// The update offer: says what the check found; a minor update can be downloaded from here, a
// major release only looked at on the update page.
#include "ui_showupdate.h"

#include <QDialog>
#include <QPoint>
#include <QSize>

class QShowUpdate : public QDialog, public Ui::ShowUpdateAvail {
    Q_OBJECT
public:
    explicit QShowUpdate(QWidget *parent = nullptr);

private slots:
    void DownloadApp();
    void CancelDownload();

private:
    void fillUpdateMessage();
    void showUpdatePageLink();
};

// Where a dialog of size `dialog` goes on a desktop of size `desktop`: centred across, 50 pixels
// above the middle.
QPoint centredPosition(QSize desktop, QSize dialog);

// Moves `dialog` to centredPosition on the primary screen.
void centreOnDesktop(QWidget *dialog);
