#pragma once
// Reading the server's version file and comparing it with the installed version. The file holds
// candidate versions of the form D.D.D.D (one digit per component), one per line.
#include <QString>
#include <QtGlobal>
#include <QStringList>

class QIODevice;

namespace update {

struct UpdateFinding {
    bool minor = false;  // a line is newer with the same major digit
    bool major = false;  // a line has a greater major digit
    QString newVersion;  // the line that won the minor comparison, cut to its version characters
};

// The version file holds a few short lines: the download stops past this size.
inline constexpr qint64 kMaxVersionFileBytes = 8 * 1024;

// The first lines of the file (at most four count, of at most 256 characters each, within its first
// kMaxVersionFileBytes bytes), each trimmed of white space.
QStringList readVersionLines(QIODevice &file);

// Line `index` (0-based) cut to the 7 characters of a version; empty when the file is shorter.
QString candidateVersion(const QStringList &lines, int index);

// -1, 0 or 1 as version `a` is older than, equal to or newer than `b`. Only the digits at
// characters 0, 2, 4 and 6 count (anything else there reads as 0); the first difference decides.
int compareVersions(const QString &a, const QString &b);

// Compares lines 1 and 2 (each cut to 7 characters) with the installed version. Line 2's minor
// win replaces line 1's version text; an empty line is not compared.
UpdateFinding findUpdate(const QString &installed, const QStringList &lines);

}  // namespace update
