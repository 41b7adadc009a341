// Raw rebuild writer: writes the objects the raw scan found into a new file in the work folder, with
// the catalog pointed at the pages root and a minimal cross-reference section. The section does not
// describe the file; the document layer's loader rebuilds the index when it normalises the output.
#include <QFile>
#include <unistd.h>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "pdfdoc/encoding.h"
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
constexpr char kNewCatalogStart[] =
    "2030206F626A0A3C3C2F54797065202F436174616C6F670A2F506167657320";  // " 0 obj" <</Type /Catalog /Pages
constexpr char kNewObjectEnd[] = "203020520A3E3E0A656E646F626A0A";        // " 0 R" >> endobj
constexpr char kPagesRootStart[] =
    "2030206F626A0A3C3C0A2F54797065202F50616765730A2F436F756E7420";  // " 0 obj" << /Type /Pages /Count
constexpr char kMediaBoxKey[] = "0A2F4D65646961426F7820";                // LF /MediaBox
constexpr char kKidsStart[] = "0A2F4B696473205B20";                     // LF /Kids [
constexpr char kPagesRootEnd[] = "5D0A3E3E0A656E646F626A0A";             // ] >> endobj

constexpr qsizetype kMediaBoxKeyLength = 9;  // "/MediaBox"
constexpr qsizetype kPagesKeyLength = 6;     // "/Pages"
constexpr qsizetype kKidsKeyLength = 5;      // "/Kids"

// Entries and ancestor links the page-tree walk may visit: far above the pages of any real tree, and
// a bound on the nodes shared many times over, whose listings multiply level by level.
constexpr std::int64_t kMaxPageTreeWalkSteps = std::int64_t{1} << 22;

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


bool isPdfWhiteSpace(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0'; }
bool isPdfDelimiter(char c) {
  return isPdfWhiteSpace(c) || QByteArrayView("()<>[]{}/%").contains(c);
}

qsizetype skipWhiteSpace(QByteArrayView t, qsizetype i) {
  while (i < t.size() && isPdfWhiteSpace(t[i])) ++i;
  return i;
}

qsizetype skipToken(QByteArrayView t, qsizetype i) {
  while (i < t.size() && !isPdfDelimiter(t[i])) ++i;
  return i;
}

bool isInteger(QByteArrayView token) {
  return !token.isEmpty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Values nested deeper than this are passed over to the end of the text: no page or node needs them,
// and recursion without a bound could exhaust the worker's stack.
constexpr int kMaxValueNesting = 64;

// The end of the value that starts at i (past its last byte, never past the text).
qsizetype skipValue(QByteArrayView t, qsizetype i, int nesting = 0) {
  if (i >= t.size()) return i;
  const char c = t[i];
  if (c == '(') {
    int depth = 0;
    for (; i < t.size(); ++i) {
      if (t[i] == '\\') {
        ++i;
      } else if (t[i] == '(') {
        ++depth;
      } else if (t[i] == ')' && --depth == 0) {
        return i + 1;
      }
    }
    return t.size();  // a backslash as the last byte steps past the end
  }
  const bool dictionary = c == '<' && i + 1 < t.size() && t[i + 1] == '<';
  if ((dictionary || c == '[') && nesting >= kMaxValueNesting) return t.size();
  if (dictionary) {
    i = skipWhiteSpace(t, i + 2);
    while (i < t.size() && !(t[i] == '>' && i + 1 < t.size() && t[i + 1] == '>')) {
      const qsizetype next = skipValue(t, i, nesting + 1);
      i = skipWhiteSpace(t, next > i ? next : i + 1);
    }
    return std::min(i + 2, t.size());
  }
  if (c == '<') {
    const qsizetype close = t.indexOf('>', i);
    return close < 0 ? t.size() : close + 1;
  }
  if (c == '[') {
    i = skipWhiteSpace(t, i + 1);
    while (i < t.size() && t[i] != ']') {
      const qsizetype next = skipValue(t, i, nesting + 1);
      i = skipWhiteSpace(t, next > i ? next : i + 1);
    }
    return std::min(i + 1, t.size());
  }
  if (c == '/') return skipToken(t, i + 1);
  const qsizetype end = skipToken(t, i);
  if (end == i) return i;
  // "N G R" is one value.
  if (isInteger(t.sliced(i, end - i))) {
    const qsizetype g = skipWhiteSpace(t, end);
    const qsizetype gEnd = skipToken(t, g);
    if (gEnd > g && isInteger(t.sliced(g, gEnd - g))) {
      const qsizetype r = skipWhiteSpace(t, gEnd);
      if (r < t.size() && t[r] == 'R' && (r + 1 == t.size() || isPdfDelimiter(t[r + 1]))) return r + 1;
    }
  }
  return end;
}

// The kids a page-tree node's text lists: "/Kids", "[" and references "N G R", with any whitespace
// around the bracket and between the parts. Anything else in the array, or a number longer than a
// packed number holds, ends the list: it cannot name an object, and the kids before it stand.
void appendKids(QByteArrayView text, QList<PackedNumber>& kids) {
  const qsizetype key = text.indexOf(QByteArrayView("/Kids"));
  if (key < 0) return;
  qsizetype i = skipWhiteSpace(text, key + kKidsKeyLength);
  if (i >= text.size() || text[i] != '[') return;
  for (i = skipWhiteSpace(text, i + 1); i < text.size() && text[i] != ']';) {
    const qsizetype numberEnd = skipToken(text, i);
    const QByteArrayView number = text.sliced(i, numberEnd - i);
    const qsizetype reference = skipValue(text, i);
    if (reference == numberEnd || !isInteger(number) || number.size() > kMaxPackedLength) return;
    kids.append(PdfRepair::packDigits(number));
    i = skipWhiteSpace(text, reference);
  }
}

// One entry of the written cross-reference section.
struct TableEntry {
  std::uint64_t number = 0;
  std::uint32_t generation = 0;
  qsizetype piece = 0;
};

// Generations above this are not written (the table's field has five digits).
constexpr std::uint32_t kMaxGeneration = 65535;

// The number and generation of the header a piece starts with ("N G obj"); number 0 when it starts
// with none.
TableEntry tableEntryOf(const RawPiece& piece, qsizetype index) {
  QByteArray head;
  if (piece.headed) {
    head = PdfRepair::unpackNumber(piece.objnum) + rawlayout::objectHeaderTail();
  } else {
    head = (piece.bytes.isEmpty() ? piece.text : QByteArrayView(piece.bytes)).first(
        std::min<qsizetype>(32, piece.bytes.isEmpty() ? piece.text.size() : piece.bytes.size())).toByteArray();
  }
  qsizetype i = 0;
  auto integer = [&](std::uint64_t& value) {
    const qsizetype from = i;
    value = 0;
    while (i < head.size() && head[i] >= '0' && head[i] <= '9' && i - from < 10) value = value * 10 + std::uint64_t(head[i++] - '0');
    return i > from;
  };
  TableEntry entry{0, 0, index};
  std::uint64_t number = 0, generation = 0;
  if (!integer(number)) return entry;
  const qsizetype gap = i;
  while (i < head.size() && isPdfWhiteSpace(head[i])) ++i;
  if (i == gap || !integer(generation)) return entry;
  const qsizetype gap2 = i;
  while (i < head.size() && isPdfWhiteSpace(head[i])) ++i;
  if (i == gap2 || !QByteArrayView(head).sliced(i).startsWith("obj") || number > std::uint64_t(kMaxObjectNumber)) return entry;
  entry.number = number;
  entry.generation = std::uint32_t(std::min<std::uint64_t>(generation, kMaxGeneration));
  return entry;
}

// A classic cross-reference section for the entries (sorted by number, one per number) at the pieces'
// offsets (zeros while these are not known yet), with its trailer naming root.
QByteArray crossReferenceSection(const std::vector<TableEntry>& entries, const std::vector<std::int64_t>& offsets,
                                 const QByteArray& root, std::int64_t at) {
  QByteArray out = "xref\r\n";
  auto line = [&](std::int64_t offset, std::uint32_t generation, char kind) {
    if (offset >= 0 && offset < 10'000'000'000 && generation < 100'000) {
      // Digits in place: a table of many thousand lines is written twice.
      char text[20];
      pdf::FillTableEntry(text, static_cast<std::uint64_t>(offset), generation, kind, "\r\n");
      out.append(text, 20);
    } else {
      char text[24];
      std::snprintf(text, sizeof text, "%010lld %05u %c\r\n", static_cast<long long>(offset), generation, kind);
      out.append(text, 20);
    }
  };
  std::uint64_t highest = 0;
  for (size_t k = 0; k < entries.size();) {
    size_t run = k + 1;
    while (run < entries.size() && entries[run].number == entries[run - 1].number + 1) ++run;
    const bool withFree = k == 0 && entries[k].number == 1;
    out.append(QByteArray::number(qulonglong(withFree ? 0 : entries[k].number)) + ' ' +
               QByteArray::number(qulonglong(run - k + (withFree ? 1 : 0))) + "\r\n");
    if (withFree) line(0, kMaxGeneration, 'f');
    for (; k < run; ++k) {
      line(offsets.empty() ? 0 : offsets[size_t(entries[k].piece)], entries[k].generation, 'n');
      highest = entries[k].number;
    }
  }
  if (entries.empty() || entries.front().number != 1) {
    // Object 0 heads the table as the free list's end.
    out.insert(6, "0 1\r\n0000000000 65535 f\r\n");
  }
  out.append("trailer\r\n<</Root " + root + " 0 R/Size " + QByteArray::number(qulonglong(highest + 1)) +
             ">>\r\nstartxref\r\n" + QByteArray::number(qlonglong(at)) + "\r\n%%EOF\r\n");
  return out;
}

}  // namespace

namespace rawlayout {

QList<DictEntry> topLevelEntries(QByteArrayView text, qsizetype* body) {
  QList<DictEntry> entries;
  const qsizetype open = text.indexOf(QByteArrayView("<<"));
  if (body != nullptr) *body = open < 0 ? -1 : open + 2;
  if (open < 0) return entries;
  for (qsizetype i = skipWhiteSpace(text, open + 2); i < text.size() && text[i] == '/';) {
    const qsizetype keyEnd = skipToken(text, i + 1);
    const qsizetype value = skipWhiteSpace(text, keyEnd);
    const qsizetype valueEnd = skipValue(text, value);
    if (valueEnd <= value) break;
    entries.append(DictEntry{text.sliced(i, keyEnd - i), text.sliced(value, valueEnd - value)});
    i = skipWhiteSpace(text, valueEnd);
  }
  return entries;
}

std::uint64_t referencedNumber(QByteArrayView value) {
  if (!value.endsWith('R')) return 0;
  const qsizetype end = skipToken(value, 0);
  return isInteger(value.first(end)) && end <= kMaxPackedLength ? value.first(end).toULongLong() : 0;
}

}  // namespace rawlayout

QByteArray PdfRepair::withInheritedAttributes(QByteArrayView page, QByteArrayView rewritten) const {
  using rawlayout::DictEntry;
  static constexpr QByteArrayView kInheritable[] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};
  const QList<DictEntry> own = rawlayout::topLevelEntries(page);
  const qsizetype open = rewritten.indexOf(QByteArrayView("<<"));
  const qsizetype body = open < 0 ? -1 : open + 2;
  auto valueOf = [](const QList<DictEntry>& entries, QByteArrayView key) -> const DictEntry* {
    for (const DictEntry& e : entries)
      if (e.key == key) return &e;
    return nullptr;
  };
  const DictEntry* parent = valueOf(own, "/Parent");
  if (body < 0 || parent == nullptr) return rewritten.toByteArray();

  QByteArray added;
  QList<QByteArrayView> missing;
  for (QByteArrayView key : kInheritable)
    if (valueOf(own, key) == nullptr) missing.append(key);
  // Nearest ancestor first; a loop in the /Parent chain ends the walk.
  QSet<std::uint64_t> seen;
  std::uint64_t n = rawlayout::referencedNumber(parent->value);
  while (n != 0 && !missing.isEmpty() && !seen.contains(n)) {
    seen.insert(n);
    auto cached = nodeEntries.constFind(n);
    if (cached == nodeEntries.cend()) {
      const auto text = nodeTexts.constFind(n);
      if (text == nodeTexts.cend()) break;
      cached = nodeEntries.insert(n, rawlayout::topLevelEntries(*text));
    }
    const QList<DictEntry>& entries = *cached;
    for (qsizetype k = 0; k < missing.size();) {
      if (const DictEntry* e = valueOf(entries, missing[k])) {
        added.append(e->key).append(' ').append(e->value);
        missing.removeAt(k);
      } else {
        ++k;
      }
    }
    const DictEntry* up = valueOf(entries, "/Parent");
    n = up == nullptr ? 0 : rawlayout::referencedNumber(up->value);
  }
  if (added.isEmpty()) return rewritten.toByteArray();
  QByteArray out = rewritten.toByteArray();
  out.insert(body, added);
  return out;
}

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

  // The layout is collected piece by piece and written at the end, so that an object numbered twice
  // can be written once.
  QList<RawPiece> pieces;
  pieces.reserve(otherObjects.size() + pageObjects.size() + 8);
  qsizetype tablePiece = -1;  // the cross-reference section, made when the pieces are written
  QByteArray tableRoot;       // the number its trailer names as root
  rawPieces = &pieces;
  auto put = [&pieces](PackedNumber objnum, QByteArray bytes, QByteArrayView text = {}, QByteArrayView tail = {}) {
    pieces.append(RawPiece{objnum, std::move(bytes), text, tail, false});
  };
  auto writePieces = [&] {
    rawPieces = nullptr;
    // A reader keeps one object per number: only the last definition is written (a stopped write too).
    std::vector<std::uint64_t> numbers(size_t(pieces.size()), 0);
    std::uint64_t highest = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i)
      highest = std::max(highest, numbers[size_t(i)] = objectNumberValue(pieces[i].objnum));
    // Numbers usually run densely from 1: then a table indexed by number serves, else a hash.
    const bool dense = highest <= std::uint64_t(4 * pieces.size() + 1024);
    std::vector<qsizetype> lastAt(dense ? size_t(highest) + 1 : 0, -1);
    QHash<std::uint64_t, qsizetype> lastOf;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      const std::uint64_t n = numbers[size_t(i)];
      if (n == 0) continue;
      if (dense) {
        lastAt[size_t(n)] = i;
      } else {
        lastOf.insert(n, i);
      }
    }
    auto isLast = [&](std::uint64_t n, qsizetype i) { return dense ? lastAt[size_t(n)] == i : lastOf.value(n) == i; };
    auto written = [&](qsizetype i) { return numbers[size_t(i)] == 0 || isLast(numbers[size_t(i)], i); };
    auto pieceSize = [&](const RawPiece& piece) {
      char number[kMaxPackedLength];
      return (piece.headed ? unpackInto(piece.objnum, number) + objectHeaderTail().size() : 0) + piece.bytes.size() +
             piece.text.size() + piece.tail.size();
    };
    // The cross-reference section lists every object written at its offset, so that whatever reads the
    // file reaches all of them. Its size does not depend on the offsets: laid out first, filled in after.
    if (tablePiece >= 0) {
      std::vector<TableEntry> entries;
      for (qsizetype i = 0; i < pieces.size(); ++i)
        if (numbers[size_t(i)] != 0 && written(i)) entries.push_back(tableEntryOf(pieces[i], i));
      std::erase_if(entries, [](const TableEntry& e) { return e.number == 0; });
      std::sort(entries.begin(), entries.end(), [](const TableEntry& a, const TableEntry& b) { return a.number < b.number; });
      std::int64_t at = 0;  // the pieces before the section do not depend on it
      for (qsizetype i = 0; i < tablePiece; ++i)
        if (written(i)) at += pieceSize(pieces[i]);
      pieces[tablePiece].bytes = crossReferenceSection(entries, {}, tableRoot, at);
      std::vector<std::int64_t> offsets(size_t(pieces.size()), 0);
      std::int64_t offset = 0;
      for (qsizetype i = 0; i < pieces.size(); ++i) {
        offsets[size_t(i)] = offset;
        if (written(i)) offset += pieceSize(pieces[i]);
      }
      pieces[tablePiece].bytes = crossReferenceSection(entries, offsets, tableRoot, offsets[size_t(tablePiece)]);
    }
    // Gathered into large writes: most pieces are small. A large write can end short without the
    // file reporting an error, so every write's count is checked.
    constexpr qsizetype kFlushSize = qsizetype{1} << 20;
    bool complete = true;
    QByteArray out;
    out.reserve(kFlushSize);
    auto add = [&](QByteArrayView bytes) {
      if (out.size() + bytes.size() > kFlushSize && !out.isEmpty()) {
        complete = writeBytes(out) && complete;
        out.resize(0);
      }
      if (bytes.size() >= kFlushSize) {
        complete = writeBytes(bytes) && complete;
      } else {
        out.append(bytes);
      }
    };
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      if (!written(i)) continue;
      const RawPiece& piece = pieces[i];
      if (piece.headed) {
        char number[kMaxPackedLength];
        add(QByteArrayView(number, unpackInto(piece.objnum, number)));
        add(objectHeaderTail());
      }
      add(piece.bytes);
      add(piece.text);
      add(piece.tail);
    }
    if (!out.isEmpty()) complete = writeBytes(out) && complete;
    pieces.clear();
    return complete;
  };

  // Everything the writer holds open goes when it returns, whatever the outcome.
  auto releaseFiles = [this] {
    rawPieces = nullptr;
    nodeTexts.clear();
    nodeEntries.clear();
    inflatedStreams.clear();
    streamsInflated = false;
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
    writePieces();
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
  inflatedStreams.clear();
  streamsInflated = false;
  PackedNumber catalogRef = 0;  // a generated catalog's number (C)
  QByteArray mediaBox;

  // Header.
  if (g_outputVersion.isEmpty()) {
    put(0, bytesOf(kDefaultHeader));
  } else {
    put(0, bytesOf(kHeaderStart) + char(g_outputVersion.back().unicode() & 0xff) + bytesOf(kHeaderEnd));
    g_outputVersion.clear();
  }

  // Other objects, each closed by one line end.
  static const QByteArray lineEnd = bytesOf(kLineEnd);  // the pieces view it
  for (const ObjectSpan& span : std::as_const(otherObjects)) {
    if (stopRequested()) return stop();
    put(span.objnum, inputRange(span.start, span.end), {}, lineEnd);
    processWorkerEvents();
  }

  // A catalog held in an object stream is kept as one the scan found would be: outlines, forms,
  // attachments and names hang from it.
  if (catalogNumber == 0 && !objectStreams.isEmpty()) {
    if (!inflateObjectStreams()) return stop();
    adoptStreamedCatalog();
  }

  // The pages root number R.
  QByteArray pagesRoot;
  if (pagesNodes.isEmpty()) {
    // R is chosen before the expansion writes the streamed objects: learn their numbers first.
    if (!objectStreams.isEmpty() && !inflateObjectStreams()) return stop();
    pagesRoot = unpackNumber(newObjectNumber(1));
  } else if (g_catalogPagesNumber == 0) {
    pagesRoot = unpackNumber(pagesNodes.first().objnum);
  } else {
    pagesRoot = unpackNumber(g_catalogPagesNumber);
    const ObjectRecord& node = pagesNodes.first();
    const QByteArray nodeBytes = inputRange(node.start, node.end + 1);
    put(node.objnum, nodeBytes);
    if (stopRequested()) return stop();
    mediaBox = captureMediaBox(nodeBytes);
  }

  // Pages held in object streams get a new parent: their ancestors' attributes must be known first.
  if (!objectStreams.isEmpty()) {
    if (!inflateObjectStreams()) return stop();
    qsizetype streamed = 0;
    for (const InflatedStream& stream : std::as_const(inflatedStreams)) streamed += stream.objects.size();
    pieces.reserve(pieces.size() + streamed + pageObjects.size() + 8);
    collectPageTreeNodes(true);
    if (!expandObjectStreams(pagesRoot)) return stop();
  }

  // Cross-reference section and trailer. A catalog numbered 0 (the number of no object) takes a new one.
  const bool catalogRenumbered = catalogNumber != 0 && objectNumberValue(catalogNumber) == 0;
  put(0, {});
  tablePiece = pieces.size() - 1;
  if (catalogNumber != 0 && !catalogRenumbered) {
    tableRoot = unpackNumber(catalogNumber);
  } else {
    catalogRef = newObjectNumber(2);
    tableRoot = unpackNumber(catalogRef);
  }

  // Catalog: the file's own, pointed at R, or a new one.
  if (stopRequested()) return stop();
  QByteArray newCatalog;
  if (catalogNumber != 0) {
    const QByteArrayView catalog = QByteArrayView(catalogText).first(
        std::clamp<qsizetype>(catalogEnd - catalogStart + 1, 0, catalogText.size()));
    const qsizetype key = catalog.indexOf(QByteArrayView("/Pages"));
    newCatalog = key < 0 ? catalog.toByteArray() : withValueReplaced(catalog, key, kPagesKeyLength, pagesRoot);
    if (catalogRenumbered) newCatalog.replace(0, unpackNumber(catalogNumber).size(), unpackNumber(catalogRef));
  }
  kidsLevel.clear();
  // A catalog the scan did not find (one held in an object stream) names no root: the walk then starts
  // from the root the expansion found.
  if (!tempPagesNodes.isEmpty()) walkPageTree(g_catalogPagesNumber != 0 ? g_catalogPagesNumber : packDigits(pagesRoot));
  if (catalogNumber != 0) {
    put(catalogRenumbered ? catalogRef : catalogNumber, newCatalog, {}, lineEnd);
  } else {
    put(catalogRef, unpackNumber(catalogRef) + bytesOf(kNewCatalogStart) + pagesRoot + bytesOf(kNewObjectEnd));
  }

  // Page tree: a generated flat root, or the copied nodes. Pages with no copied node to hang from get
  // the generated root too, so that R names a written object and the pages stay reachable.
  // So do pages whose root names no object written.
  const std::uint64_t rootValue = objectNumberValue(packDigits(pagesRoot));
  auto written = [rootValue](const auto& list) {
    return std::any_of(list.cbegin(), list.cend(), [rootValue](const auto& r) { return objectNumberValue(r.objnum) == rootValue; });
  };
  QByteArray copies;  // the copied nodes, which the pieces view
  const bool generateRoot = g_pagesFromObjectStreams || (!pageNumbers.isEmpty() && !written(tempPagesNodes) && !written(pieces));
  if (generateRoot) {
    const QByteArray referenceTail = bytesOf(kReferenceTail);
    // The walk's order when it reached as many pages as were found, or only pages found and as many as
    // its root counts: that tree stands, and pages outside it (one an update deleted) stay out. A page
    // it lists twice stays twice. Other trees are broken: the pages go in file order.
    const QSet<PackedNumber> walked(kidsLevel.cbegin(), kidsLevel.cend());
    const QSet<PackedNumber> found(pageNumbers.cbegin(), pageNumbers.cend());
    const bool treeStands = walked.size() == pageNumbers.size() ||
                            (!kidsLevel.isEmpty() && kidsLevel.size() == walkedRootCount && found.contains(walked));
    const QList<PackedNumber>& kids = treeStands ? kidsLevel : pageNumbers;
    QByteArray root = pagesRoot;
    root.append(bytesOf(kPagesRootStart)).append(QByteArray::number(kids.size()));
    if (!mediaBox.isEmpty()) {
      root.append(bytesOf(kMediaBoxKey)).append(mediaBox);
      if (!mediaBox.startsWith('[')) root.append(referenceTail);
    }
    root.append(bytesOf(kKidsStart));
    for (PackedNumber kid : kids) {
      if (stopRequested()) return stop();
      root.append(unpackNumber(kid)).append(referenceTail);
    }
    root.append(bytesOf(kPagesRootEnd));
    put(packDigits(pagesRoot), root);
  } else if (tempPagesFile != nullptr && std::fseek(tempPagesFile, 0, SEEK_END) == 0) {
    const long length = std::ftell(tempPagesFile);
    std::rewind(tempPagesFile);
    copies = QByteArray(qsizetype(std::max<long>(length, 0)), '\0');
    copies.resize(qsizetype(std::fread(copies.data(), 1, size_t(copies.size()), tempPagesFile)));
    // One piece per recorded copy; bytes no record covers go as they are.
    QList<ObjectRecord> records = tempPagesNodes;
    std::stable_sort(records.begin(), records.end(),
                     [](const ObjectRecord& a, const ObjectRecord& b) { return a.start < b.start; });
    qsizetype at = 0;
    for (const ObjectRecord& copy : std::as_const(records)) {
      if (copy.start < at || copy.end >= copies.size()) continue;
      if (copy.start > at) put(0, {}, QByteArrayView(copies).sliced(at, qsizetype(copy.start) - at));
      put(copy.objnum, {}, QByteArrayView(copies).sliced(qsizetype(copy.start), qsizetype(copy.end - copy.start + 1)));
      at = qsizetype(copy.end) + 1;
    }
    if (at < copies.size()) put(0, {}, QByteArrayView(copies).sliced(at));
  }

  // Page objects, with /Parent pointed at a generated root and the attributes they took from the
  // file's own nodes written into them.
  if (generateRoot && nodeTexts.isEmpty()) collectPageTreeNodes(false);
  for (const ObjectRecord& page : std::as_const(pageObjects)) {
    if (stopRequested()) return stop();
    const QByteArray bytes = inputRange(page.start, page.end + 1);
    const qsizetype key = generateRoot ? bytes.indexOf("/Parent") : -1;
    put(page.objnum, key < 0 ? bytes
                             : withInheritedAttributes(bytes, withValueReplaced(bytes, key, kParentKeyLength, pagesRoot)));
    processWorkerEvents();
  }

  pageNumbers.clear();
  const bool complete = writePieces();
  if (!output.finish() || !complete) return fail();
  releaseFiles();
  return true;
}

// ---- the page-tree walk ----

void PdfRepair::walkPageTree(PackedNumber root) {
  kidsLevel.clear();
  kidsNext.clear();
  walkedRootCount = -1;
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

  // Kids are read as readers read them: a kid listed twice, or a node under two parents, stands at each
  // place it is listed. A node that is its own ancestor is a loop and contributes nothing. Each entry
  // of a level keeps the expansion it came from, so that its ancestors can be followed up.
  struct Expansion {
    PackedNumber node;
    qsizetype parent;  // index into expansions; -1 above the root
  };
  std::vector<Expansion> expansions{{root, -1}};
  QSet<PackedNumber> everExpanded{root};  // only these can be an entry's own ancestor
  QList<qsizetype> parentsLevel, parentsNext;
  QHash<PackedNumber, QList<PackedNumber>> kidsOf;  // a shared node's kids are read once
  std::int64_t steps = 0;
  auto giveUp = [this] {
    kidsLevel.clear();
    kidsNext.clear();
  };
  auto isOwnAncestor = [&](PackedNumber kid, qsizetype parent) {
    if (!everExpanded.contains(kid)) return false;
    for (qsizetype at = parent; at >= 0; at = expansions[size_t(at)].parent) {
      ++steps;
      if (expansions[size_t(at)].node == kid) return true;
    }
    return false;
  };
  const QByteArray rootText = nodeText(tempPagesNodes[rootCopy]);
  appendKids(rootText, kidsLevel);
  for (const rawlayout::DictEntry& e : rawlayout::topLevelEntries(rootText))
    if (e.key == QByteArrayView("/Count")) {
      bool ok = false;
      walkedRootCount = e.value.toLongLong(&ok);
      if (!ok) walkedRootCount = -1;
      break;
    }
  parentsLevel.fill(0, kidsLevel.size());
  steps += kidsLevel.size();
  while (true) {
    // Loops go first; a level that then reaches beyond the nodes is the result.
    qsizetype kept = 0;
    bool reachesBeyond = false;
    for (qsizetype i = 0; i < kidsLevel.size(); ++i) {
      if (isOwnAncestor(kidsLevel[i], parentsLevel[i])) continue;
      reachesBeyond = reachesBeyond || !firstCopy.contains(kidsLevel[i]);
      kidsLevel[kept] = kidsLevel[i];
      parentsLevel[kept++] = parentsLevel[i];
    }
    kidsLevel.resize(kept);
    if (steps > kMaxPageTreeWalkSteps) return giveUp();
    if (kidsLevel.isEmpty() || reachesBeyond) return;
    kidsNext.clear();
    parentsNext.clear();
    for (qsizetype i = 0; i < kidsLevel.size(); ++i) {
      const PackedNumber kid = kidsLevel[i];
      expansions.push_back({kid, parentsLevel[i]});
      everExpanded.insert(kid);
      auto kids = kidsOf.constFind(kid);
      if (kids == kidsOf.cend()) {
        QList<PackedNumber> read;
        appendKids(nodeText(tempPagesNodes[*firstCopy.constFind(kid)]), read);
        kids = kidsOf.insert(kid, read);
      }
      kidsNext.append(*kids);
      parentsNext.insert(parentsNext.size(), kids->size(), qsizetype(expansions.size()) - 1);
      steps += 1 + kids->size();
      if (steps > kMaxPageTreeWalkSteps) return giveUp();
    }
    kidsLevel = kidsNext;
    std::swap(parentsLevel, parentsNext);
  }
}
