#include "repair/pdfrepair.h"

#include <QCoreApplication>
#include <QSet>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#include "pdfdoc/document.h"
#include "pdfdoc/rawindex.h"
#include "platform/privatefolder.h"
#include "repair/rawwriter_p.h"
#include "repair/runstate.h"

InputBuffer g_inputHandle;
QFile* g_outputHandle = nullptr;
PackedNumber g_catalogPagesNumber = 0;
bool g_writeToTempPages = false;
bool g_pagesFromObjectStreams = false;
QString g_tempPagesPath;

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Writes all of bytes to file; an empty write succeeds.
bool writeAll(std::FILE* file, QByteArrayView bytes) {
  return bytes.isEmpty() || std::fwrite(bytes.data(), 1, size_t(bytes.size()), file) == size_t(bytes.size());
}

// The number a packed object number stands for: the leading run of decimal digits of its text, as
// readers take it (none counts as 0). Read straight from the packed value: the writer asks this for
// every object it holds.
std::uint64_t decimalValue(PackedNumber n) {
  if (n == 0) return 0;
  int shift = (63 - std::countl_zero(n)) & ~7;  // the text's first byte
  std::uint64_t value = 0;
  for (; shift >= 0; shift -= 8) {
    const char c = char((n >> shift) & 0xff);
    if (c < '0' || c > '9') break;
    value = value * 10 + std::uint64_t(c - '0');
  }
  return value;
}

}  // namespace

// ---- InputBuffer ----

bool InputBuffer::open(const QString& path) {
  const std::shared_ptr<pdf::TFileReading> offered = std::move(offered_);
  const bool takeOffered = offered && offered->bytes && offeredPath_ == path;
  close();
  if (const auto hook = beforeOpen) hook(path);
  if (takeOffered) {
    const std::string& bytes = *offered->bytes;
    data_ = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    taken_ = std::shared_ptr<const std::string>(std::move(offered->bytes));
    if (offered->index && offered->index->File().data() == taken_->data()) index_ = std::move(offered->index);
    open_ = true;
    return true;
  }
  // As the document layer takes its input: a link is followed, but only a regular file is read, and
  // opening never waits (a FIFO put in place of a listed file would block for good).
  const int fd = platform::openRegularFile(path, platform::Links::Follow);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  // Read at the size the descriptor gives: the buffer lives through the whole raw road, and a file
  // that grows meanwhile is not read without end.
  data_ = QByteArray(qsizetype(std::max<off_t>(st.st_size, 0)), Qt::Uninitialized);
  qsizetype got = 0;
  while (got < data_.size()) {
    const ssize_t n = ::read(fd, data_.data() + got, size_t(data_.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      data_.clear();
      return false;
    }
    if (n == 0) break;
    got += qsizetype(n);
  }
  ::close(fd);
  data_.resize(got);
  open_ = true;
  return true;
}

void InputBuffer::close() {
  index_.reset();
  data_ = QByteArray();
  taken_.reset();
  offered_.reset();
  open_ = false;
}

void InputBuffer::offer(const QString& path, pdf::TFileReading&& reading) {
  offeredPath_ = path;
  offered_ = std::make_shared<pdf::TFileReading>(std::move(reading));
}

void InputBuffer::setData(QByteArray bytes) {
  close();
  data_ = std::move(bytes);
  open_ = true;
}

void InputBuffer::readAt(std::int64_t pos, char* out, std::int64_t n) const {
  if (n <= 0) return;
  std::memset(out, 0, size_t(n));
  const std::int64_t from = std::max<std::int64_t>(pos, 0);
  const std::int64_t to = std::min<std::int64_t>(pos + n, data_.size());
  if (from < to) std::memcpy(out + (from - pos), data_.constData() + from, size_t(to - from));
}

pdf::TRawIndex& InputBuffer::index() {
  if (!index_) index_ = pdf::MakeRawIndex(std::string_view(data_.constData(), size_t(data_.size())));
  return *index_;
}

QByteArray InputBuffer::bytesAt(std::int64_t pos, std::int64_t n) const {
  if (n <= 0) return QByteArray();
  if (pos >= 0 && pos + n <= data_.size()) return data_.mid(pos, n);
  QByteArray out(n, '\0');
  readAt(pos, out.data(), n);
  return out;
}

// ---- shared routines ----

std::int64_t findBytes(const char* buf, std::int64_t len, const char* needle) {
  const std::string_view s(needle);
  if (s.empty()) return 0;
  if (buf == nullptr || len <= 0) return -1;
  const auto n = std::int64_t(s.size());
  if (n <= len && std::memcmp(buf, s.data(), s.size()) == 0) return 0;
  // Later positions only while p + n < len: the match must end before the last byte.
  if (len < 2) return -1;
  const auto hit = std::string_view(buf, size_t(len - 1)).find(s, 1);
  return hit == std::string_view::npos ? -1 : std::int64_t(hit);
}

PackedNumber PdfRepair::packDigits(int n, const char* t) {
  PackedNumber v = 0;
  n = std::clamp(n, 0, kMaxPackedLength);
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(t[i]);
  return v;
}

int rawlayout::unpackInto(PackedNumber v, char (&out)[kMaxPackedLength]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (v < 0x10) {
    out[0] = kDigits[v];
    return 1;
  }
  const int hexDigits = (64 - std::countl_zero(v) + 3) / 4;
  // An odd digit count leaves the last hexadecimal digit unpaired; it is dropped.
  if (hexDigits % 2) v >>= 4;
  // The bytes from the first that is not zero.
  const int n = (64 - std::countl_zero(v) + 7) / 8;
  for (int k = 0; k < n; ++k) out[k] = char((v >> (8 * (n - 1 - k))) & 0xff);
  return n;
}

QByteArray PdfRepair::unpackNumber(PackedNumber v) {
  char bytes[kMaxPackedLength];
  return QByteArray(bytes, rawlayout::unpackInto(v, bytes));
}

bool PdfRepair::writeHex(const char* h) {
  const std::string_view hex(h);
  QByteArray bytes(qsizetype(hex.size() / 2), '\0');
  for (qsizetype i = 0; i < bytes.size(); ++i)
    bytes[i] = char(hexValue(hex[2 * i]) << 4 | hexValue(hex[2 * i + 1]));
  return writeBytes(bytes);
}

bool PdfRepair::writeBytes(QByteArrayView bytes) {
  if (g_writeToTempPages) {
    return tempPagesFile != nullptr && writeAll(tempPagesFile, bytes);
  }
  if (g_outputHandle == nullptr || !g_outputHandle->isOpen()) return false;
  return g_outputHandle->write(bytes.data(), bytes.size()) == bytes.size();
}

bool PdfRepair::writeObject(PackedNumber objnum, QByteArray bytes, QByteArrayView text, QByteArrayView tail,
                            std::int64_t at) {
  if (rawPieces == nullptr || g_writeToTempPages) {
    return writeBytes(unpackNumber(objnum) + rawlayout::objectHeaderTail()) && writeBytes(bytes) && writeBytes(text) && writeBytes(tail);
  }
  rawPieces->append(RawPiece{objnum, std::move(bytes), text, tail, true, at});
  return true;
}

std::uint64_t rawlayout::objectNumberValue(PackedNumber n) { return decimalValue(n); }

std::int64_t PdfRepair::embeddedObjectLength(QByteArrayView text, int mode) {
  if (mode != 1 || text.isEmpty() || text[0] == '\0') return 0;
  const std::int64_t size = text.size();
  auto byte = [&](std::int64_t i) { return i < size ? text[i] : '\0'; };
  // Texts from form submissions and links may carry ">>(" inside a string: measured to the text's end.
  auto inStringContext = [&](std::int64_t i) {
    if (i < 8) return false;
    const QByteArrayView before = text.sliced(i - 8, 8);
    return before == QByteArrayView("bmitForm") || before == QByteArrayView("ype/Link");
  };
  for (std::int64_t i = 0;; ++i) {
    const char b0 = byte(i), b1 = byte(i + 1), b2 = byte(i + 2);
    // A terminator at the very start leaves no object text.
    if (b0 == '>' && b1 == '>' && b2 == '\0') return i == 0 ? 0 : i + 2;
    if (b0 == ']' && b1 == '\0' && b2 == '\0') return i == 0 ? 0 : i + 1;
    if (b0 == '\0' && b1 == '\0' && b2 == '\0') return i;
    if (b0 == '>' && b1 == '>' && b2 == '(' && inStringContext(i)) {
      const std::int64_t length = text.indexOf('\0') < 0 ? size : text.indexOf('\0');
      for (std::int64_t b = i + 1; b < length; ++b)
        if (text[b] == '\\' && byte(b + 3) == ')') return b + 4;
      return length;
    }
  }
}

std::int64_t PdfRepair::findIn(const QList<ObjectRecord>& list, FirstIndex& index, PackedNumber n) {
  // The lists only grow between resets; rebuild when one shrank or was refilled.
  const auto stale = [&] {
    if (list.size() < index.covered) return true;
    const auto it = index.first.constFind(n);
    return it != index.first.cend() && (*it >= list.size() || list[*it].objnum != n);
  };
  if (stale()) index = FirstIndex{};
  for (; index.covered < list.size(); ++index.covered)
    if (!index.first.contains(list[index.covered].objnum))
      index.first.insert(list[index.covered].objnum, index.covered);
  found = false;
  const auto it = index.first.constFind(n);
  if (it == index.first.cend()) return 0;
  found = true;
  return *it;
}

std::int64_t PdfRepair::findPageObject(PackedNumber n) { return findIn(pageObjects, pageIndex_, n); }

std::int64_t PdfRepair::findPagesNode(PackedNumber n) { return findIn(pagesNodes, nodeIndex_, n); }

void PdfRepair::buildObjectMap() {
  for (const ObjectSpan& span : std::as_const(otherObjects)) objectsByNumber.insert(span.objnum, span);
}

PackedNumber PdfRepair::nextFreeObjectNumber(PackedNumber n) {
  // Readers take a header such as "5  0 obj" or "5 10 obj" (packed as "5 ") as object 5: numbers in use
  // are compared by their decimal value, not by their packed text.
  QSet<std::uint64_t> setApart;
  for (const ObjectRecord& page : std::as_const(pageObjects)) setApart.insert(decimalValue(page.objnum));
  for (const ObjectRecord& node : std::as_const(pagesNodes)) setApart.insert(decimalValue(node.objnum));
  if (catalogNumber != 0) setApart.insert(decimalValue(catalogNumber));
  std::uint64_t value = decimalValue(n);
  found = true;
  while (found) {
    ++value;
    const QByteArray next = QByteArray::number(qulonglong(value));
    if (next.size() > kMaxPackedLength) {
      found = false;
      return 0;
    }
    n = packDigits(next);
    // Other objects lie below n; what the scan set apart from them must not be named twice.
    found = setApart.contains(value);
  }
  return n;
}

void PdfRepair::noteStreamedNumber(PackedNumber n) {
  if (decimalValue(n) > decimalValue(highestStreamedNumber)) highestStreamedNumber = n;
}

PackedNumber PdfRepair::newObjectNumber(int mode) {
  stageOther = ObjectSpan{};
  if (objectsByNumber.isEmpty()) buildObjectMap();
  // The highest number by value: packed texts such as "5 " or "007" sort above "40".
  for (const ObjectSpan& span : std::as_const(objectsByNumber))
    if (stageOther.objnum == 0 || decimalValue(span.objnum) > decimalValue(stageOther.objnum)) stageOther = span;
  // Objects written out of object streams are not among the other objects, yet share the file.
  const PackedNumber highest = decimalValue(highestStreamedNumber) > decimalValue(stageOther.objnum)
                                   ? highestStreamedNumber
                                   : stageOther.objnum;
  PackedNumber n = nextFreeObjectNumber(highest);
  if (mode == 1) {
    generatedRootNumber = n;
  } else if (mode == 2) {
    if (n == generatedRootNumber) n = nextFreeObjectNumber(n);
    generatedCatalogNumber = n;
  }
  return n;
}

void PdfRepair::readCatalog() {
  if (catalogNumber == 0) return;
  const std::int64_t length = std::max<std::int64_t>(catalogEnd - catalogStart + 1, 0);
  catalogText = g_inputHandle.bytesAt(catalogStart, length);
  catalogText.append(2, '\0');
}

bool PdfRepair::appendTempPagesCopy(PackedNumber objnum, QByteArrayView bytes) {
  if (tempPagesFile == nullptr || std::fseek(tempPagesFile, 0, SEEK_END) != 0) return false;
  const long start = std::ftell(tempPagesFile);
  if (start < 0) return false;
  if (!writeAll(tempPagesFile, bytes)) return false;
  stageTempCopy = ObjectRecord{objnum, start, 0, start + bytes.size() - 1};
  tempPagesNodes.append(stageTempCopy);
  stageTempCopy = ObjectRecord{};
  return true;
}

void PdfRepair::processWorkerEvents() {
  if (onProcessEvents) onProcessEvents();
  QCoreApplication::processEvents();
}

bool PdfRepair::stopRequested() { return g_abortRequested.load(std::memory_order_relaxed); }

// ---- lifetime ----

PdfRepair::PdfRepair() : QObject(nullptr) {
  g_inputHandle.close();
  rawlayout::closeOutput();
}

PdfRepair::~PdfRepair() {
  g_inputHandle.close();
  rawlayout::closeOutput();
  closeTempPagesFile();
  reset();
}

void PdfRepair::clearRecords() {
  pageObjects.clear();
  pagesNodes.clear();
  otherObjects.clear();
  cutStreamStart = -1;
  objectsByNumber.clear();
  objectStreams.clear();
  objStmEntries.clear();
  pageNumbers.clear();
  kidsLevel.clear();
  kidsNext.clear();
  tempPagesNodes.clear();
  nodeTexts.clear();
  nodeEntries.clear();
  inflatedStreams.clear();
  streamsInflated = false;
}

void PdfRepair::reset() {
  g_saveDone = false;
  clearRecords();
  highestStreamedNumber = 0;
  pageIndex_ = FirstIndex{};
  nodeIndex_ = FirstIndex{};
  idArrayText = QByteArray();
  rawlayout::closeOutput();
  g_inputHandle.close();
}
