#include "app/recoverythread.h"

#include "app/mainwindow.h"
#include "platform/fileattributes.h"
#include "platform/privatefolder.h"
#include "repair/pdfrepair.h"
#include "repair/runstate.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

// Beyond this many taken names the destination is not a place to keep saving into.
constexpr int kMaxNameAttempts = 10000;

// Writes all of `bytes`; false on any failure, the close included (a full disk may tell only then).
bool writeAndClose(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data += n;
        left -= n;
    }
    const bool closed = ::close(fd) == 0;
    return left == 0 && closed;
}

}  // namespace

QString copyToFreeName(const QString &source, const QString &folder, const QString &name)
{
    // Nothing in the work folder is read through a link, and nothing but a regular file is read.
    const std::optional<QByteArray> bytes = platform::readRegularFile(source);
    if (!bytes)
        return {};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    // Where the folder takes shorter names than the work folder, or the number does not fit, the part
    // before a repaired name's date stamp gives way; the stamp, the number and the extension stay.
    const qsizetype underscore = stem.lastIndexOf(QLatin1Char('_'));
    const qsizetype stampAt = underscore >= 0 ? underscore : stem.size();
    const int limit = fileNameLimit(folder);
    for (int n = 1; n <= kMaxNameAttempts; ++n) {
        const QString number = n == 1 ? QString() : QStringLiteral(" (%1)").arg(n);
        const QString target = folder + QLatin1Char('/')
                               + fitFileName({}, stem.left(stampAt), stem.mid(stampAt) + number + suffix, limit);
        // Never replaces a file or follows a link: a name taken is passed over. The copy is the user's
        // ordinary file, made under the umask, not private like the work file it came from.
        const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        if (writeAndClose(fd, *bytes))
            return target;
        QFile::remove(target);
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
