#pragma once
// The texts of the download dialog's progress labels.
#include <QString>
#include <QtGlobal>

#include <optional>

namespace update {

// "Time Elapsed: 4 sec (3.00 MB of  10.00 MB copied) ": whole seconds and megabytes with two decimals.
QString timeElapsedText(qint64 received, qint64 total, qint64 elapsedMs);

// "Transfer Rate: 768 KB/sec " from the whole megabytes received over the whole seconds; nothing
// (the label keeps its text) within the first second or while the rate is 0.
std::optional<QString> transferRateText(qint64 received, qint64 elapsedMs);

}  // namespace update
