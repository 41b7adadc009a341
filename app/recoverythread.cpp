#include "app/recoverythread.h"

#include "app/mainwindow.h"
#include "platform/fileattributes.h"
#include "platform/privatefolder.h"
#include "repair/pdfrepair.h"
#include "repair/runstate.h"

#include <QFile>

#include <sys/stat.h>

namespace {

// Beyond this many taken names the destination is not a place to keep saving into.
constexpr int kMaxNameAttempts = 10000;

// What a new file gets under the process's umask.
QFileDevice::Permissions defaultFilePermissions()
{
    // Read, not set and restored: umask() would change it for every thread for a moment.
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
            if (line.startsWith("Umask:"))
                mask = mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    const mode_t mode = 0666 & ~mask;
    QFileDevice::Permissions permissions;
    if (mode & S_IRUSR) permissions |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & S_IWUSR) permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & S_IRGRP) permissions |= QFileDevice::ReadGroup;
    if (mode & S_IWGRP) permissions |= QFileDevice::WriteGroup;
    if (mode & S_IROTH) permissions |= QFileDevice::ReadOther;
    if (mode & S_IWOTH) permissions |= QFileDevice::WriteOther;
    return permissions;
}

}  // namespace

QString copyToFreeName(const QString &source, const QString &folder, const QString &name)
{
    // Nothing in the work folder is read through a link.
    if (!platform::isRegularFile(source))
        return {};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n <= kMaxNameAttempts; ++n) {
        const QString target = folder + QLatin1Char('/')
                               + (n == 1 ? name : stem + QStringLiteral(" (%1)").arg(n) + suffix);
        if (QFile::exists(target))
            continue;
        // QFile::copy never replaces a target; a name taken since the test above is tried again.
        if (QFile::copy(source, target)) {
            // The copy is the user's ordinary file, not private like the work file it came from.
            QFile::setPermissions(target, defaultFilePermissions());
            return target;
        }
        if (!QFile::exists(target))
            return {};
    }
    return {};
}

RecoveryThread::RecoveryThread()
    : QThread(nullptr), m_tick(std::make_unique<ProgressTick>([this] {
          if (mainWindow)
              mainWindow->showProgressBar();
      }))
{
    g_saveMode = false;
}

RecoveryThread::~RecoveryThread() = default;

void RecoveryThread::run()
{
    if (g_saveMode)
        runSavePass();
    else
        runRepairPass();
}

void RecoveryThread::connectReports(bool repairPass)
{
    connect(this, &RecoveryThread::AbortProcess, mainWindow, &MainWindow::OnProcessAborted);
    if (repairPass)
        connect(this, &RecoveryThread::CreatePreview, mainWindow, &MainWindow::ShowPreview);
    // The window reads the file's flags and lists while the worker waits, before the next file
    // changes them.
    connect(this, &RecoveryThread::update, mainWindow, &MainWindow::updatetree, Qt::BlockingQueuedConnection);
}

void RecoveryThread::runRepairPass()
{
    connectReports(true);
    m_tick->start();
    for (int i = 0; i < g_inputPaths.size(); ++i) {
        g_fileNotRepairable = false;
        g_fileEncrypted = false;
        if (!g_abortRequested)
            g_repairEngine->repairFile(g_inputPaths.at(i));
        emit update(i);
    }
    m_tick->stop();
    if (!g_abortRequested)
        emit CreatePreview();
    if (g_abortRequested)
        emit AbortProcess();
}

void RecoveryThread::runSavePass()
{
    connectReports(false);
    m_tick->start();
    const QString workFolder = workFolderPath();
    m_failedCopies.clear();
    for (const QString &name : std::as_const(g_namesToSave)) {
        const QString saved = copyToFreeName(workFolder + name, g_outputFolder, name);
        if (saved.isEmpty()) {
            // The row stays ticked and the closing message names the file.
            m_failedCopies << name;
            continue;
        }
        // The work file is hidden; the user's copy must not be.
        platform::setFileNormal(saved);
        const int row = g_outputPaths.indexOf(name);
        if (row >= 0)
            emit update(row);
    }
    g_saveDone = true;
    emit ShowSummary(true);
    m_tick->stop();
    if (g_abortRequested)
        emit AbortProcess();
}
