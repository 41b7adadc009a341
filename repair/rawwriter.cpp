// Raw rebuild writer: writes the objects the raw scan found into a new file in the work folder, with
// the catalog pointed at the pages root and a minimal cross-reference section. The section does not
// describe the file; the document layer's loader rebuilds the index when it normalises the output.
#include <QFile>
#include <unistd.h>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <bit>
#include <limits>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdfdoc/encoding.h"
#include "pdfdoc/indobj_p.h"
#include "pdfdoc/keysort.h"
#include "pdfdoc/object.h"
#include "pdfdoc/rawanalyser.h"
#include "pdfdoc/rawindex.h"
#include "pdfdoc/referencekeyword.h"
#include "pdfdoc/structure.h"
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
constexpr char kCutStreamEnd[] = "0D656E6473747265616D0D656E646F626A0D";  // CR endstream CR endobj CR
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
      if (const size_t keywordEnd = pdf::ReferenceKeywordEnd(std::string_view(t.data(), size_t(t.size())), size_t(r)))
        return qsizetype(keywordEnd);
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

// The number and generation of the header `head` starts with, read as every reader of the raw bytes reads
// a header ("+" signs, a comment before "obj"); number 0 when it starts with none.
TableEntry tableEntryOf(QByteArrayView head, qsizetype index) {
  TableEntry entry{0, 0, index};
  const std::string_view text(head.data(), size_t(head.size()));
  const auto tokens = pdf::detail::HeaderTokensAt(text, 0);
  constexpr size_t kMaxDigits = 10;
  if (!tokens || tokens->numberEnd - tokens->numberAt > kMaxDigits ||
      tokens->generationEnd - tokens->generationAt > kMaxDigits)
    return entry;
  auto value = [&](size_t from, size_t to) {
    std::uint64_t v = 0;
    for (size_t i = from; i < to; ++i) v = v * 10 + std::uint64_t(text[i] - '0');
    return v;
  };
  const std::uint64_t number = value(tokens->numberAt, tokens->numberEnd);
  if (number > std::uint64_t(kMaxObjectNumber)) return entry;
  entry.number = number;
  entry.generation = std::uint32_t(std::min<std::uint64_t>(value(tokens->generationAt, tokens->generationEnd), kMaxGeneration));
  return entry;
}

// The same for a piece: the header the writer makes for it from its number's text (`number`, whose
// value is `value`), or the first bytes of its own.
TableEntry tableEntryOf(const RawPiece& piece, QByteArrayView number, std::uint64_t value, qsizetype index) {
  if (piece.headed) {
    // Mostly digits alone, which the header makes "N 0 obj".
    if (std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return TableEntry{value > std::uint64_t(kMaxObjectNumber) ? 0 : value, 0, index};
    const QByteArray& tail = rawlayout::objectHeaderTail();
    char head[kMaxPackedLength + 16];
    const qsizetype tailLength = std::min<qsizetype>(tail.size(), qsizetype(sizeof head) - number.size());
    std::copy_n(number.data(), number.size(), head);
    std::copy_n(tail.constData(), tailLength, head + number.size());
    return tableEntryOf(QByteArrayView(head, number.size() + tailLength), index);
  }
  const QByteArrayView own = piece.bytes.isEmpty() ? piece.text : QByteArrayView(piece.bytes);
  return tableEntryOf(own, index);
}

// The entries (made in the pieces' order) in order of number. Most come nearly in order; the rest are
// sorted as number and position packed into one key, which keeps equal numbers in their order. Equal
// numbers, which only a header that does not start with its piece's number could give, then take the
// order std::sort gives them.
void sortByNumber(std::vector<TableEntry>& entries) {
  auto less = [](const TableEntry& a, const TableEntry& b) { return a.number < b.number; };
  if (!std::is_sorted(entries.begin(), entries.end(), less)) {
    static_assert(kMaxObjectNumber < (std::int64_t{1} << 24));
    const int positionBits = std::bit_width(entries.size());
    std::vector<std::uint64_t> keys;
    keys.reserve(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) keys.push_back(entries[k].number << positionBits | k);
    pdf::detail::SortKeys(keys, 24 + positionBits);
    std::vector<TableEntry> sorted;
    sorted.reserve(entries.size());
    const std::uint64_t positionMask = (std::uint64_t{1} << positionBits) - 1;
    for (const std::uint64_t key : keys) sorted.push_back(entries[size_t(key & positionMask)]);
    entries.swap(sorted);
  }
  const auto same = [](const TableEntry& a, const TableEntry& b) { return a.number == b.number; };
  if (std::adjacent_find(entries.begin(), entries.end(), same) != entries.end()) {
    std::sort(entries.begin(), entries.end(), [](const TableEntry& a, const TableEntry& b) { return a.piece < b.piece; });
    std::sort(entries.begin(), entries.end(), less);
  }
}

// What the written trailer names: the root by its number's text, and the Info dictionary (number 0:
// none), each with the generation its object is written under.
struct TrailerNames {
  QByteArrayView root;
  std::uint32_t rootGeneration = 0;
  std::uint64_t info = 0;
  std::uint32_t infoGeneration = 0;
};

// Lays out a classic cross-reference section for the entries (sorted by number, one per number) at
// the pieces' offsets, with its trailer naming what `names` holds, into `sink` (bytes, count). Without
// offsets the lines are placeholders: the section's size does not depend on them.
template <typename Sink>
void layOutSection(Sink&& sink, const std::vector<TableEntry>& entries, const std::vector<std::int64_t>& offsets,
                   const TrailerNames& names, std::int64_t at) {
  auto text = [&](std::string_view t) { sink(t.data(), t.size()); };
  auto number = [&](std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    sink(digits, size_t(end - digits));
  };
  auto line = [&](std::int64_t offset, std::uint32_t generation, char kind) {
    if (offsets.empty() && kind == 'n') {
      sink("0000000000 00000 n\r\n", 20);
    } else if (offset >= 0 && offset < 10'000'000'000 && generation < 100'000) {
      char entry[20];
      pdf::FillTableEntry(entry, static_cast<std::uint64_t>(offset), generation, kind, "\r\n");
      sink(entry, 20);
    } else {
      char entry[24];
      std::snprintf(entry, sizeof entry, "%010lld %05u %c\r\n", static_cast<long long>(offset), generation, kind);
      sink(entry, 20);
    }
  };
  text("xref\r\n");
  if (entries.empty() || entries.front().number != 1) {
    // Object 0 heads the table as the free list's end.
    text("0 1\r\n0000000000 65535 f\r\n");
  }
  std::uint64_t highest = 0;
  for (size_t k = 0; k < entries.size();) {
    size_t run = k + 1;
    while (run < entries.size() && entries[run].number == entries[run - 1].number + 1) ++run;
    const bool withFree = k == 0 && entries[k].number == 1;
    number(withFree ? 0 : entries[k].number);
    text(" ");
    number(run - k + (withFree ? 1 : 0));
    text("\r\n");
    if (withFree) line(0, kMaxGeneration, 'f');
    for (; k < run; ++k) {
      line(offsets.empty() ? 0 : offsets[size_t(entries[k].piece)], entries[k].generation, 'n');
      highest = entries[k].number;
    }
  }
  text("trailer\r\n<</Root ");
  sink(names.root.data(), size_t(names.root.size()));
  text(" ");
  number(names.rootGeneration);
  text(" R/Size ");
  number(highest + 1);
  if (names.info != 0) {
    text("/Info ");
    number(names.info);
    text(" ");
    number(names.infoGeneration);
    text(" R");
  }
  text(">>\r\nstartxref\r\n");
  const std::string atText = std::to_string(at);
  text(atText);
  text("\r\n%%EOF\r\n");
}

// The size of the section layOutSection gives for the entries.
std::int64_t crossReferenceSectionSize(const std::vector<TableEntry>& entries, const TrailerNames& names,
                                       std::int64_t at) {
  std::int64_t size = 0;
  layOutSection([&](const char*, size_t n) { size += std::int64_t(n); }, entries, {}, names, at);
  return size;
}

// The section itself, at the pieces' offsets.
QByteArray crossReferenceSection(const std::vector<TableEntry>& entries, const std::vector<std::int64_t>& offsets,
                                 const TrailerNames& names, std::int64_t at, std::int64_t size) {
  QByteArray out(qsizetype(size), Qt::Uninitialized);
  char* p = out.data();
  char* const end = p + out.size();
  // The size was measured over the same layout; the bound only guards the buffer.
  layOutSection([&](const char* bytes, size_t n) { p = std::copy_n(bytes, std::min(n, size_t(end - p)), p); },
                entries, offsets, names, at);
  Q_ASSERT(p == end);
  return out;
}

// The entry of `number` among entries sorted by number; null when it is not written.
const TableEntry* writtenEntry(const std::vector<TableEntry>& entries, std::uint64_t number) {
  const auto it = std::lower_bound(entries.begin(), entries.end(), number,
                                   [](const TableEntry& e, std::uint64_t n) { return e.number < n; });
  return it != entries.end() && it->number == number ? &*it : nullptr;
}

// The objects the file's trailers name as /Info, the trailer standing last first: classic trailers and
// the dictionaries of cross-reference streams, as the file's one reading places them (never inside a
// string, a comment or stream data), each read within its own dictionary text.
std::vector<std::uint64_t> namedInfoNumbers(pdf::TRawIndex& index) {
  std::vector<std::pair<qsizetype, std::uint64_t>> named;  // where the trailer stands, the number
  pdf::TPDFStructure scratch;
  const std::string_view file = index.File();
  auto note = [&](qsizetype at, std::string_view text, bool stream) {
    pdf::TPDFObject* value = scratch.ParseText(text);
    const auto* dict = pdf::As<pdf::TPDFDictionary>(value);
    const auto* info = dict && (!stream || dict->TypeName() == "XRef") ? pdf::As<pdf::TPDFIndRef>(dict->GetValue("Info"))
                                                                        : nullptr;
    if (info && info->Number > 0) named.emplace_back(at, std::uint64_t(info->Number));
    scratch.ReleaseTree(value);
  };
  // A trailer dictionary is read from its keyword on, within a window: one the end of the file cut
  // still names what it holds.
  constexpr size_t kTrailerKeyword = 7;  // "trailer"
  constexpr size_t kTrailerReach = 4096;
  for (const std::int64_t at : index.Keywords(pdf::TRawIndex::kTrailer)) {
    const std::string_view text = file.substr(size_t(at) + kTrailerKeyword, kTrailerReach);
    const size_t open = text.find_first_not_of(" \t\r\n\f");
    if (open != std::string_view::npos && text.substr(open).starts_with("<<")) note(qsizetype(at), text, false);
  }
  // A cross-reference stream the end of the file cut before its data still names them in its dictionary.
  for (const pdf::TRawIndex::Object& object : index.Objects()) {
    if (object.streamAt < 0 && object.whole) continue;
    const std::int64_t end = object.streamAt >= 0 ? object.streamAt : object.end;
    const std::string_view dict = file.substr(size_t(object.body), size_t(std::max<std::int64_t>(end - object.body, 0)));
    if (dict.find("/XRef") != std::string_view::npos) note(qsizetype(object.offset), dict, true);
  }
  std::sort(named.begin(), named.end(), std::greater<>());
  std::vector<std::uint64_t> numbers;
  numbers.reserve(named.size());
  for (const auto& [at, number] : named) numbers.push_back(number);
  return numbers;
}

// Of the pieces sharing a number (byNumber: number and index packed, ordered), only the copy that stands
// last in the input is written, whether the file holds it at the top level or in an object stream: that
// is the newest. What the writer made stands over every copy; equal places keep the later piece.
void keepNewestCopies(const QList<RawPiece>& pieces, const std::vector<std::uint64_t>& byNumber,
                      std::vector<char>& written) {
  auto place = [&](std::uint64_t key) {
    const std::int64_t at = pieces[qsizetype(key & 0xffffffff)].at;
    return at < 0 ? std::numeric_limits<std::int64_t>::max() : at;
  };
  for (size_t k = 0; k < byNumber.size();) {
    size_t end = k + 1;
    while (end < byNumber.size() && byNumber[end] >> 32 == byNumber[k] >> 32) ++end;
    size_t newest = k;
    for (size_t j = k + 1; j < end; ++j)
      if (place(byNumber[j]) >= place(byNumber[newest])) newest = j;
    for (size_t j = k; j < end; ++j)
      if (j != newest) written[byNumber[j] & 0xffffffff] = 0;
    k = end;
  }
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
  // `at`: where the copy stands in the input; -1 for what the writer made or chose (see RawPiece).
  auto put = [&pieces](PackedNumber objnum, QByteArray bytes, QByteArrayView text = {}, QByteArrayView tail = {},
                       std::int64_t at = -1) {
    pieces.append(RawPiece{objnum, std::move(bytes), text, tail, false, at});
  };
  auto writePieces = [&] {
    rawPieces = nullptr;
    const size_t count = size_t(pieces.size());
    // A reader keeps one object per number: only the last definition is written (a stopped write too).
    // Numbers paired with the piece's index and ordered find each number's last definition.
    std::vector<std::uint64_t> numbers(count, 0);
    std::vector<std::uint64_t> byNumber;
    byNumber.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      numbers[i] = objectNumberValue(pieces[qsizetype(i)].objnum);
      if (numbers[i] != 0) byNumber.push_back(numbers[i] << 32 | i);
    }
    std::vector<char> written(count, 1);
    if (!std::is_sorted(byNumber.begin(), byNumber.end())) std::sort(byNumber.begin(), byNumber.end());
    keepNewestCopies(pieces, byNumber, written);
    // The number texts of the written pieces' headers, unpacked once.
    struct Head {
      char text[kMaxPackedLength];
      std::uint8_t length = 0;
      QByteArrayView view() const { return QByteArrayView(text, length); }
    };
    std::vector<Head> heads(count);
    for (size_t i = 0; i < count; ++i)
      if (pieces[qsizetype(i)].headed && written[i])
        heads[i].length = std::uint8_t(unpackInto(pieces[qsizetype(i)].objnum, heads[i].text));
    auto pieceSize = [&](size_t i) {
      const RawPiece& piece = pieces[qsizetype(i)];
      return (piece.headed ? heads[i].length + objectHeaderTail().size() : 0) + piece.bytes.size() +
             piece.text.size() + piece.tail.size();
    };
    // The cross-reference section lists every object written at its offset, so that whatever reads the
    // file reaches all of them. Its size does not depend on the offsets: measured first, filled in after.
    if (tablePiece >= 0) {
      std::vector<TableEntry> entries;
      entries.reserve(byNumber.size());
      for (size_t i = 0; i < count; ++i) {
        if (numbers[i] == 0 || !written[i]) continue;
        const TableEntry entry = tableEntryOf(pieces[qsizetype(i)], heads[i].view(), numbers[i], qsizetype(i));
        if (entry.number != 0) entries.push_back(entry);
      }
      sortByNumber(entries);
      std::vector<std::int64_t> offsets(count, 0);
      std::int64_t offset = 0;
      for (size_t i = 0; i < size_t(tablePiece); ++i) {
        offsets[i] = offset;
        if (written[i]) offset += pieceSize(i);
      }
      // The trailer names the root, and the Info dictionary the file names when it is written, under the
      // generations their objects are written with: readers look an object up by both.
      TrailerNames names{tableRoot};
      if (const TableEntry* root = writtenEntry(entries, objectNumberValue(packDigits(tableRoot))))
        names.rootGeneration = root->generation;
      for (const std::uint64_t number : namedInfoNumbers(g_inputHandle.index())) {
        if (const TableEntry* info = writtenEntry(entries, number)) {
          names.info = number;
          names.infoGeneration = info->generation;
          break;
        }
      }
      // The pieces before the section do not depend on it.
      const std::int64_t tableSize = crossReferenceSectionSize(entries, names, offset);
      for (size_t i = size_t(tablePiece); i < count; ++i) {
        offsets[i] = offset;
        if (written[i]) offset += i == size_t(tablePiece) ? tableSize : pieceSize(i);
      }
      pieces[tablePiece].bytes =
          crossReferenceSection(entries, offsets, names, offsets[size_t(tablePiece)], tableSize);
    }
    // Gathered into large writes: most pieces are small. A large write can end short without the
    // file reporting an error, so every write's count is checked.
    constexpr qsizetype kFlushSize = qsizetype{1} << 20;
    bool complete = true;
    const auto out = std::make_unique_for_overwrite<char[]>(size_t(kFlushSize));
    qsizetype used = 0;
    auto add = [&](QByteArrayView bytes) {
      if (used + bytes.size() > kFlushSize && used != 0) {
        complete = writeBytes(QByteArrayView(out.get(), used)) && complete;
        used = 0;
      }
      if (bytes.size() >= kFlushSize) {
        complete = writeBytes(bytes) && complete;
      } else if (!bytes.isEmpty()) {
        std::copy_n(bytes.data(), bytes.size(), out.get() + used);
        used += bytes.size();
      }
    };
    for (size_t i = 0; i < count; ++i) {
      if (!written[i]) continue;
      const RawPiece& piece = pieces[qsizetype(i)];
      if (piece.headed) {
        add(heads[i].view());
        add(objectHeaderTail());
      }
      add(piece.bytes);
      add(piece.text);
      add(piece.tail);
    }
    if (used != 0) complete = writeBytes(QByteArrayView(out.get(), used)) && complete;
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
  // Stream data the end of the file cut are closed where the file ends.
  static const QByteArray cutStreamEnd = bytesOf(kCutStreamEnd);
  for (const ObjectSpan& span : std::as_const(otherObjects)) {
    if (stopRequested()) return stop();
    put(span.objnum, inputRange(span.start, span.end), {}, span.start == cutStreamStart ? cutStreamEnd : lineEnd,
        span.start);
    processWorkerEvents();
  }

  // A catalog held in an object stream is kept as one the scan found would be: outlines, forms,
  // attachments and names hang from it.
  if (!objectStreams.isEmpty() && (catalogNumber == 0 || objectStreams.last().start > catalogStart)) {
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
    pagesRoot = unpackNumber(treeRootNode());
  } else {
    pagesRoot = unpackNumber(g_catalogPagesNumber);
    const ObjectRecord& node = pagesNodes.first();
    const QByteArray nodeBytes = inputRange(node.start, node.end + 1);
    put(node.objnum, nodeBytes, {}, {}, node.start);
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
    put(page.objnum,
        key < 0 ? bytes : withInheritedAttributes(bytes, withValueReplaced(bytes, key, kParentKeyLength, pagesRoot)),
        {}, {}, page.start);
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
    // Loops go first; a level that then holds no node is the result. Nodes and pages may share a level
    // (a tree whose leaves stand at different depths): the pages keep their places while the nodes
    // beside them are expanded.
    qsizetype kept = 0;
    bool holdsNodes = false;
    for (qsizetype i = 0; i < kidsLevel.size(); ++i) {
      if (isOwnAncestor(kidsLevel[i], parentsLevel[i])) continue;
      holdsNodes = holdsNodes || firstCopy.contains(kidsLevel[i]);
      kidsLevel[kept] = kidsLevel[i];
      parentsLevel[kept++] = parentsLevel[i];
    }
    kidsLevel.resize(kept);
    if (steps > kMaxPageTreeWalkSteps) return giveUp();
    if (kidsLevel.isEmpty() || !holdsNodes) return;
    kidsNext.clear();
    parentsNext.clear();
    for (qsizetype i = 0; i < kidsLevel.size(); ++i) {
      const PackedNumber kid = kidsLevel[i];
      if (!firstCopy.contains(kid)) {
        kidsNext.append(kid);
        parentsNext.append(parentsLevel[i]);
        ++steps;
        continue;
      }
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
