#pragma once
// Folders and files of this user alone inside a temporary folder that every user shares. What the
// program finds there is not trusted: a folder is used only when it is a real folder (not a link)
// owned by this user, and files in it are made without following links and readable by the owner only.
#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// The temporary folder every user shares: `QDir::tempPath()` ($TMPDIR) when it names a folder this
// process can make entries in, else the system's "/tmp". Never empty: a TMPDIR that is empty, missing,
// a file or closed to this user must not put work files at the root of the file system or beside that
// file, nor leave the program without a work folder.
QString temporaryFolder();

// `parent` + "/" + `name` + "/" when that folder is this user's and this process can make files in it
// (made 0700 when missing, its mode narrowed to 0700 when wider); otherwise a fresh folder `name` +
// "-XXXXXX" made for this process and kept for its later calls. Empty when no such folder can be had.
// `parent` is a temporary folder: when it names no folder (empty, missing, a file) or none of the two
// can be made in it, "/tmp" stands in.
QString privateFolder(const QString &parent, const QString &name);

// Removes the fresh folders privateFolder made, with the files in them, each only while it is still
// the private folder this process made; never through a link. For the end of the process.
void removeFreshFolders();

// The folder exists, is not a link, belongs to this user and this process can make files in it; its
// mode is narrowed to 0700 when wider. Nothing is made.
bool claimOwnFolder(const QString &folder);

// The folder exists, is not a link, belongs to this user and nobody else may enter it.
bool isPrivateFolder(const QString &folder);

// A new file at `path`, read-write for its owner only; an existing file or link of that name is
// replaced, never followed. A file descriptor, or -1.
int createPrivateFile(const QString &path);

// What opening a file does with a link in its place.
enum class Links { Refuse, Follow };

// `path` opened read-only when it is a regular file, without waiting on a FIFO or device, and without
// following a link unless asked to; a blocking descriptor, or -1.
int openRegularFile(const QString &path, Links links = Links::Refuse);

// The whole content of `path`, opened as openRegularFile does; nothing when it is no regular file or
// cannot be read.
std::optional<QByteArray> readRegularFile(const QString &path);

// Narrows an existing regular file (not a link) to its owner. False when `path` is no such file.
bool restrictToOwner(const QString &path);

// `path` is a regular file and not a link.
bool isRegularFile(const QString &path);

// Removes every entry of `folder` but sub-folders, links (dangling or not) included; never follows
// a link. Does nothing unless `folder` is private.
void clearPrivateFolder(const QString &folder);

}  // namespace platform
