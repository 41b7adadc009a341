// Raw rebuild writer: writes the objects the raw scan found into a new file in the work folder, with
// the catalog pointed at the pages root and a minimal cross-reference section. The section does not
// describe the file; the document layer's loader rebuilds the index when it normalises the output.
#include <QFile>
#include <unistd.h>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cstdio>

#include "platform/privatefolder.h"
#include "repair/pdfrepair.h"
#include "repair/rawwriter_p.h"
#include "repair/runstate.h"

namespace {

// Fixed texts, as hexadecimal pairs.
constexpr char kDefaultHeader[] = "255044462D312E360D25E2E3CFD30A";  // %PDF-1.6 CR %âãÏÓ LF
constexpr char kHeaderStart[] = "255044462D312E";                   // %PDF-1.
constexpr char kHeaderEnd[] = "0D25E2E3CFD30D0A";                   // CR %âãÏÓ CR LF
constexpr char kLineEnd[] = "0D";
constexpr char kXrefAndTrailerStart[] =
    "787265660D0A3020320D0A3030303030303030303020363535333520660D0A30303030303030313232203030303030206E0D0A"
    "747261696C65720D0A3C3C2F526F6F7420";  // xref, one free and one used entry, trailer <</Root
constexpr char kTrailerEnd[] =
    "203020522F53697A6520323E3E0D0A7374617274787265660D0A31350D0A2525454F460D0A";  // 0 R/Size 2>> ... %%EOF
constexpr char kNewCatalogStart[] =
    "2030206F626A0A3C3C2F54797065202F436174616C6F670A2F506167657320";  // " 0 obj" <</Type /Catalog /Pages
constexpr char kNewObjectEnd[] = "203020520A3E3E0A656E646F626A0A";        // " 0 R" >> endobj
constexpr char kPagesRootStart[] =
    "2030206F626A0A3C3C0A2F54797065202F50616765730A2F436F756E7420";  // " 0 obj" << /Type /Pages /Count
constexpr char kMediaBoxKey[] = "0A2F4D65646961426F7820";                // LF /MediaBox
constexpr char kKidsStart[] = "0A2F4B696473205B20";                     // LF /Kids [
constexpr char kPagesRootEnd[] = "5D0A3E3E0A656E646F626A0A";             // ] >> endobj

constexpr qsizetype kCopyChunk = 1 << 20;   // temporary pages file copied to the output in 1 MiB pieces
constexpr qsizetype kMediaBoxKeyLength = 9;  // "/MediaBox"
constexpr qsizetype kPagesKeyLength = 6;     // "/Pages"
constexpr qsizetype kKidsSkip = 6;           // "/Kids" and the bracket before the first number
constexpr qsizetype kAfterKidBlank = 5;      // past " 0 R" and one byte more, to the next number

// The MediaBox text of a page-tree node: an array through its "]", or else the run up to the next
// blank. Empty when the node has no /MediaBox or its value is not closed inside the node's bytes.
QByteArray captureMediaBox(QByteArrayView node) {
  const qsizetype key = node.indexOf(QByteArrayView("/MediaBox"));
  if (key < 0) return {};
  qsizetype p = key + kMediaBoxKeyLength;
  while (p < node.size() && node[p] == ' ') ++p;
  if (p >= node.size()) return {};
  const qsizetype close = node.indexOf(node[p] == '[' ? ']' : ' ', p);
  if (close < 0) return {};
  return node.sliced(p, node[p] == '[' ? close - p + 1 : close - p).toByteArray();
}

// The kids a page-tree node's text lists: "/Kids[" and then numbers, each followed by " 0 R ". A blank
// ends a number; "/" or ">" ends the list. A token longer than a packed number holds ends the list too:
// it cannot name an object, and the kids before it stand.
void appendKids(QByteArrayView text, QList<PackedNumber>& kids) {
  const qsizetype key = text.indexOf(QByteArrayView("/Kids"));
  if (key < 0) return;
  qsizetype tokenStart = key + kKidsSkip;
  for (qsizetype i = tokenStart; i < text.size();) {
    const char c = text[i];
    if (c == '/' || c == '>') return;
    if (c != ' ') {
      ++i;
      continue;
    }
    const QByteArrayView token = text.sliced(tokenStart, i - tokenStart);
    if (token.size() > kMaxPackedLength) return;
    kids.append(PdfRepair::packDigits(token));
    i += kAfterKidBlank;
    tokenStart = i;
  }
}

}  // namespace

namespace rawlayout {

QByteArray withValueReplaced(QByteArrayView text, qsizetype keyPos, qsizetype keyLength,
                             QByteArrayView number) {
  const qsizetype headEnd = std::min(keyPos + keyLength + 1, text.size());
  qsizetype rest = headEnd;
  while (rest < text.size() && text[rest] == ' ') ++rest;
  while (rest < text.size() && text[rest] != ' ') ++rest;
  QByteArray out;
  out.reserve(headEnd + number.size() + (text.size() - rest));
  out.append(text.first(headEnd)).append(number).append(text.sliced(rest));
  return out;
}

QByteArray inputRange(std::int64_t start, std::int64_t end) {
  const std::int64_t length = end - start + 1;
  if (length <= 0) return {};
  if (start >= 0 && end < g_inputHandle.size())
    return QByteArray::fromRawData(g_inputHandle.view().data() + start, qsizetype(length));
  return g_inputHandle.bytesAt(start, length);
}

void closeOutput() {
  delete g_outputHandle;
  g_outputHandle = nullptr;
}

}  // namespace rawlayout

namespace {

// The output file the writer fills; records whether every write reached it.
class OutputFile {
 public:
  ~OutputFile() { rawlayout::closeOutput(); }

  bool create(const QString& path) {
    const int fd = platform::createPrivateFile(path);
    auto* file = new QFile(path);
    if (fd < 0 || !file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
      if (fd >= 0) ::close(fd);
      delete file;
      return false;
    }
    g_outputHandle = file;
    return true;
  }

  // False once any write, the final flush included, has failed.
  bool healthy() const {
    return failed_ == false && g_outputHandle != nullptr && g_outputHandle->error() == QFileDevice::NoError;
  }

  bool finish() {
    if (g_outputHandle == nullptr) return false;
    const bool ok = g_outputHandle->flush() && healthy();
    g_outputHandle->close();
    failed_ = failed_ || !ok || g_outputHandle->error() != QFileDevice::NoError;
    rawlayout::closeOutput();
    return !failed_;
  }

 private:
  bool failed_ = false;
};

}  // namespace

// ---- the writer ----

bool PdfRepair::writeRepairedFile(const QString& inputPath) {
  using namespace rawlayout;
  const QString name = uniqueRepairedFileName(inputPath, g_outputFolder, g_outputPaths);
  outputPath = g_outputFolder + name;

  // Everything the writer holds open goes when it returns, whatever the outcome.
  auto releaseFiles = [this] {
    closeTempPagesFile();
    g_inputHandle.close();
    closeOutput();
  };
  // An output that cannot be created or fully written is no repair: the file goes, and the input
  // counts as not repairable.
  bool created = false;
  bool named = false;
  auto fail = [&] {
    releaseFiles();
    if (created) QFile::remove(outputPath);
    if (named) g_outputPaths.removeLast();
    pageNumbers.clear();
    g_fileNotRepairable = true;
    g_pageCounts.append(0);
    return false;
  };
  // A stop leaves the partly written file and its name in place.
  auto stop = [&] {
    releaseFiles();
    return false;
  };

  OutputFile output;
  if (!output.create(outputPath)) return fail();
  created = true;
  if (!g_saveMode) {
    g_outputPaths.append(name);
    named = true;
  }
  markHidden(outputPath);
  generatedRootNumber = 0;
  generatedCatalogNumber = 0;
  highestStreamedNumber = 0;
  PackedNumber catalogRef = 0;  // a generated catalog's number (C)
  QByteArray mediaBox;

  // Header.
  if (g_outputVersion.isEmpty()) {
    writeHex(kDefaultHeader);
  } else {
    writeHex(kHeaderStart);
    writeBytes(QByteArray(1, char(g_outputVersion.back().unicode() & 0xff)));
    writeHex(kHeaderEnd);
    g_outputVersion.clear();
  }

  // Other objects, each closed by one line end.
  const QByteArray lineEnd = bytesOf(kLineEnd);
  for (const ObjectSpan& span : std::as_const(otherObjects)) {
    if (stopRequested()) return stop();
    QByteArray bytes = inputRange(span.start, span.end);
    writeBytes(bytes);
    writeBytes(lineEnd);
    processWorkerEvents();
  }
  if (!output.healthy()) return fail();

  // The pages root number R.
  QByteArray pagesRoot;
  if (pagesNodes.isEmpty()) {
    // R is chosen before the expansion writes the streamed objects: learn their numbers first.
    if (!objectStreams.isEmpty() && !noteObjectStreamNumbers()) return stop();
    pagesRoot = unpackNumber(newObjectNumber(1));
  } else if (g_catalogPagesNumber == 0) {
    pagesRoot = unpackNumber(pagesNodes.first().objnum);
  } else {
    pagesRoot = unpackNumber(g_catalogPagesNumber);
    const ObjectRecord& node = pagesNodes.first();
    const QByteArray nodeBytes = inputRange(node.start, node.end + 1);
    writeBytes(nodeBytes);
    if (stopRequested()) return stop();
    mediaBox = captureMediaBox(nodeBytes);
  }

  if (!objectStreams.isEmpty() && !expandObjectStreams(pagesRoot)) return stop();
  if (!output.healthy()) return fail();

  // Cross-reference section and trailer.
  writeHex(kXrefAndTrailerStart);
  if (catalogNumber != 0) {
    writeBytes(unpackNumber(catalogNumber));
  } else {
    catalogRef = newObjectNumber(2);
    writeBytes(unpackNumber(catalogRef));
  }
  writeHex(kTrailerEnd);

  // Catalog: the file's own, pointed at R, or a new one.
  if (stopRequested()) return stop();
  QByteArray newCatalog;
  if (catalogNumber != 0) {
    const QByteArrayView catalog = QByteArrayView(catalogText).first(
        std::clamp<qsizetype>(catalogEnd - catalogStart + 1, 0, catalogText.size()));
    const qsizetype key = catalog.indexOf(QByteArrayView("/Pages"));
    newCatalog = key < 0 ? catalog.toByteArray() : withValueReplaced(catalog, key, kPagesKeyLength, pagesRoot);
  }
  kidsLevel.clear();
  if (!tempPagesNodes.isEmpty()) walkPageTree(g_catalogPagesNumber);
  if (catalogNumber != 0) {
    writeBytes(newCatalog);
    writeBytes(lineEnd);
  } else {
    writeBytes(unpackNumber(catalogRef));
    writeHex(kNewCatalogStart);
    writeBytes(pagesRoot);
    writeHex(kNewObjectEnd);
  }

  // Page tree: a generated flat root, or the copied nodes. Pages with no copied node to hang from get
  // the generated root too, so that R names a written object and the pages stay reachable.
  const bool generateRoot = g_pagesFromObjectStreams || (tempPagesNodes.isEmpty() && !pageNumbers.isEmpty());
  if (generateRoot) {
    const QByteArray referenceTail = bytesOf(kReferenceTail);
    QByteArray root = pagesRoot;
    root.append(bytesOf(kPagesRootStart)).append(QByteArray::number(pageNumbers.size()));
    if (!mediaBox.isEmpty()) {
      root.append(bytesOf(kMediaBoxKey)).append(mediaBox);
      if (!mediaBox.startsWith('[')) root.append(referenceTail);
    }
    root.append(bytesOf(kKidsStart));
    const QList<PackedNumber>& kids = kidsLevel.size() == pageNumbers.size() ? kidsLevel : pageNumbers;
    for (PackedNumber kid : kids) {
      if (stopRequested()) return stop();
      root.append(unpackNumber(kid)).append(referenceTail);
    }
    root.append(bytesOf(kPagesRootEnd));
    writeBytes(root);
  } else if (tempPagesFile != nullptr && std::fseek(tempPagesFile, 0, SEEK_END) == 0) {
    const long length = std::ftell(tempPagesFile);
    std::rewind(tempPagesFile);
    QByteArray chunk;
    for (long copied = 0; copied < length;) {
      chunk.resize(qsizetype(std::min<long>(kCopyChunk, length - copied)));
      const size_t got = std::fread(chunk.data(), 1, size_t(chunk.size()), tempPagesFile);
      if (got == 0) break;
      writeBytes(QByteArrayView(chunk).first(qsizetype(got)));
      copied += long(got);
    }
  }
  if (!output.healthy()) return fail();

  // Page objects, with /Parent pointed at a generated root.
  for (const ObjectRecord& page : std::as_const(pageObjects)) {
    if (stopRequested()) return stop();
    const QByteArray bytes = inputRange(page.start, page.end + 1);
    const qsizetype key = generateRoot ? bytes.indexOf("/Parent") : -1;
    writeBytes(key < 0 ? bytes : withValueReplaced(bytes, key, kParentKeyLength, pagesRoot));
    processWorkerEvents();
  }

  pageNumbers.clear();
  if (!output.finish()) return fail();
  releaseFiles();
  return true;
}

// ---- the page-tree walk ----

void PdfRepair::walkPageTree(PackedNumber root) {
  kidsLevel.clear();
  kidsNext.clear();
  if (tempPagesFile == nullptr) return;

  // The root is taken from its last copy, every other node from its first.
  QHash<PackedNumber, qsizetype> firstCopy;
  qsizetype rootCopy = -1;
  for (qsizetype i = 0; i < tempPagesNodes.size(); ++i) {
    firstCopy.insert(tempPagesNodes[i].objnum, firstCopy.value(tempPagesNodes[i].objnum, i));
    if (tempPagesNodes[i].objnum == root) rootCopy = i;
  }
  if (rootCopy < 0) return;

  // A copy's text: its bytes and the one after them (fewer at the end of the file).
  auto nodeText = [this](const ObjectRecord& copy) {
    QByteArray text(qsizetype(std::max<std::int64_t>(copy.end - copy.start + 2, 0)), '\0');
    if (text.isEmpty() || std::fseek(tempPagesFile, long(copy.start), SEEK_SET) != 0) return QByteArray();
    text.resize(qsizetype(std::fread(text.data(), 1, size_t(text.size()), tempPagesFile)));
    return text;
  };

  // A node reached twice means the kids form no tree (a loop or a shared node): the walk gives no
  // order rather than running on forever.
  QSet<PackedNumber> expanded{root};
  appendKids(nodeText(tempPagesNodes[rootCopy]), kidsLevel);
  while (!kidsLevel.isEmpty()) {
    kidsNext.clear();
    for (PackedNumber kid : std::as_const(kidsLevel)) {
      const auto copy = firstCopy.constFind(kid);
      if (copy == firstCopy.cend()) return;  // a level that reaches beyond the nodes is the result
      if (expanded.contains(kid)) {
        kidsLevel.clear();
        kidsNext.clear();
        return;
      }
      expanded.insert(kid);
      appendKids(nodeText(tempPagesNodes[*copy]), kidsNext);
    }
    kidsLevel = kidsNext;
  }
}
