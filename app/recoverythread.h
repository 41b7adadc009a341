#pragma once
// One pass of work off the GUI thread: the repair pass (the engine once per queued file) or the save
// pass (repaired files copied from the work folder to the chosen folder). It reports through signals
// only; every widget change happens in the main window's slots.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>

#include "app/progresstick.h"

class MainWindow;

class RecoveryThread : public QThread {
    Q_OBJECT

public:
    RecoveryThread();
    ~RecoveryThread() override;

    // Receives the reports and the progress tick; set by the creator before start().
    QPointer<MainWindow> mainWindow;

    // Work-folder names whose copy failed in the save pass. Complete once ShowSummary is emitted.
    QStringList failedCopies() const { return m_failedCopies; }

signals:
    void CreatePreview();
    void update(int);
    void ShowSummary(bool);
    void AbortProcess();

protected:
    void run() override;

private:
    void connectReports(bool repairPass);
    void runRepairPass();
    void runSavePass();

    // Created with the worker on the GUI thread, so it keeps ticking while the worker sits inside one
    // long engine call; its start and stop queue behind the reports sent before them.
    std::unique_ptr<ProgressTick> m_tick;
    QStringList m_failedCopies;
};

// Copies `source` into `folder` under `name`, or under "stem (2).pdf", "stem (3).pdf", ... when that
// name is taken; an existing file is never replaced. A name longer than the folder takes is shortened
// before its last "_" (a repaired name's date stamp). The path written, or empty when the copy failed.
QString copyToFreeName(const QString &source, const QString &folder, const QString &name);

// The closing message of a save pass in which these copies failed.
QString saveFailureText(const QStringList &failed);
