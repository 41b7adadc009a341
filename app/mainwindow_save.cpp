// The save pass: the ticked repaired files are copied from the work folder into a folder the user picks.
#include "app/mainwindow.h"
#include "app/product.h"
#include "app/recoverydialog.h"
#include "app/recoverythread.h"
#include "repair/runstate.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// The message box has room for three lines of about 50 characters: the leading blank line, the
// heading, and one name with the count of the others.
constexpr int kLongestShownName = 32;

// Long names lose their middle, where the date stamp of a repaired name is; the count stays whole.
QString shortenedName(const QString &name)
{
    if (name.size() <= kLongestShownName)
        return name;
    const int head = (kLongestShownName - 3) / 2;
    return name.left(head) + QStringLiteral("...") + name.right(kLongestShownName - 3 - head);
}

}  // namespace

QString saveFailureText(const QStringList &failed)
{
    QString text = QStringLiteral("\nThese files could not be saved:\n") + shortenedName(failed.value(0));
    if (failed.size() > 1)
        text += QStringLiteral(" and %1 more").arg(failed.size() - 1);
    return text;
}

void MainWindow::OnSave()
{
    g_namesToSave.clear();
    const QTreeWidget *list = ui->treeWidget_2;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        if (row->checkState(0) == Qt::Checked && row->text(1) == QLatin1String("Repaired")
            && i < g_outputPaths.size())
            g_namesToSave.append(g_outputPaths.at(i));
    }
    if (g_namesToSave.isEmpty()) {
        notify(QStringLiteral("\nSelect atleast one repaired file to save."));
        return;
    }
    progressCount = 0;
    ui->progressBar->setValue(0);
    disposeWorker();

    RecoveryDialog dialog(this, true);
    dialog.setWindowTitle(kProductName);
    if (dialog.exec() != QDialog::Accepted)
        return;
    startPass(true);
    ui->progressBar->setRange(0, 1000);
    ui->progressBar->show();
    ui->SaveBtn->hide();
    ui->stopBtn->show();
}
