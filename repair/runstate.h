// Process-wide run state shared by the main window (GUI thread), the worker thread and the repair
// engine. Each variable is declared here once, with who writes it and who reads it. Nothing is locked:
// the stop flag is atomic; the per-file outcome flags and lists are handed to the GUI thread by the
// worker's blocking report of that file; everything else is set before a worker starts.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>

class PdfRepair;
class RecoveryThread;

// Repair queue, full paths in row order. Written: OnScan (fills), OnClickBack (empties). Read: worker, repair pass.
extern QStringList g_inputPaths;
// Repaired file name (no folder) per repair-list row. Written: OnScan/OnClickBack (empty), updatetree
// (placeholder, removal), engine (appends). Read: preview, OnSave, save pass.
extern QStringList g_outputPaths;
// Page count per file brought to an outcome, 0 when not repaired. Written: OnScan (empties), engine (appends).
// Read: preview.
extern QList<std::int32_t> g_pageCounts;
// The file just processed names an encryption dictionary in its trailer. Written: worker (clears), engine.
// Read: updatetree.
extern bool g_fileEncrypted;
// The file just processed cannot be repaired. Written: worker (clears), engine. Read: updatetree.
extern bool g_fileNotRepairable;
// Bytes 5..7 of the last raw-road input, then five zeros. Written: raw scan. Read: destination dialog.
extern std::array<char, 8> g_inputVersionBytes;
// Document-layer instance in use. Written and read: engine (repair driver), preview.
extern std::int32_t g_pdfInstanceId;
// g_pdfInstanceId names a live instance: set by whoever creates it, cleared by whoever releases it.
// Written and read: engine (repair driver), preview.
extern bool g_pdfInstanceLive;
// Work folder during a repair pass, destination during a save pass. Written: main window constructor,
// OnScan, destination dialog. Read: raw writer, save pass, message dialog (folder link).
extern QString g_outputFolder;
// Output version chosen in the destination dialog ("PDF 1.5"); empty: none. Written: destination dialog,
// raw writer (clears after use). Read: raw writer.
extern QString g_outputVersion;
// Repaired file names the save pass copies. Written: OnSave. Read: save pass.
extern QStringList g_namesToSave;
// The work folder path with its trailing "/". Written: main window constructor. Read: OnScan.
extern QString g_workFolder;
// Stop flag of the current pass. Written: OnStop (sets), OnScan and OnSave (clear). Read: engine, worker,
// updatetree, OnProcessComplete.
extern std::atomic<bool> g_abortRequested;
// The worker runs the save pass (true) or the repair pass. Written: worker constructor, OnScan, OnSave.
// Read: worker, updatetree, engine (appends to g_outputPaths only while clear).
extern bool g_saveMode;
// A save pass has finished. Written: worker (sets), engine reset (clears). Read: OnClickedHome.
extern bool g_saveDone;
// Engine of the current repair pass, owned by the main window. Written: OnScan (creates), OnRepair,
// OnClose, OnSelectFile (delete). Read: worker.
extern PdfRepair* g_repairEngine;
// Current worker, owned by the main window. Written: OnScan and OnSave (create); OnRepair, OnClose,
// OnSelectFile, OnSave (delete). Read: the same, to find the worker they delete.
extern RecoveryThread* g_recoveryThread;

// QDir::tempPath() + "/KWTXNR/", made when missing, when that folder is this user's alone; otherwise
// a fresh private folder beside it (platform::privateFolder). Empty when none can be made.
QString workFolderPath();

// Longest file name that `folder` takes, in bytes of its on-disk (UTF-8) form: what the file system says,
// never more than the 255 of the usual Linux file systems.
int fileNameLimit(const QString& folder);

// `head` + `middle` + `tail`, `middle` shortened at its end so that the name's on-disk form takes at most
// `limit` bytes. The cut falls between characters as a reader sees them: never inside one, nor between
// a letter and its accents.
QString fitFileName(const QString& head, const QString& middle, const QString& tail, int limit);

// Bytes a repaired name leaves free below the name limit: a " (n)" that the save pass adds to a name
// taken in the destination folder must still fit.
inline constexpr int kNumberingRoom = 8;  // " (99999)"

// "Repaired_" + base + "_" + stamp + ".pdf": base is the input's file name less its last four
// characters, stamp the local date and time in Qt's text format with ":" replaced by "-". A base too
// long for a file name (with kNumberingRoom to spare) is shortened; the stamp stays whole.
QString repairedFileName(const QString& inputPath, const QDateTime& now);

// repairedFileName at the current time, made distinct from every name already in `taken` and every file
// in `folder` by a " (2)", " (3)", ... before ".pdf", so that two inputs with the same base name repaired
// within one second do not overwrite each other. Fits the names `folder` takes, kNumberingRoom to spare.
QString uniqueRepairedFileName(const QString& inputPath, const QString& folder, const QStringList& taken,
                               const QDateTime& now = QDateTime::currentDateTime());
