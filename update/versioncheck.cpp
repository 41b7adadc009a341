#include "update/versioncheck.h"

#include <QIODevice>

#include <algorithm>
#include <array>

namespace update {
namespace {

constexpr int kMaxLines = 4;            // later lines are ignored
constexpr qsizetype kMaxLineLength = 256;  // the rest of a longer line is ignored
constexpr int kComparedLines = 2;       // lines 1 and 2 carry the candidate versions
constexpr int kVersionLength = 7;       // "D.D.D.D"
constexpr std::array kDigitPositions = {0, 2, 4, 6};

int digitAt(const QString &version, int position)
{
    if (position >= version.size())
        return 0;
    const QChar c = version.at(position);
    return c >= u'0' && c <= u'9' ? c.digitValue() : 0;
}

}  // namespace

QStringList readVersionLines(QIODevice &file)
{
    // Bounded however much the server sent: a few short lines are all that count.
    const QByteArray text = file.read(kMaxVersionFileBytes);
    QStringList lines;
    qsizetype start = 0;
    while (lines.size() < kMaxLines && start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        // A last line without a newline runs to the end of the read. An empty line still counts
        // toward the four.
        lines << QString::fromUtf8(text.mid(start, std::min(end - start, kMaxLineLength))).trimmed();
        start = end + 1;
    }
    return lines;
}

QString candidateVersion(const QStringList &lines, int index) { return lines.value(index).left(kVersionLength); }

int compareVersions(const QString &a, const QString &b)
{
    for (int position : kDigitPositions) {
        const int da = digitAt(a, position);
        const int db = digitAt(b, position);
        if (da != db)
            return da < db ? -1 : 1;
    }
    return 0;
}

UpdateFinding findUpdate(const QString &installed, const QStringList &lines)
{
    UpdateFinding finding;
    for (int i = 0; i < kComparedLines; ++i) {
        const QString candidate = candidateVersion(lines, i);
        if (candidate.isEmpty() || compareVersions(candidate, installed) <= 0)
            continue;
        if (digitAt(candidate, kDigitPositions[0]) > digitAt(installed, kDigitPositions[0])) {
            finding.major = true;
        } else {
            finding.minor = true;
            finding.newVersion = candidate;
        }
    }
    return finding;
}

}  // namespace update
