/*
 * Lists numeric process folders under a proc root, reads a process's name when the current user
 * owns it, and sends SIGTERM by id; the functions share no state.
 */
#include "platform/processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

std::vector<ProcessId> processIds(const QString &procRoot)
{
    std::vector<ProcessId> ids;
    // Only folder entries whose whole name parses as an unsigned number become ids; others are
    // dropped, and the unsorted listing is ordered below.
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &entry : entries) {
        bool numeric = false;
        const uint id = entry.toUInt(&numeric);
        if (numeric)
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QByteArray processName(ProcessId pid, const QString &procRoot)
{
    const QString dir = procRoot + QLatin1Char('/') + QString::number(pid);
    // Only our own processes: another user's program is not ours to end.
    if (QFileInfo(dir).ownerId() != static_cast<uint>(::getuid()))
        return {};
    QFile comm(dir + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    QByteArray name = comm.readAll();
    // The comm file ends its name with one newline, which is cut.
    if (name.endsWith('\n'))
        name.chop(1);
    return name;
}

bool terminateProcess(ProcessId pid)
{
    if (pid == 0 || pid > static_cast<ProcessId>(INT32_MAX))
        return false;  // 0 and negative values would signal whole process groups
    // False as well when the process has already ended or the signal is refused.
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

}  // namespace platform
