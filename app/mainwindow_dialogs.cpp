// The open-password dialog and the about box, run modally from the main window.
#include "app/abtdlg.h"
#include "app/mainwindow.h"
#include "app/passworddlg.h"
#include "app/uistate.h"

void MainWindow::ShowPasswordDialog()
{
    PassowrdDlg dialog(this);
    g_passwordCancelled = dialog.exec() == QDialog::Rejected;
}

void MainWindow::OnClickAbout()
{
    Abtdlg dialog;
    dialog.exec();
}
