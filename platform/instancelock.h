#pragma once
// Keeps a second copy of the program from running. A lock file in the user's runtime folder, held with
// an advisory file lock: the kernel drops the lock when the holder ends, however it ends, so a copy
// started after a crash or a kill is not refused.
#include <QLockFile>
#include <QString>

namespace platform {

class InstanceLock {
public:
    explicit InstanceLock(const QString &key);

    // True when this process now holds the lock (held until the object is destroyed).
    bool tryLock();

    QString fileName() const { return m_fileName; }

private:
    QString m_fileName;
    QLockFile m_lock;
};

}  // namespace platform
