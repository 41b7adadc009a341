#pragma once
// The running processes as /proc lists them, and ending one of them.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace platform {

using ProcessId = std::uint32_t;

// Ids of the running processes in ascending order; `procRoot` is the proc file system's mount point.
std::vector<ProcessId> processIds(const QString &procRoot = QStringLiteral("/proc"));

// The kernel's name of the process (its executable's file name, at most 15 bytes), or an empty array
// when the process has ended or belongs to another user.
QByteArray processName(ProcessId pid, const QString &procRoot = QStringLiteral("/proc"));

// Asks the process to end (SIGTERM); true when the signal was delivered.
bool terminateProcess(ProcessId pid);

}  // namespace platform
