#include "platform/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray nativePath(const QString &path) { return QFile::encodeName(QDir::cleanPath(path)); }

}  // namespace

// Only its owner may use the folder: the mode is narrowed when it is wider.
static bool ownFolder(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return true;
    // Through a descriptor of the folder just checked, so that a swap in between changes nothing.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {};
    const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
    const bool narrowed = same && ::fchmod(fd, S_IRWXU) == 0;
    ::close(fd);
    return narrowed;
}

bool claimOwnFolder(const QString &folder) { return ownFolder(nativePath(folder)); }

namespace {

QMutex freshFoldersLock;
QHash<QString, QString> freshFolders;  // parent/name -> the folder made instead for this process

}  // namespace

bool isPrivateFolder(const QString &folder)
{
    struct stat st {};
    return ::lstat(nativePath(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode)
           && st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

QString privateFolder(const QString &parent, const QString &name)
{
    const QString usual = QDir::cleanPath(parent + QLatin1Char('/') + name);
    const QByteArray usualPath = nativePath(usual);
    ::mkdir(usualPath.constData(), S_IRWXU);
    if (ownFolder(usualPath))
        return usual + QLatin1Char('/');

    // Someone else's folder or a link: this process works in one of its own instead.
    QMutexLocker locker(&freshFoldersLock);
    const QString known = freshFolders.value(usual);
    if (!known.isEmpty() && isPrivateFolder(known))
        return known + QLatin1Char('/');
    QByteArray pattern = nativePath(usual + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    const QString fresh = QFile::decodeName(pattern);
    freshFolders.insert(usual, fresh);
    return fresh + QLatin1Char('/');
}

int createPrivateFile(const QString &path)
{
    const QByteArray native = nativePath(path);
    ::unlink(native.constData());  // a link goes, not what it points at
    return ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

bool restrictToOwner(const QString &path)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return ok;
}

bool isRegularFile(const QString &path)
{
    struct stat st {};
    return ::lstat(nativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

void clearPrivateFolder(const QString &folder)
{
    if (!isPrivateFolder(folder))
        return;
    const int dirFd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR *dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    // Unlinking by name inside the opened folder: sub-folders stay, links go without being followed.
    while (const dirent *entry = ::readdir(dir)) {
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace platform
