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

constexpr int kNamedFailures = 2;    // more lines would not fit the message box
constexpr int kLongestShownName = 40;  // longer names are shortened in the middle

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
    // One name per line, so that the count at the end is never cut off.
    QString text = QStringLiteral("\nThese files could not be saved:");
    for (const QString &name : failed.mid(0, kNamedFailures))
        text += QLatin1Char('\n') + shortenedName(name);
    if (failed.size() > kNamedFailures)
        text += QStringLiteral("\nand %1 more").arg(failed.size() - kNamedFailures);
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
