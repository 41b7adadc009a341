// Object stream expansion: every object a recorded object stream holds is written out as a plain
// object. Page-tree nodes go to the temporary pages file instead (the writer then generates one flat
// pages root for them), and pages get their /Parent pointed at that root.
#include <QSet>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "pdfdoc/filters.h"
#include "pdfdoc/objectstream.h"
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
// The writer keeps every inflated object stream until the file is written, so the streams of one file
// together get the same bound: a few crafted streams cannot add up past it.
constexpr size_t kMaxInflatedTotal = kMaxInflatedSize;

bool isSeparator(char c) { return c == ' ' || c == '\r' || c == '\n'; }

bool isWhiteSpace(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0'; }

bool isDelimiter(char c) { return isWhiteSpace(c) || std::string_view("()<>[]{}/%").find(c) != std::string_view::npos; }

// A text is a page-tree node when it holds a /Type key whose value is the name Pages, else a page when
// one names Page, else a catalog when one names Catalog: white space may stand between the key and the
// name, and the name ends at a delimiter (or the text's end), so /Pages is not taken for /Page. One pass
// over the keys answers all three.
StreamedObject::Kind kindOf(QByteArrayView text) {
  static constexpr std::string_view kKey("/Type");
  const std::string_view t(text.data(), size_t(text.size()));
  auto names = [&](size_t at, std::string_view type) {
    return t.compare(at, type.size(), type) == 0 && (at + type.size() == t.size() || isDelimiter(t[at + type.size()]));
  };
  auto kind = StreamedObject::Kind::Other;
  for (size_t key = t.find(kKey); key != std::string_view::npos; key = t.find(kKey, key + 1)) {
    size_t p = key + kKey.size();
    while (p < t.size() && isWhiteSpace(t[p])) ++p;
    if (p >= t.size() || t[p] != '/') continue;
    if (names(p + 1, "Pages")) return StreamedObject::Kind::Pages;
    if (names(p + 1, "Page")) kind = StreamedObject::Kind::Page;
    if (names(p + 1, "Catalog") && kind == StreamedObject::Kind::Other) kind = StreamedObject::Kind::Catalog;
  }
  return kind;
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

// The stream's /N value (its number of objects), 0 when the dictionary before the data gives none.
std::int64_t entryCount(QByteArrayView dictionary) {
  for (qsizetype at = dictionary.indexOf("/N"); at >= 0; at = dictionary.indexOf("/N", at + 1)) {
    const qsizetype value = at + 2;
    if (value < dictionary.size() && isWhiteSpace(dictionary[value])) return decimalPrefix(dictionary.sliced(value));
  }
  return 0;
}

// The data between "stream" and "endstream", inflated unless the dictionary names no filter; empty
// when there is none. A stream the end of the file cut (no "endstream", no "endobj") gives what its
// data hold up to the cut. `dictionary` gets the bytes before the data.
QByteArray streamData(QByteArrayView stream, size_t limit, QByteArrayView& dictionary) {
  const std::int64_t open = findBytes(stream, "stream");
  std::int64_t close = findBytes(stream, "endstream");
  if (close < 0 && open > 0 && findBytes(stream.sliced(qsizetype(open)), "endobj") < 0) close = stream.size();
  if (open <= 0 || close <= open) return {};
  dictionary = stream.first(qsizetype(open));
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
  // Packed data that were never compressed are taken as they stand.
  if (!dictionary.contains("/Filter")) {
    const auto n = qsizetype(std::min<std::int64_t>(to - from, std::int64_t(limit)));
    return stream.sliced(qsizetype(from), n).toByteArray();
  }
  // The inflater gets one byte past the data; zlib ignores what follows the end of its stream. Cut data
  // give what they inflate to up to the cut.
  const std::int64_t given = std::min<std::int64_t>(to - from + 1, stream.size() - from);
  const std::string inflated = pdf::FlateExpand(std::string_view(stream.constData() + from, size_t(given)), limit);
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
      entries.append(ObjStmEntry{number, decimalPrefix(token)});
    }
    wantNumber = !wantNumber;
  }
}

// Visits each entry's text in header order until one has a size above the data's length. A text starts
// at First plus its offset and ends where the entry next in the data begins, whatever order the pairs
// list them in; the last in the data runs to the data's end. An entry starting past the end of the data
// is passed by. Texts are cut to what lies inside the data; `whole` tells whether the data hold all of one.
template <typename Visit>
void forEachText(const QList<ObjStmEntry>& entries, QByteArrayView data, std::int64_t first, Visit visit) {
  const std::int64_t n = data.size();
  std::vector<std::int64_t> offsets;
  offsets.reserve(size_t(entries.size()));
  for (const ObjStmEntry& entry : entries) offsets.push_back(entry.offset);
  std::sort(offsets.begin(), offsets.end());
  for (const ObjStmEntry& entry : entries) {
    const std::int64_t start = first + entry.offset;
    const auto next = std::upper_bound(offsets.begin(), offsets.end(), entry.offset);
    const bool lastInData = next == offsets.end();
    const std::int64_t size = lastInData ? n - start : *next - entry.offset;
    if (size > n) return;
    if (size < 0 || start < 0) continue;
    const std::int64_t from = std::min(start, n);
    const std::int64_t to = std::clamp<std::int64_t>(start + size, from, n);
    const QByteArrayView text = data.sliced(qsizetype(from), qsizetype(to - from));
    // Whole: the data reach past the text (the next object begins), or the last text is one closed value.
    const bool whole = lastInData ? pdf::ObjectValueEnd(std::string_view(text.data(), size_t(text.size())), 0) >= 0
                                  : start + size <= n;
    visit(entry.objnum, text, whole);
  }
}

// Inflates a recorded object stream and lists the objects the expansion writes out of it. Header pairs
// past the first impossible size are never written; in a stream whose data broke off they are often
// inflated noise. A stream without usable data lists none.
// `budget` is what the streams still to be read may inflate to; this one's data are taken from it.
void readObjectStream(const ObjectSpan& span, QList<ObjStmEntry>& entries, InflatedStream& out, size_t& budget) {
  if (budget == 0) return;
  const QByteArray stream = rawlayout::inputRange(span.start, span.end + 1);
  std::int64_t first = firstOffset(span, stream);
  QByteArrayView dictionary;
  out.data = streamData(stream, std::min(budget, kMaxInflatedSize), dictionary);
  budget -= std::min(budget, size_t(out.data.size()));
  if (out.data.isEmpty()) return;
  // A First off by a few bytes is found again from the pairs and the objects they lead to.
  const pdf::TObjectStreamStart start = pdf::LocateObjectStreamFirst(
      std::string_view(out.data.constData(), size_t(out.data.size())), first, entryCount(dictionary));
  entries.clear();
  readHeader(out.data, start.HeaderEnd, entries);
  first = start.First;
  out.objects.reserve(entries.size());
  // The end of the file cut the data: an object they do not hold whole is not served.
  const bool cut = span.end + 1 >= g_inputHandle.size() && !stream.contains("endstream");
  forEachText(entries, out.data, first, [&](PackedNumber objnum, QByteArrayView text, bool whole) {
    if (cut && !whole) return;
    // Numbers readers refuse name no object; writing one would push new numbers past them too.
    if (rawlayout::objectNumberValue(objnum) > std::uint64_t(kMaxObjectNumber)) return;
    out.objects.append(StreamedObject{objnum, text, kindOf(text)});
  });
}

// One expansion of the inflated object streams, in their order.
class ObjectStreamExpansion {
 public:
  ObjectStreamExpansion(PdfRepair& engine, QByteArray& pagesRoot, QSet<PackedNumber>& knownPages)
      : engine_(engine), pagesRoot_(pagesRoot), knownPages_(knownPages) {}

  void expand(const InflatedStream& stream) {
    if (stream.data.isEmpty()) return;
    findPagesRoot(stream);
    writeObjects(stream);
  }

 private:
  // A node that names no parent is the pages root.
  void findPagesRoot(const InflatedStream& stream) {
    for (const StreamedObject& o : stream.objects) {
      if (o.kind != StreamedObject::Kind::Pages || findBytes(o.text, "/Parent") >= 0) continue;
      pagesRoot_ = PdfRepair::unpackNumber(o.objnum);
      return;
    }
  }

  void writeObjects(const InflatedStream& stream) {
    for (const StreamedObject& o : stream.objects) {
      const QByteArrayView text = o.text;
      if (o.kind == StreamedObject::Kind::Pages) {
        g_pagesFromObjectStreams = true;
        if (engine_.nodeStandsAfter(o.objnum, stream.at)) continue;
        QByteArray node = PdfRepair::unpackNumber(o.objnum);
        node.append(rawlayout::objectHeaderTail());
        node.append(text.first(qsizetype(PdfRepair::embeddedObjectLength(text, 1)))).append(objectEnd_);
        auto& copies = engine_.tempPagesNodes;
        const auto old = std::find_if(copies.begin(), copies.end(),
                                      [&](const ObjectRecord& r) { return r.objnum == o.objnum; });
        if (old != copies.end()) copies.erase(old);
        engine_.appendTempPagesCopy(o.objnum, node);
        continue;
      }
      if (o.kind == StreamedObject::Kind::Page) {
        if (!knownPages_.contains(o.objnum)) {
          knownPages_.insert(o.objnum);
          engine_.pageNumbers.append(o.objnum);
        }
        // Without a pages number from the catalog, R keeps naming the root the writer generates.
        if (g_catalogPagesNumber != 0) pagesRoot_ = PdfRepair::unpackNumber(g_catalogPagesNumber);
        const std::int64_t parent = findBytes(text, "/Parent");
        if (parent >= 0) {
          engine_.writeObject(o.objnum,
                              engine_.withInheritedAttributes(
                                  text, rawlayout::withValueReplaced(text, qsizetype(parent),
                                                                     rawlayout::kParentKeyLength, pagesRoot_)),
                              {}, objectEnd_, stream.at);
          continue;
        }
      }
      // The text stays in the inflated stream, which outlives the writer's pieces.
      engine_.writeObject(o.objnum, {}, text, objectEnd_, stream.at);
    }
  }

  // The pieces view it after the expansion has gone.
  static inline const QByteArray objectEnd_ = rawlayout::bytesOf(rawlayout::kObjectEnd);
  PdfRepair& engine_;
  QByteArray& pagesRoot_;
  QSet<PackedNumber>& knownPages_;
};

}  // namespace

bool PdfRepair::inflateObjectStreams() {
  if (streamsInflated) return true;
  inflatedStreams.clear();
  inflatedStreams.reserve(objectStreams.size());
  size_t budget = kMaxInflatedTotal;
  for (const ObjectSpan& span : std::as_const(objectStreams)) {
    if (stopRequested()) return false;
    InflatedStream& stream = inflatedStreams.emplace_back();
    stream.at = span.start;
    readObjectStream(span, objStmEntries, stream, budget);
    // The stream's highest number (its first object of that value) is the one to note.
    const StreamedObject* highest = nullptr;
    std::uint64_t highestValue = 0;
    for (const StreamedObject& o : std::as_const(stream.objects)) {
      const std::uint64_t value = rawlayout::objectNumberValue(o.objnum);
      if (highest == nullptr || value > highestValue) {
        highest = &o;
        highestValue = value;
      }
    }
    if (highest != nullptr) noteStreamedNumber(highest->objnum);
  }
  objStmEntries.clear();
  streamsInflated = true;
  return true;
}

bool PdfRepair::expandObjectStreams(QByteArray& pagesRoot) {
  if (!inflateObjectStreams()) return false;
  QSet<PackedNumber> knownPages(pageNumbers.cbegin(), pageNumbers.cend());
  ObjectStreamExpansion expansion(*this, pagesRoot, knownPages);
  for (const InflatedStream& stream : std::as_const(inflatedStreams)) {
    if (stopRequested()) return false;
    expansion.expand(stream);
  }
  return true;
}

void PdfRepair::adoptStreamedCatalog() {
  const StreamedObject* catalog = nullptr;
  std::int64_t at = 0;
  for (const InflatedStream& stream : std::as_const(inflatedStreams))
    for (const StreamedObject& o : stream.objects)
      if (o.kind == StreamedObject::Kind::Catalog) {
        catalog = &o;
        at = stream.at;
      }
  // The catalog standing last in the file is the newest, whatever holds it.
  if (catalog == nullptr || (catalogNumber != 0 && at < catalogStart)) return;
  if (catalogNumber != 0) g_catalogPagesNumber = 0;  // the older catalog's tree is not the one to walk
  const QByteArrayView text = catalog->text;
  catalogNumber = catalog->objnum;
  catalogText = unpackNumber(catalogNumber) + rawlayout::objectHeaderTail() + text.toByteArray() +
                rawlayout::bytesOf(rawlayout::kObjectEnd);
  catalogStart = 0;
  catalogEnd = catalogText.size() - 1;
  catalogText.append(2, '\0');
  if (g_catalogPagesNumber != 0) return;
  for (const rawlayout::DictEntry& e : rawlayout::topLevelEntries(text))
    if (e.key == QByteArrayView("/Pages")) {
      if (const std::uint64_t pages = rawlayout::referencedNumber(e.value); pages != 0)
        g_catalogPagesNumber = packDigits(QByteArray::number(qulonglong(pages)));
      break;
    }
}

void PdfRepair::collectPageTreeNodes(bool withStreams) {
  nodeTexts.clear();
  nodeEntries.clear();
  for (const ObjectRecord& node : std::as_const(pagesNodes))
    nodeTexts.insert(rawlayout::objectNumberValue(node.objnum), rawlayout::inputRange(node.start, node.end));
  if (!withStreams) return;
  for (const InflatedStream& stream : std::as_const(inflatedStreams))
    for (const StreamedObject& o : stream.objects)
      if (o.kind == StreamedObject::Kind::Pages && !nodeStandsAfter(o.objnum, stream.at))
        nodeTexts.insert(rawlayout::objectNumberValue(o.objnum), QByteArray::fromRawData(o.text.data(), o.text.size()));
}
