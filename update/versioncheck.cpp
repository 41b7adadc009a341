#include "update/versioncheck.h"

#include <QIODevice>
#include <QTextStream>

#include <array>

namespace update {
namespace {

constexpr int kMaxLines = 4;            // later lines are ignored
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
    QTextStream stream(&file);
    QStringList lines;
    while (lines.size() < kMaxLines && !stream.atEnd())
        lines << stream.readLine().trimmed();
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
