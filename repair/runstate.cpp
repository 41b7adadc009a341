#include "repair/runstate.h"

#include <QDir>
#include <QFile>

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
}  // namespace

// Checked at every call: a folder removed or swapped since the last call is made again or replaced.
QString workFolderPath() { return platform::privateFolder(QDir::tempPath(), QStringLiteral("KWTXNR")); }

QString repairedFileName(const QString& inputPath, const QDateTime& now) {
  // A path without "/" is a bare file name: all of it is the base.
  QString base = inputPath.mid(inputPath.lastIndexOf(QLatin1Char('/')) + 1);
  base.chop(kExtensionLength);
  QString stamp = now.date().toString(Qt::TextDate) + QLatin1Char(' ') + now.time().toString(Qt::TextDate);
  stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
  return QStringLiteral("Repaired_") + base + QLatin1Char('_') + stamp + QStringLiteral(".pdf");
}

QString uniqueRepairedFileName(const QString& inputPath, const QString& folder, const QStringList& taken,
                               const QDateTime& now) {
  const QString name = repairedFileName(inputPath, now);
  auto isFree = [&](const QString& candidate) {
    return !taken.contains(candidate) && !QFile::exists(folder + candidate);
  };
  if (isFree(name)) return name;
  const QString stem = name.chopped(kExtensionLength);
  for (int n = 2;; ++n) {
    const QString candidate = stem + QStringLiteral(" (%1).pdf").arg(n);
    if (isFree(candidate)) return candidate;
  }
}
