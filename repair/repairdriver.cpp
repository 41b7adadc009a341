// Repair driver: probe the input through the document layer; a document it loads is saved again (the
// re-save road), anything else goes down the raw road, whose output the layer then reads back and saves
// over itself. Only a file the layer has saved with at least one page counts as repaired.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/pdflayer.h"
#include "pdfdoc/rawindex.h"
#include "pdfdoc/structure.h"
#include "platform/heap.h"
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

// The offset after the integer at text[i], with its value in `value`; -1 when none starts there.
qsizetype readInteger(QByteArrayView text, qsizetype i, qint64& value) {
  const qsizetype from = i;
  value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - from < 18) value = value * 10 + (text[i++] - '0');
  return i == from ? -1 : i;
}

qsizetype skipBlanks(QByteArrayView text, qsizetype i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\r' || text[i] == '\n')) ++i;
  return i;
}

// Whether a reader that trusts the cross-reference table finds the catalog of a file the layer saved:
// the table at startxref (and the tables its /Prev entries name) lists /Root under the generation the
// reference names, at an offset where that object's header ("number generation obj") stands. The
// layer's own reader would rebuild a broken table instead.
// One walk over the sections checks their entries and notes where each subsection's entries start;
// the root's number, known once the trailers are read, then leads to its newest entry.
bool rootReachable(QByteArrayView text) {
  const qsizetype startxref = text.lastIndexOf(QByteArrayView("startxref"));
  qint64 newest = 0;
  if (startxref < 0 || readInteger(text, skipBlanks(text, startxref + 9), newest) < 0) return false;
  struct Subsection {
    qint64 first = 0;
    qint64 count = 0;
    qsizetype entries = 0;  // where its first entry starts
  };
  std::vector<Subsection> subsections;  // newest section first
  qint64 root = -1;
  qint64 rootGeneration = 0;
  qint64 offset = newest;
  for (int sections = 0; offset > 0 && offset < text.size() && sections < 64; ++sections) {
    if (!text.sliced(qsizetype(offset)).startsWith("xref")) return false;
    qsizetype i = skipBlanks(text, qsizetype(offset) + 4);
    qint64 first = 0, count = 0;
    while (i < text.size() && text[i] != 't') {
      if ((i = readInteger(text, i, first)) < 0 || (i = readInteger(text, skipBlanks(text, i + 1), count)) < 0) return false;
      i = skipBlanks(text, i);
      subsections.push_back({first, count, i});
      for (qint64 k = 0; k < count; ++k, i = skipBlanks(text, i + 18)) {
        // An entry starts with its offset's digits.
        if (i + 17 >= text.size() || text[i] < '0' || text[i] > '9') return false;
      }
    }
    if (!text.sliced(i).startsWith("trailer")) return false;
    // Read as a dictionary: entries before /Root may hold dictionaries, and strings may hold ">>".
    pdf::TPDFStructure scratch;
    const auto* dict = pdf::As<pdf::TPDFDictionary>(
        scratch.ParseText(std::string_view(text.data() + i + 7, size_t(text.size() - i - 7))));
    if (!dict) return false;
    const auto* rootRef = pdf::As<pdf::TPDFIndRef>(dict->GetValue("Root"));
    if (root < 0 && rootRef) {
      root = rootRef->Number;
      rootGeneration = rootRef->Generation;
    }
    offset = dict->GetInteger("Prev", 0);
  }
  if (root <= 0) return false;
  qint64 at = -1;
  for (const Subsection& s : subsections) {
    if (root < s.first || root - s.first >= s.count) continue;
    qsizetype i = s.entries;
    for (qint64 k = s.first; k < root; ++k) i = skipBlanks(text, i + 18);
    if (text[i + 17] == 'n') {
      qint64 generation = -1;
      readInteger(text, i + 11, generation);
      // Listed under another generation, the reference names no object.
      if (generation == rootGeneration) readInteger(text, i, at);
      break;
    }
  }
  const QByteArray header = QByteArray::number(root) + ' ' + QByteArray::number(rootGeneration) + " obj";
  return at >= 0 && at < text.size() && text.sliced(qsizetype(at)).startsWith(header);
}

bool savedRootReachable(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  if (file.size() == 0) return false;
  const uchar* data = file.map(0, file.size());
  if (data == nullptr) return rootReachable(file.readAll());
  const bool reachable = rootReachable(QByteArrayView(data, file.size()));
  file.unmap(const_cast<uchar*>(data));
  return reachable;
}

// The saved form of a raw output opens, in a reader of its own, with the pages its save counted.
bool savedFormOpens(const QString& path, std::int32_t pages) {
  if (!savedRootReachable(path)) return false;
  const InstanceID check = PDLCreateInstance();
  const bool opens = PDLOpenFile(check, wide(path), u"") != 0 && PDLPageCount(check) == pages;
  PDLReleaseInstance(check);
  return opens;
}

void recordNotRepairable() {
  g_fileNotRepairable = true;
  g_pageCounts.append(0);
}

}  // namespace

void PdfRepair::repairFile(const QString& inputPath) {
  // Each step below frees buffers of the file's size that the next one allocates again.
  const platform::FreedMemoryHeld held;
  // Without a private work folder there is nowhere safe to write the repaired file.
  if (workFolderPath().isEmpty()) {
    recordNotRepairable();
    return;
  }
  ensureInstance();
  // A load that fails leaves its bytes and their raw index for the raw road, which then reads neither
  // the file nor its structure a second time.
  pdf::TFileReading failedLoad;
  pdf::TPDFDocument::KeepFailedReading = &failedLoad;
  const bool opened = g_pdfInstanceLive && PDLOpenFile(g_pdfInstanceId, wide(inputPath), u"") != 0;
  pdf::TPDFDocument::KeepFailedReading = nullptr;
  if (opened && resaveOpenedFile(inputPath)) return;
  if (failedLoad.bytes) g_inputHandle.offer(inputPath, std::move(failedLoad));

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

bool PdfRepair::resaveOpenedFile(const QString& inputPath) {
  const QString folder = workFolderPath();
  const QString name = uniqueRepairedFileName(inputPath, folder, g_outputPaths);
  const QString out = folder + name;
  // A document without pages is no repair, and neither is one the layer could not write: the layer
  // leaves nothing behind when its save fails. Pages are counted after the save, which sets the root's
  // count to the pages its tree holds: a root count that is 0, negative or missing says nothing.
  const bool saved = PDLSaveToFile(g_pdfInstanceId, wide(out)) != 0;
  const std::int32_t pages = saved ? PDLPageCount(g_pdfInstanceId) : 0;
  // The document is let go before its saved form is read, so that the two are never held at once.
  releaseInstance();
  if (saved && !savedRootReachable(out)) {
    QFile::remove(out);
    ensureInstance();  // the raw road reads its output back through a live instance
    return false;
  }
  if (pages > 0) {
    g_pageCounts.append(pages);
    rawlayout::markHidden(out);
    platform::restrictToOwner(out);  // the layer's save follows the umask
    if (!g_saveMode) g_outputPaths.append(name);
  } else {
    if (saved) QFile::remove(out);
    recordNotRepairable();
  }
  QCoreApplication::processEvents();
  return true;
}

void PdfRepair::normaliseOutput() {
  const QString out = outputPath;
  // When the layer cannot read the output back, the instance's selected document is still its blank
  // one: nothing of it may be saved under the output's name.
  const bool opened = PDLOpenFile(g_pdfInstanceId, wide(out), u"") != 0;
  // The layer writes beside the target and renames over it only once complete, so saving over the file
  // it read is safe and a failed save or rename leaves the raw output, which is then removed.
  // A save that other readers cannot open, or that holds no page, is no repair either.
  const bool saved = opened && PDLSaveToFile(g_pdfInstanceId, wide(out)) != 0;
  // The save sets the root's count to the pages its tree holds: that is the count the file has.
  const std::int32_t savedPages = saved ? PDLPageCount(g_pdfInstanceId) : 0;
  // The document read back is let go before the check reads the saved form, so that the two are
  // never held at once.
  releaseInstance();
  if (savedPages > 0 && savedFormOpens(out, savedPages)) {
    g_pageCounts.append(savedPages);
    rawlayout::markHidden(out);
    platform::restrictToOwner(out);
  } else {
    QFile::remove(out);
    if (!g_saveMode && !g_outputPaths.isEmpty() && g_outputPaths.last() == QFileInfo(out).fileName())
      g_outputPaths.removeLast();
    recordNotRepairable();
  }
}
