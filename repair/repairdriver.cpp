// Repair driver: probe the input through the document layer; a document it loads is saved again (the
// re-save road), anything else goes down the raw road, whose output the layer then reads back and saves
// over itself. Only a file the layer has saved with at least one page counts as repaired.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "pdfdoc/pdflayer.h"
#include "platform/privatefolder.h"
#include "repair/pdfrepair.h"
#include "repair/rawwriter_p.h"
#include "repair/runstate.h"

namespace {

const char16_t* wide(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

// The instance in g_pdfInstanceId, created when none is live.
void ensureInstance() {
  if (g_pdfInstanceLive) return;
  PDLLibraryEntry(0, 1, 0);  // initialises the layer once per process; later calls change nothing
  g_pdfInstanceId = PDLCreateInstance();
  g_pdfInstanceLive = g_pdfInstanceId != 0;
}

void releaseInstance() {
  if (!g_pdfInstanceLive) return;
  PDLReleaseInstance(g_pdfInstanceId);
  g_pdfInstanceLive = false;
}

void recordNotRepairable() {
  g_fileNotRepairable = true;
  g_pageCounts.append(0);
}

}  // namespace

void PdfRepair::repairFile(const QString& inputPath) {
  // Without a private work folder there is nowhere safe to write the repaired file.
  if (workFolderPath().isEmpty()) {
    recordNotRepairable();
    return;
  }
  ensureInstance();
  if (g_pdfInstanceLive && PDLOpenFile(g_pdfInstanceId, wide(inputPath), u"") != 0) {
    resaveOpenedFile(inputPath);
    return;
  }

  const RawOutcome outcome = scanRawFile(inputPath);
  // A stop during the scan leaves the instance live for its next user and the records as they are.
  if (outcome == RawOutcome::Stopped) return;
  if (outcome == RawOutcome::Written) normaliseOutput();

  stagePage = {};
  stageNode = {};
  stageOther = {};
  stageObjStm = {};
  stageEntry = {};
  stageTempCopy = {};
  releaseInstance();
  clearRecords();
}

void PdfRepair::resaveOpenedFile(const QString& inputPath) {
  const QString folder = workFolderPath();
  const QString name = uniqueRepairedFileName(inputPath, folder, g_outputPaths);
  const QString out = folder + name;
  // A document without pages is no repair, and neither is one the layer could not write: the layer
  // leaves nothing behind when its save fails.
  const std::int32_t pages = PDLPageCount(g_pdfInstanceId);
  if (pages > 0 && PDLSaveToFile(g_pdfInstanceId, wide(out)) != 0) {
    g_pageCounts.append(pages);
    rawlayout::markHidden(out);
    platform::restrictToOwner(out);  // the layer's save follows the umask
    if (!g_saveMode) g_outputPaths.append(name);
  } else {
    recordNotRepairable();
  }
  releaseInstance();
  QCoreApplication::processEvents();
}

void PdfRepair::normaliseOutput() {
  const QString out = outputPath;
  // When the layer cannot read the output back, the instance's selected document is still its blank
  // one: nothing of it may be saved under the output's name.
  const bool opened = PDLOpenFile(g_pdfInstanceId, wide(out), u"") != 0;
  const std::int32_t pages = opened ? PDLPageCount(g_pdfInstanceId) : 0;
  // The layer writes beside the target and renames over it only once complete, so saving over the file
  // it read is safe and a failed save or rename leaves the raw output, which is then removed.
  if (pages > 0 && PDLSaveToFile(g_pdfInstanceId, wide(out)) != 0) {
    g_pageCounts.append(pages);
    rawlayout::markHidden(out);
    platform::restrictToOwner(out);
  } else {
    QFile::remove(out);
    if (!g_saveMode && !g_outputPaths.isEmpty() && g_outputPaths.last() == QFileInfo(out).fileName())
      g_outputPaths.removeLast();
    recordNotRepairable();
  }
  releaseInstance();
}
