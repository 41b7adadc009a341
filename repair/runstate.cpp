#include "repair/runstate.h"

#include <QDir>
#include <QFile>
#include <QTextBoundaryFinder>

#include <unistd.h>

#include "platform/privatefolder.h"

QStringList g_inputPaths;
QStringList g_outputPaths;
QList<std::int32_t> g_pageCounts;
bool g_fileEncrypted = false;
bool g_fileNotRepairable = false;
std::array<char, 8> g_inputVersionBytes{};
std::int32_t g_pdfInstanceId = 0;
bool g_pdfInstanceLive = false;
QString g_outputFolder;
QString g_outputVersion;
QStringList g_namesToSave;
QString g_workFolder;
std::atomic<bool> g_abortRequested{false};
bool g_saveMode = false;
bool g_saveDone = false;
PdfRepair* g_repairEngine = nullptr;
RecoveryThread* g_recoveryThread = nullptr;

namespace {

constexpr int kExtensionLength = 4;  // ".pdf"
constexpr int kUsualNameLimit = 255;  // NAME_MAX of ext4, tmpfs, btrfs, xfs

int encodedSize(QStringView text) { return int(QFile::encodeName(text.toString()).size()); }

// The input's file name less its extension, and the time stamp, of a repaired name.
struct RepairedNameParts {
  QString base;
  QString stamp;
};

RepairedNameParts repairedNameParts(const QString& inputPath, const QDateTime& now) {
  // A path without "/" is a bare file name: all of it is the base.
  QString base = inputPath.mid(inputPath.lastIndexOf(QLatin1Char('/')) + 1);
  base.chop(kExtensionLength);
  QString stamp = now.date().toString(Qt::TextDate) + QLatin1Char(' ') + now.time().toString(Qt::TextDate);
  stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
  return {base, stamp};
}

// Copy 1 is the plain name, copy n > 1 carries " (n)" before ".pdf".
QString composeRepairedName(const RepairedNameParts& parts, int copy, int limit) {
  QString tail = QLatin1Char('_') + parts.stamp;
  if (copy > 1) tail += QStringLiteral(" (%1)").arg(copy);
  return fitFileName(QStringLiteral("Repaired_"), parts.base, tail + QStringLiteral(".pdf"), limit);
}

}  // namespace

// Checked at every call: a folder removed or swapped since the last call is made again or replaced.
QString workFolderPath() { return platform::privateFolder(QDir::tempPath(), QStringLiteral("KWTXNR")); }

int fileNameLimit(const QString& folder) {
  const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
  return limit > 0 && limit < kUsualNameLimit ? int(limit) : kUsualNameLimit;
}

QString fitFileName(const QString& head, const QString& middle, const QString& tail, int limit) {
  const int room = limit - encodedSize(head) - encodedSize(tail);
  if (encodedSize(middle) <= room) return head + middle + tail;
  qsizetype keep = 0;
  int used = 0;
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, middle);
  for (qsizetype from = 0, to = characters.toNextBoundary(); to > 0; from = to, to = characters.toNextBoundary()) {
    used += encodedSize(QStringView(middle).sliced(from, to - from));
    if (used > room) break;
    keep = to;
  }
  return head + middle.left(keep) + tail;
}

QString repairedFileName(const QString& inputPath, const QDateTime& now) {
  return composeRepairedName(repairedNameParts(inputPath, now), 1, kUsualNameLimit - kNumberingRoom);
}

QString uniqueRepairedFileName(const QString& inputPath, const QString& folder, const QStringList& taken,
                               const QDateTime& now) {
  const RepairedNameParts parts = repairedNameParts(inputPath, now);
  const int limit = fileNameLimit(folder) - kNumberingRoom;
  for (int copy = 1;; ++copy) {
    const QString candidate = composeRepairedName(parts, copy, limit);
    if (!taken.contains(candidate) && !QFile::exists(folder + candidate)) return candidate;
  }
}
