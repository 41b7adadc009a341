#pragma once
// File-list rules that need no window: the row a file gets, the rejection texts, the select-all summary.
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

class QTreeWidget;
class QTreeWidgetItem;

// Size rounded up to whole KB.
qint64 sizeInKb(qint64 bytes);

// Date and time in Qt's text format, one blank between them.
QString fileTimeText(const QDateTime &time);

// When the file was created; the inode change time where the file system records no birth time.
QDateTime createdTime(const QFileInfo &info);

// A new Checked row: path, size in KB, modified, created and accessed times.
QTreeWidgetItem *makeFileRow(const QString &path, const QFileInfo &info);

// Refusals of an empty or missing file: from the open-file dialog (long names shortened to fit the
// message box) and from a drop (the name in full, on one line).
QString pickedFileRejection(const QString &path);
QString droppedFileRejection(const QString &path);

// How paths are told apart: exactly where the file system is case-sensitive (Linux), without regard to
// letter case where it is not.
Qt::CaseSensitivity pathCaseSensitivity();

// Unchecked when no row is ticked (an empty list included), Checked when all are, else PartiallyChecked.
Qt::CheckState selectAllSummary(const QTreeWidget *list);
