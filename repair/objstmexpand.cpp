// Object stream expansion: every object a recorded object stream holds is written out as a plain
// object. Page-tree nodes go to the temporary pages file instead (the writer then generates one flat
// pages root for them), and pages get their /Parent pointed at that root.
#include <QSet>
#include <algorithm>
#include <string>
#include <string_view>

#include "pdfdoc/filters.h"
#include "repair/pdfrepair.h"
#include "repair/rawwriter_p.h"

namespace {

constexpr qsizetype kFirstValueOffset = 6;  // from the "F" of "First" past the key and one separator
constexpr qsizetype kFirstValueMax = 19;    // bytes of the /First value that are read
constexpr qsizetype kStreamKeywordLength = 6;  // "stream"
// Decimal values are held at most this large: beyond any offset or size in a file the engine can hold,
// and small enough that sums of them cannot overflow.
constexpr std::int64_t kMaxDecimalValue = 1'000'000'000'000'000;
// An object stream is inflated whole, up to this size; only a deliberately crafted stream gets there,
// and the machine must keep working.
constexpr size_t kMaxInflatedSize = size_t{1} << 30;

bool isSeparator(char c) { return c == ' ' || c == '\r' || c == '\n'; }

bool isWhiteSpace(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0'; }

bool isDelimiter(char c) { return isWhiteSpace(c) || std::string_view("()<>[]{}/%").find(c) != std::string_view::npos; }

// The text holds a /Type key whose value is the name `type`: white space may stand between the key
// and the name, and the name ends at a delimiter (or the text's end), so /Pages is not taken for /Page.
bool holdsType(QByteArrayView text, QByteArrayView type) {
  static constexpr QByteArrayView kKey("/Type");
  for (qsizetype key = text.indexOf(kKey); key >= 0; key = text.indexOf(kKey, key + 1)) {
    qsizetype p = key + kKey.size();
    while (p < text.size() && isWhiteSpace(text[p])) ++p;
    if (p >= text.size() || text[p] != '/') continue;
    const QByteArrayView name = text.sliced(p + 1);
    if (name.startsWith(type) && (name.size() == type.size() || isDelimiter(name[type.size()]))) return true;
  }
  return false;
}

// The number a text starts with, read as atol reads it: leading whitespace skipped, an optional sign,
// then digits up to the first other byte; no digits give 0.
std::int64_t decimalPrefix(QByteArrayView text) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(value * 10 + (text[i] - '0'), kMaxDecimalValue);
  return negative ? -value : value;
}

// The stream's /First value: where the first object's text starts in the inflated data.
std::int64_t firstOffset(const ObjectSpan& span, QByteArrayView stream) {
  const std::int64_t key = findBytes(stream, "First");
  if (key < 0 || key + kFirstValueOffset >= stream.size()) return 0;
  const QByteArray value = g_inputHandle.bytesAt(span.start + key + kFirstValueOffset, kFirstValueMax);
  const qsizetype slash = value.indexOf('/');
  return decimalPrefix(slash < 0 ? QByteArrayView(value) : QByteArrayView(value).first(slash));
}

// The inflated data between "stream" and "endstream"; empty when there is none.
QByteArray streamData(QByteArrayView stream) {
  const std::int64_t open = findBytes(stream, "stream");
  const std::int64_t close = findBytes(stream, "endstream");
  if (open <= 0 || close <= open) return {};
  auto at = [&](std::int64_t i) { return i >= 0 && i < stream.size() ? stream[i] : '\0'; };
  std::int64_t from = open + kStreamKeywordLength;
  if (at(from) == '\r' && at(from + 1) == '\n') {
    from += 2;
  } else if (at(from) == '\n') {
    from += 1;
  }
  std::int64_t to = close;
  if (at(close - 2) == '\r' && at(close - 1) == '\n') {
    to -= 2;
  } else if (at(close - 1) == '\n') {
    to -= 1;
  }
  if (to <= from) return {};
  // The inflater gets one byte past the data; zlib ignores what follows the end of its stream.
  const std::string inflated =
      pdf::FlateExpand(std::string_view(stream.constData() + from, size_t(to - from + 1)), kMaxInflatedSize);
  return QByteArray(inflated.data(), qsizetype(inflated.size()));
}

// The (number, offset) pairs before First. Tokens are separated by runs of blanks and line ends,
// and the header's end closes the last one. A number too long to pack ends the header: it names no
// object, and the pairs after it cannot be trusted.
void readHeader(QByteArrayView data, std::int64_t first, QList<ObjStmEntry>& entries) {
  const auto end = qsizetype(std::clamp<std::int64_t>(first, 0, data.size()));
  bool wantNumber = true;
  PackedNumber number = 0;
  for (qsizetype i = 0; i < end;) {
    while (i < end && isSeparator(data[i])) ++i;
    const qsizetype tokenStart = i;
    while (i < end && !isSeparator(data[i])) ++i;
    if (i == tokenStart) break;
    const QByteArrayView token = data.sliced(tokenStart, i - tokenStart);
    if (wantNumber) {
      if (token.size() > kMaxPackedLength) return;
      number = PdfRepair::packDigits(token);
    } else {
      entries.append(ObjStmEntry{number, token.toByteArray()});
    }
    wantNumber = !wantNumber;
  }
}

// Inflates a recorded object stream into `data` and appends its header pairs to `entries`; returns
// First. `data` is empty, and no pair is read, when the stream has no usable data.
std::int64_t readObjectStream(const ObjectSpan& span, QByteArray& data, QList<ObjStmEntry>& entries) {
  const QByteArray stream = rawlayout::inputRange(span.start, span.end + 1);
  const std::int64_t first = firstOffset(span, stream);
  data = streamData(stream);
  if (!data.isEmpty()) readHeader(data, first, entries);
  return first;
}

// Visits each entry's text in header order until one has a size below 0 or above the data's length.
// An entry's text follows the previous one's, the first starting at First; the last runs to the end of
// the data. Texts are cut to what lies inside the data.
template <typename Visit>
void forEachText(const QList<ObjStmEntry>& entries, QByteArrayView data, std::int64_t first, Visit visit) {
  const std::int64_t n = data.size();
  std::int64_t start = first;
  std::int64_t offset = entries.isEmpty() ? 0 : decimalPrefix(entries.first().offsetText);
  for (qsizetype j = 0; j < entries.size(); ++j) {
    std::int64_t size = n - start;
    std::int64_t nextOffset = 0;
    if (j + 1 < entries.size()) {
      nextOffset = decimalPrefix(entries[j + 1].offsetText);
      size = nextOffset - offset;
    }
    if (size < 0 || size > n) return;
    const std::int64_t from = std::clamp<std::int64_t>(start, 0, n);
    const std::int64_t to = std::clamp<std::int64_t>(start + size, 0, n);
    if (!visit(entries[j].objnum, data.sliced(qsizetype(from), qsizetype(to - from)))) return;
    start += size;
    offset = nextOffset;
  }
}

// Notes the numbers of the entries the expansion writes. Header pairs past the first impossible size
// are never written; in a stream whose data broke off they are often inflated noise, and a noise number
// such as 91679159 would push the generated numbers (and the table's size) that high.
void noteWrittenNumbers(PdfRepair& engine, const QList<ObjStmEntry>& entries, QByteArrayView data,
                        std::int64_t first) {
  forEachText(entries, data, first, [&](PackedNumber objnum, QByteArrayView) {
    engine.noteStreamedNumber(objnum);
    return true;
  });
}

// One expansion of an object stream: its data, header pairs and object texts.
class ObjectStreamExpansion {
 public:
  ObjectStreamExpansion(PdfRepair& engine, QByteArray& pagesRoot, QSet<PackedNumber>& knownPages)
      : engine_(engine), pagesRoot_(pagesRoot), knownPages_(knownPages) {}

  void expand(const ObjectSpan& span) {
    const std::int64_t first = readObjectStream(span, data_, engine_.objStmEntries);
    if (data_.isEmpty()) return;
    noteWrittenNumbers(engine_, engine_.objStmEntries, data_, first);
    findPagesRoot(first);
    writeObjects(first);
    engine_.objStmEntries.clear();
  }

 private:
  template <typename Visit>
  void forEachText(std::int64_t first, Visit visit) {
    ::forEachText(engine_.objStmEntries, data_, first, visit);
  }

  // A node that names no parent is the pages root.
  void findPagesRoot(std::int64_t first) {
    forEachText(first, [&](PackedNumber objnum, QByteArrayView text) {
      if (!holdsType(text, "Pages") || findBytes(text, "/Parent") >= 0) return true;
      pagesRoot_ = PdfRepair::unpackNumber(objnum);
      return false;
    });
  }

  void writeObjects(std::int64_t first) {
    forEachText(first, [&](PackedNumber objnum, QByteArrayView text) {
      QByteArray object = PdfRepair::unpackNumber(objnum);
      object.append(headerTail_);
      if (holdsType(text, "Pages")) {
        g_pagesFromObjectStreams = true;
        object.append(text.first(qsizetype(PdfRepair::embeddedObjectLength(text, 1)))).append(objectEnd_);
        auto& copies = engine_.tempPagesNodes;
        const auto old = std::find_if(copies.begin(), copies.end(),
                                      [&](const ObjectRecord& r) { return r.objnum == objnum; });
        if (old != copies.end()) copies.erase(old);
        engine_.appendTempPagesCopy(objnum, object);
        return true;
      }
      if (holdsType(text, "Page")) {
        if (!knownPages_.contains(objnum)) {
          knownPages_.insert(objnum);
          engine_.pageNumbers.append(objnum);
        }
        // Without a pages number from the catalog, R keeps naming the root the writer generates.
        if (g_catalogPagesNumber != 0) pagesRoot_ = PdfRepair::unpackNumber(g_catalogPagesNumber);
        const std::int64_t parent = findBytes(text, "/Parent");
        object.append(parent < 0 ? text.toByteArray()
                                 : engine_.withInheritedAttributes(
                                       text, rawlayout::withValueReplaced(text, qsizetype(parent),
                                                                          rawlayout::kParentKeyLength, pagesRoot_)));
      } else {
        object.append(text);
      }
      object.append(objectEnd_);
      engine_.writeObject(objnum, object);
      return true;
    });
  }

  const QByteArray headerTail_ = rawlayout::bytesOf(rawlayout::kObjectHeaderTail);
  const QByteArray objectEnd_ = rawlayout::bytesOf(rawlayout::kObjectEnd);
  PdfRepair& engine_;
  QByteArray& pagesRoot_;
  QSet<PackedNumber>& knownPages_;
  QByteArray data_;
};

}  // namespace

bool PdfRepair::expandObjectStreams(QByteArray& pagesRoot) {
  objStmEntries.clear();
  QSet<PackedNumber> knownPages(pageNumbers.cbegin(), pageNumbers.cend());
  ObjectStreamExpansion expansion(*this, pagesRoot, knownPages);
  for (const ObjectSpan& span : std::as_const(objectStreams)) {
    if (stopRequested()) return false;
    expansion.expand(span);
    objStmEntries.clear();
  }
  return true;
}

namespace {

// Reads every recorded object stream, one stream's data at a time as the expansion holds it, and hands
// each to visit(entries, data, first). False after a stop.
template <typename Visit>
bool readEachObjectStream(const QList<ObjectSpan>& streams, Visit visit) {
  QByteArray data;
  QList<ObjStmEntry> entries;
  for (const ObjectSpan& span : streams) {
    if (PdfRepair::stopRequested()) return false;
    entries.clear();
    const std::int64_t first = readObjectStream(span, data, entries);
    visit(entries, data, first);
  }
  return true;
}

}  // namespace

bool PdfRepair::noteObjectStreamNumbers() {
  return readEachObjectStream(objectStreams, [this](const QList<ObjStmEntry>& entries, QByteArrayView data,
                                                    std::int64_t first) { noteWrittenNumbers(*this, entries, data, first); });
}

bool PdfRepair::collectPageTreeNodes(bool withStreams) {
  nodeTexts.clear();
  for (const ObjectRecord& node : std::as_const(pagesNodes))
    nodeTexts.insert(rawlayout::objectNumberValue(node.objnum), QByteArray(rawlayout::inputRange(node.start, node.end).constData(), qsizetype(node.end - node.start + 1)));
  if (!withStreams) return true;
  return readEachObjectStream(objectStreams, [this](const QList<ObjStmEntry>& entries, QByteArrayView data,
                                                    std::int64_t first) {
    forEachText(entries, data, first, [this](PackedNumber objnum, QByteArrayView text) {
      if (holdsType(text, "Pages")) nodeTexts.insert(rawlayout::objectNumberValue(objnum), text.toByteArray());
      return true;
    });
  });
}
