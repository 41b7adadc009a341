#include "platform/instancelock.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

InstanceLock::InstanceLock(const QString &key)
    : m_fileName(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/') + key
                 + QStringLiteral(".lock")),
      m_lock(m_fileName)
{
    // Only a holder that has ended makes the lock stale, never the age of a long-running holder's file.
    m_lock.setStaleLockTime(0);
}

bool InstanceLock::tryLock()
{
    QDir().mkpath(QFileInfo(m_fileName).path());
    return m_lock.tryLock(0);
}

}  // namespace platform
