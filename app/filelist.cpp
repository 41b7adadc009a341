/*
 * Turns a file's QFileInfo into a five-column list row, words the two refusal messages and reduces
 * a list's check boxes to one tri-state summary. No function keeps state. Only makeFileRow
 * allocates, and its caller takes the returned item.
 */
#include "app/filelist.h"

#include <QDateTime>
#include <QTreeWidget>

namespace {

// Names over 20 characters show their first 7 plus "...pdf", so a 25-character name is shown in 13
// characters.
constexpr int kLongestFullName = 20;  // longer names are cut to fit the message box
constexpr int kShortenedStem = 7;

}  // namespace

// Rounds up: 0 bytes give 0, 1 byte gives 1, and 1025 bytes give 2.
qint64 sizeInKb(qint64 bytes) { return (bytes + 1023) / 1024; }

QString fileTimeText(const QDateTime &time)
{
    return time.date().toString(Qt::TextDate) + QLatin1Char(' ') + time.time().toString(Qt::TextDate);
}

QDateTime createdTime(const QFileInfo &info)
{
    // Not every Linux file system records a birth time.
    const QDateTime born = info.birthTime();
    return born.isValid() ? born : info.metadataChangeTime();
}

QTreeWidgetItem *makeFileRow(const QString &path, const QFileInfo &info)
{
    auto *row = new QTreeWidgetItem;
    row->setText(0, path);
    row->setCheckState(0, Qt::Checked);
    row->setText(1, QString::number(sizeInKb(info.size())));
    row->setTextAlignment(1, Qt::AlignHCenter);
    row->setText(2, fileTimeText(info.lastModified()));
    row->setText(3, fileTimeText(createdTime(info)));
    row->setText(4, fileTimeText(info.lastRead()));
    return row;
}

QString pickedFileRejection(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const QString shown = name.size() > kLongestFullName ? name.left(kShortenedStem) + QStringLiteral("...pdf")
                                                          : name;
    // The leading line break and the break before "process." shape the open-dialog message; the
    // drop message stays on one line.
    return QStringLiteral("\n\"") + shown + QStringLiteral("\" is not a valid PDF file for repairing\nprocess.");
}

QString droppedFileRejection(const QString &path)
{
    return QStringLiteral("\"") + QFileInfo(path).fileName()
           + QStringLiteral("\" is not a valid PDF file for repairing process.");
}

Qt::CaseSensitivity pathCaseSensitivity()
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

Qt::CheckState selectAllSummary(const QTreeWidget *list)
{
    const int rows = list->topLevelItemCount();
    int unchecked = 0;
    for (int i = 0; i < rows; ++i)
        if (list->topLevelItem(i)->checkState(0) == Qt::Unchecked)
            ++unchecked;
    // Tested before the zero-unchecked case, so an empty list, where both counts are 0, reads
    // Unchecked rather than Checked.
    if (unchecked == rows)
        return Qt::Unchecked;
    return unchecked == 0 ? Qt::Checked : Qt::PartiallyChecked;
}
