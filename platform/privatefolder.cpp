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

constexpr char kSystemTemporaryFolder[] = "/tmp";  // where no usable TMPDIR is set

// `folder` when it names a folder this process can make entries in (a link to one too: the temporary
// folder is the user's own choice), else the system's temporary folder.
QString usableTemporaryFolder(const QString &folder)
{
    struct stat st {};
    const QByteArray path = nativePath(folder);
    if (QDir::isAbsolutePath(folder) && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && ::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) == 0)
        return QDir::cleanPath(folder);
    return QLatin1String(kSystemTemporaryFolder);
}

// A folder that this user owns and nobody else may enter.
bool ownerAlone(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Opens `path` as a folder, never through a link, when it is this user's alone; -1 otherwise.
int openPrivateFolder(const QByteArray &path, struct stat &st)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !ownerAlone(st))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Unlinks every entry of the opened folder but sub-folders, by name inside it: links go without being
// followed. Closes `dirFd`.
void clearOpenedFolder(int dirFd)
{
    DIR *dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Only its owner may use the folder, and this process must be able to make files in it: the mode is
// narrowed when it is wider, never widened.
bool ownFolder(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & S_IRWXU) != S_IRWXU)
        return false;
    // Through a descriptor of the folder just checked, so that a swap in between changes nothing.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {};
    bool usable = ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino
                  && ::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) == 0;  // e.g. not on a read-only mount
    if (usable && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        usable = ::fchmod(fd, S_IRWXU) == 0;
    ::close(fd);
    return usable;
}

struct FreshFolder {
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
};

QMutex freshFoldersLock;
QHash<QString, FreshFolder> freshFolders;  // parent/name -> the folder made instead for this process

// The fresh folder is still the one this process made, and still private.
bool stillOurs(const FreshFolder &fresh)
{
    struct stat st {};
    return ::lstat(nativePath(fresh.path).constData(), &st) == 0 && ownerAlone(st)
           && (st.st_mode & S_IRWXU) == S_IRWXU && st.st_dev == fresh.device && st.st_ino == fresh.inode;
}

}  // namespace

bool claimOwnFolder(const QString &folder) { return ownFolder(nativePath(folder)); }

bool isPrivateFolder(const QString &folder)
{
    struct stat st {};
    return ::lstat(nativePath(folder).constData(), &st) == 0 && ownerAlone(st);
}

QString temporaryFolder() { return usableTemporaryFolder(QDir::tempPath()); }

namespace {

// The usual folder `usual` when it serves, else this process's fresh one beside it; empty when neither
// can be had (nothing can be made in the parent folder).
QString folderIn(const QString &usual)
{
    const QByteArray usualPath = nativePath(usual);
    ::mkdir(usualPath.constData(), S_IRWXU);
    if (ownFolder(usualPath))
        return usual + QLatin1Char('/');

    // Someone else's folder, a link or a folder this process cannot write in: this process works in
    // one of its own instead.
    QMutexLocker locker(&freshFoldersLock);
    const auto known = freshFolders.constFind(usual);
    if (known != freshFolders.cend() && stillOurs(*known))
        return known->path + QLatin1Char('/');
    QByteArray pattern = nativePath(usual + QStringLiteral("-XXXXXX"));
    struct stat st {};
    if (::mkdtemp(pattern.data()) == nullptr || ::lstat(pattern.constData(), &st) != 0)
        return {};
    const QString fresh = QFile::decodeName(pattern);
    freshFolders.insert(usual, FreshFolder{fresh, st.st_dev, st.st_ino});
    return fresh + QLatin1Char('/');
}

}  // namespace

QString privateFolder(const QString &parent, const QString &name)
{
    const QString temporary = usableTemporaryFolder(parent);
    const QString folder = folderIn(QDir::cleanPath(temporary + QLatin1Char('/') + name));
    // A folder that lets this process in but refuses new entries all the same (a read-only file system
    // for root, a full disk): the system's temporary folder serves, as for a missing one.
    if (!folder.isEmpty() || temporary == QLatin1String(kSystemTemporaryFolder))
        return folder;
    return folderIn(QDir::cleanPath(QLatin1String(kSystemTemporaryFolder) + QLatin1Char('/') + name));
}

void removeFreshFolders()
{
    QMutexLocker locker(&freshFoldersLock);
    for (const FreshFolder &fresh : std::as_const(freshFolders)) {
        const QByteArray path = nativePath(fresh.path);
        struct stat st {};
        const int fd = openPrivateFolder(path, st);
        if (fd < 0)
            continue;
        if (st.st_dev != fresh.device || st.st_ino != fresh.inode) {
            ::close(fd);
            continue;
        }
        clearOpenedFolder(fd);
        ::rmdir(path.constData());  // a link in its place would not be followed; a sub-folder keeps it
    }
    freshFolders.clear();
}

int createPrivateFile(const QString &path)
{
    const QByteArray native = nativePath(path);
    ::unlink(native.constData());  // a link goes, not what it points at
    return ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

int openRegularFile(const QString &path, Links links)
{
    // Without blocking: opening a FIFO for reading would wait for a writer.
    const int noFollow = links == Links::Refuse ? O_NOFOLLOW : 0;
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | noFollow | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<QByteArray> readRegularFile(const QString &path)
{
    const int fd = openRegularFile(path);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool restrictToOwner(const QString &path)
{
    const int fd = openRegularFile(path);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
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
    struct stat st {};
    const int fd = openPrivateFolder(nativePath(folder), st);
    if (fd >= 0)
        clearOpenedFolder(fd);
}

}  // namespace platform
