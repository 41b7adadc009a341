// Raw object scan: when the document layer cannot open a file, the engine finds the first trailer's
// /ID and /Encrypt, walks every object header to its "endobj", sorts the objects by /Type and decides
// the outcome; a cross-reference stream naming an Encrypt dictionary, or the standard security
// handler's dictionary in a file left without any trailer, makes the file encrypted as that trailer
// does. It understands the plain layout writers commonly produce (headers at line starts or after
// blanks, single blanks, one-digit generations) and does not parse PDF syntax beyond strings, comments
// and names.
//
// The results are those of examining the file one position at a time through a zeroed 8-byte window
// (bytes past the end read as zeros); whole-buffer searches jump over the positions where nothing can
// match. Events are processed every kEventInterval bytes and once per object, each followed by a poll
// of the stop flag.
#include <QFile>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "pdfdoc/objectstream.h"
#include "pdfdoc/rawanalyser.h"
#include "pdfdoc/rawindex.h"
#include "platform/privatefolder.h"
#include "repair/pdfrepair.h"
#include "repair/rawwriter_p.h"
#include "repair/runstate.h"

namespace {

constexpr std::int64_t kFirstScanPosition = 10;     // past "%PDF-1.x" and its line end
constexpr std::int64_t kEventInterval = 64 * 1024;  // bytes scanned between two event-processing calls
constexpr std::int64_t kNumberRunLimit = 8;         // a run to the next blank of 8 bytes or more is no number
constexpr std::int64_t kVersionOffset = 5;          // "%PDF-" precedes the version
constexpr std::int64_t kVersionLength = 3;
// After a stream's data of Length bytes, "endstream" may follow this many bytes of white space.
constexpr std::int64_t kEndstreamSlack = 50;
// A Length of more digits than this is no length any file can hold.
constexpr std::int64_t kMaxLengthDigits = 18;
// A "%" up to this many bytes before a header on its line makes the header part of a comment.
constexpr std::int64_t kCommentReach = 256;
// Streams whose data are read to tell a plain file from an encrypted one: the first few settle it.
constexpr int kPlainDataProbes = 8;
// Bytes of a stream's data that show whether they are plain: ciphertext fails within the first few.
constexpr std::size_t kPlainDataReach = 64 * 1024;
// Unfiltered data shorter than this could be printable ciphertext by chance.
constexpr std::size_t kMinPlainTextLength = 16;

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlankOrLineEnd(char c) { return c == ' ' || isLineEnd(c); }
// Bytes that may stand between a stream's data and its "endstream", or after the "stream" keyword.
bool isStreamPadding(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\0'; }
// Bytes that end a name.
bool endsName(char c) {
  return std::string_view(" \t\r\n\f\0()<>[]{}/%", 16).find(c) != std::string_view::npos;
}

// Keys of an object's dictionary that tell it encrypts the file: an /Encrypt entry (a trailer's, when
// the object is a cross-reference stream), or /Filter /Standard with /O and /U strings (the standard
// security handler's own dictionary). The handler's dictionary encrypts only what a trailer names it
// for: unlocking tools leave it behind in plain files, so it counts only where no trailer is left.
struct EncryptionKeys {
  bool encrypt = false;
  std::int64_t encryptAt = -1;  // where the number its /Encrypt names starts
  bool standard = false;
  bool owner = false;
  bool user = false;
  bool encrypts(PackedNumber type) const { return encrypt && type == kTypeXRef; }
  bool securityHandler() const { return standard && owner && user; }
};

// Zlib data that inflate without an error as far as they are read: no cipher left them so.
bool inflatesAsTheyStand(std::string_view data) {
  data = data.substr(0, kPlainDataReach);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = uInt(data.size());
  Bytef out[4096];
  int status = Z_OK;
  while (status == Z_OK) {
    zs.next_out = out;
    zs.avail_out = sizeof out;
    status = inflate(&zs, Z_NO_FLUSH);
  }
  const bool produced = zs.total_out > 0;
  inflateEnd(&zs);
  return produced && (status == Z_STREAM_END || (status == Z_BUF_ERROR && zs.avail_in == 0));
}

// Unfiltered data that are all printable text, as content streams are and ciphertext is not.
bool plainText(std::string_view data) {
  data = data.substr(0, kPlainDataReach);
  return data.size() >= kMinPlainTextLength && std::all_of(data.begin(), data.end(), [](char c) {
           return (c >= ' ' && c <= '~') || c == '\t' || c == '\n' || c == '\r' || c == '\f';
         });
}

// A number seen again takes the new extent into the record kept at index i (found); otherwise the
// record is appended through its staging slot. True when appended.
bool keepRecord(QList<ObjectRecord>& list, std::int64_t i, bool found, ObjectRecord& stage,
                const ObjectRecord& record) {
  if (found) {
    list[i].start = record.start;
    list[i].end = record.end;
    return false;
  }
  stage = record;
  list.append(stage);
  stage = ObjectRecord{};
  return true;
}

class RawScan {
 public:
  explicit RawScan(PdfRepair& engine)
      : engine_(engine),
        data_(g_inputHandle.view()),
        size_(g_inputHandle.size()),
        index_(g_inputHandle.index()),
        embeddedEnds_(index_.EmbeddedEnds()),
        strings_(index_.Strings()) {}

  PdfRepair::ScanEnd run();

 private:
  enum class Step { Next, ScanEnds, Stopped };
  // What a "stream" keyword in an object's body leads to.
  enum class Data { NotAKeyword, Known, Unknown };

  char at(std::int64_t p) const { return p >= 0 && p < size_ ? data_[p] : '\0'; }
  // The window at p equals key (bytes past the end are zeros, so a key never matches across it).
  bool windowIs(std::int64_t p, std::string_view key) const {
    return p >= 0 && p + std::int64_t(key.size()) <= size_ &&
           std::memcmp(data_.data() + p, key.data(), key.size()) == 0;
  }
  // First match of needle starting in [from, to], or -1.
  std::int64_t findStart(std::string_view needle, std::int64_t from, std::int64_t to) const;
  // First position >= from holding one of chars, or size_.
  std::int64_t findAny(std::string_view chars, std::int64_t from) const;
  // The next "endob" at or after `from` that is no name's tail ("/endobj"), or size_.
  std::int64_t nextEndob(std::int64_t from) const;
  // A "%" stands between the start of the line holding `pos` and `pos` (within kCommentReach bytes).
  bool inComment(std::int64_t pos) const;
  // Length of the run from `from` to the next blank (or the end of the file), at most cap.
  std::int64_t runToBlank(std::int64_t from, std::int64_t cap) const;
  PackedNumber pack(std::int64_t from, std::int64_t length) const {
    return PdfRepair::packDigits(int(length), data_.data() + from);
  }

  // Polls the stop flag; processes events once pos has moved kEventInterval past the last time.
  bool keepGoing(std::int64_t pos);
  bool eventsThenPoll();

  bool scanTrailer();
  bool scanTrailerEntries(std::int64_t end);
  bool scanObjects();
  // `headerPos` is the blank of " obj"; `header`, when given, is a header in another form (a comment or
  // another white byte before "obj") as the shared reading found it, whose "obj" follows `headerPos`.
  Step readObject(std::int64_t headerPos, const pdf::TRawHeader* header = nullptr);
  // The object whose number is `objnum` and whose header starts at `start`, read from pos_ (past "obj").
  Step readBody(PackedNumber objnum, std::int64_t start);
  bool readTypeKey(PackedNumber& type);
  void readParentKey(PackedNumber& parent);
  // The name `key` stands whole at p.
  bool nameAt(std::int64_t p, std::string_view key) const {
    return windowIs(p, key) && endsName(at(p + std::int64_t(key.size())));
  }
  // Notes a key of the security handler's dictionary at pos_; pos_ stays.
  void noteSecurityKey(EncryptionKeys& keys) const;
  // Some stream of the objects collected holds data no cipher touched (a plain file's own).
  bool holdsPlainStreamData() const;
  // Notes an object that ended (or was cut off) as a cross-reference stream or a security handler's dictionary.
  void noteObjectEnd(PackedNumber type, const EncryptionKeys& keys) {
    xrefStreamFound_ = xrefStreamFound_ || type == kTypeXRef;
    securityHandlerFound_ = securityHandlerFound_ || keys.securityHandler();
  }
  std::int64_t readEncryptKey();
  void readIdKey();
  // The object number whose digits start at `at` is one the file holds a header of.
  bool namesAnObject(std::int64_t at) const;
  void noteEncryptNumber(const EncryptionKeys& keys) {
    if (engine_.encryptNumber == 0) engine_.encryptNumber = pack(keys.encryptAt, runToBlank(keys.encryptAt, kNumberRunLimit));
  }
  // The direct number after the first "/Length" key between from and to; -1 when there is none.
  std::int64_t lengthKey(std::int64_t from, std::int64_t to) const;
  // At a "stream" keyword (pos_): Known moves pos_ onto the "endstream" that ends its data.
  Data readStreamData(std::int64_t objectStart);
  // The object at start runs into the end of the file (pastKeyword: after its stream keyword; inData:
  // inside data whose end is not known).
  Step cutOff(PackedNumber objnum, PackedNumber type, PackedNumber parent, std::int64_t start, bool pastKeyword,
              bool inData, const EncryptionKeys& keys);
  Step classify(PackedNumber objnum, PackedNumber type, PackedNumber parent, std::int64_t start,
                std::int64_t end);

  PdfRepair& engine_;
  const QByteArrayView data_;
  const std::int64_t size_;
  std::int64_t pos_ = 0;
  std::int64_t nextEvents_ = 0;
  std::int64_t nextSlash_ = -1;  // next "/" at or after the position it was searched from
  std::int64_t nextEnd_ = -1;    // next "endob" likewise
  std::int64_t nextStream_ = -1;  // next "stream" likewise
  std::int64_t nextEndstream_ = -1;  // next "endstream" at or after a stream's data, likewise
  std::int64_t nextParen_ = -1;      // next "(" likewise
  std::int64_t nextPercent_ = -1;    // next "%" likewise
  bool cutOff_ = false;
  bool lengthInFile_ = false;  // the data whose end is not known hold their Length's bytes before the file ends
  std::int64_t dataStart_ = 0;  // where the data whose end is not known begin
  bool encryptedByTrailer_ = false;
  bool encryptedByObject_ = false;
  // What decides whether a security handler's dictionary encrypts the file, once the scan has ended.
  bool trailerFound_ = false;
  bool xrefStreamFound_ = false;
  bool securityHandlerFound_ = false;
  pdf::TRawIndex& index_;
  mutable std::vector<std::int64_t> heldNumbers_;  // the numbers of the file's objects, sorted
  pdf::TEmbeddedFileEnds& embeddedEnds_;
  pdf::TLiteralStrings& strings_;
};

std::int64_t RawScan::findStart(std::string_view needle, std::int64_t from, std::int64_t to) const {
  if (from > to || from < 0) return -1;
  const std::int64_t limit = std::min<std::int64_t>(size_, to + std::int64_t(needle.size()));
  if (limit <= from) return -1;
  const auto hit = std::string_view(data_.data(), size_t(limit)).find(needle, size_t(from));
  return hit == std::string_view::npos ? -1 : std::int64_t(hit);
}

std::int64_t RawScan::findAny(std::string_view chars, std::int64_t from) const {
  if (from >= size_) return size_;
  from = std::max<std::int64_t>(from, 0);
  if (chars.size() == 1) {
    const void* hit = std::memchr(data_.data() + from, chars[0], size_t(size_ - from));
    return hit ? static_cast<const char*>(hit) - data_.data() : size_;
  }
  const auto hit = std::string_view(data_.data(), size_t(size_)).find_first_of(chars, size_t(from));
  return hit == std::string_view::npos ? size_ : std::int64_t(hit);
}

std::int64_t RawScan::nextEndob(std::int64_t from) const {
  for (;; ++from) {
    from = findStart("endob", from, size_);
    if (from < 0) return size_;
    if (!pdf::InName(std::string_view(data_.data(), size_t(size_)), from)) return from;
  }
}

bool RawScan::inComment(std::int64_t pos) const {
  for (std::int64_t p = pos - 1; p >= 0 && p >= pos - kCommentReach; --p) {
    const char c = data_[p];
    // A header glued to the end marker stands after that comment, not in it.
    if (isLineEnd(c) || (c == 'F' && windowIs(p - 4, "%%EOF"))) return false;
    if (c == '%') return true;
  }
  return false;
}

std::int64_t RawScan::runToBlank(std::int64_t from, std::int64_t cap) const {
  std::int64_t n = 0;
  while (n < cap && from + n < size_ && data_[from + n] != ' ') ++n;
  return n;
}

bool RawScan::keepGoing(std::int64_t pos) {
  if (PdfRepair::stopRequested()) return false;
  if (pos < nextEvents_) return true;
  nextEvents_ = pos + kEventInterval;
  return eventsThenPoll();
}

bool RawScan::eventsThenPoll() {
  engine_.processWorkerEvents();
  return !PdfRepair::stopRequested();
}

PdfRepair::ScanEnd RawScan::run() {
  if (!scanTrailer()) return PdfRepair::ScanEnd::Stopped;
  // The trailer's verdict counts once its entry scan has run to the end; a stop before leaves no trace.
  if (encryptedByTrailer_) {
    g_pageCounts.append(0);
    g_fileEncrypted = true;
  }
  if (!scanObjects()) return PdfRepair::ScanEnd::Stopped;
  // Without any trailer or cross-reference stream only the data tell whether the handler's dictionary is
  // the file's own: it is, unless the file's streams hold plain data.
  if (securityHandlerFound_ && !trailerFound_ && !xrefStreamFound_ && !g_fileNotRepairable && !holdsPlainStreamData())
    encryptedByObject_ = true;
  // An object that encrypts the file ended the object scan: what it collected cannot be read.
  if (encryptedByObject_ && !g_fileEncrypted) {
    g_pageCounts.append(0);
    g_fileEncrypted = true;
  }
  return cutOff_ ? PdfRepair::ScanEnd::CutOff : PdfRepair::ScanEnd::Complete;
}

// The trailers are those standing outside strings, comments and stream data; their entries are read
// inside the dictionary text each one has (as the document layer reads it). The first /ID found is kept;
// an /Encrypt counts when it names an object the file holds, as on the load road.
bool RawScan::scanTrailer() {
  const std::string_view file(data_.data(), size_t(size_));
  for (const std::int64_t keyword : index_.Keywords(pdf::TRawIndex::kTrailer)) {
    if (PdfRepair::stopRequested()) return false;
    if (keyword < kFirstScanPosition) continue;
    trailerFound_ = true;
    const std::size_t length = pdf::TrailerTextAt(file, size_t(keyword)).size();
    if (length == 0) continue;
    const size_t open = file.find("<<", size_t(keyword));  // within the window the text was found in
    pos_ = std::int64_t(open);
    if (!scanTrailerEntries(std::int64_t(open + length))) return false;
  }
  return true;
}

bool RawScan::scanTrailerEntries(std::int64_t end) {
  nextEvents_ = pos_ + kEventInterval;
  while (pos_ < end) {
    if (!keepGoing(pos_)) return false;
    const std::int64_t slash = findAny("/", pos_);
    if (slash >= end) break;
    pos_ = slash;
    if (windowIs(pos_, "/ID")) {
      readIdKey();
    } else if (nameAt(pos_, "/Encrypt")) {
      const std::int64_t at = readEncryptKey();
      if (at >= 0 && engine_.encryptNumber == 0 && namesAnObject(at)) {
        engine_.encryptNumber = pack(at, runToBlank(at, kNumberRunLimit));
        encryptedByTrailer_ = true;
      }
    } else {
      ++pos_;
    }
  }
  return true;
}

bool RawScan::namesAnObject(std::int64_t from) const {
  std::int64_t number = 0;
  for (std::int64_t p = from; p < size_ && isDigit(at(p)) && p - from < kNumberRunLimit; ++p) number = number * 10 + (at(p) - '0');
  if (heldNumbers_.empty()) {
    for (const pdf::TRawIndex::Object& object : index_.Objects()) heldNumbers_.push_back(object.number);
    std::sort(heldNumbers_.begin(), heldNumbers_.end());
  }
  return std::binary_search(heldNumbers_.begin(), heldNumbers_.end(), number);
}

// "/ID", an optional blank, then a 70-byte array "[<...>]" kept unless one was kept already.
void RawScan::readIdKey() {
  pos_ += 3;
  if (at(pos_) == ' ') ++pos_;
  QByteArray& id = engine_.idArrayText;
  if (!id.isEmpty() && id[0] != '\0') return;
  id = g_inputHandle.bytesAt(pos_, kIdArrayLength);
  id.append('\0');
  const QByteArrayView text(id.constData(), qsizetype(std::strlen(id.constData())));
  if (text.startsWith("[<") && text.endsWith(">]")) {
    pos_ += kIdArrayLength;
  } else {
    id.fill('\0');
    ++pos_;
  }
}

// "/Encrypt", one separator, an optional blank or line end, then the reference number up to a blank:
// where that number starts, -1 when the run is too long for one.
std::int64_t RawScan::readEncryptKey() {
  pos_ += 9;
  const char c = at(pos_);
  if (c == ' ' || isLineEnd(c)) ++pos_;
  const std::int64_t length = runToBlank(pos_, kNumberRunLimit);
  if (length >= kNumberRunLimit) {
    ++pos_;
    return -1;
  }
  const std::int64_t number = pos_;
  pos_ += length + 1;
  return number;
}

bool RawScan::scanObjects() {
  pos_ = kFirstScanPosition;
  // Room at once for the objects that read whole to their "endobj", most of which the scan keeps as
  // other objects: a list grown step by step leaves every smaller array it outgrew behind.
  qsizetype whole = 0;
  for (const pdf::TRawIndex::Object& object : index_.Objects()) whole += object.whole ? 1 : 0;
  engine_.otherObjects.reserve(whole);
  nextEvents_ = pos_ + kEventInterval;
  while (pos_ + 4 < size_) {
    if (g_fileEncrypted) break;
    if (PdfRepair::stopRequested()) return false;
    if (pos_ >= nextEvents_) nextEvents_ = pos_ + kEventInterval;
    // From a position before size - 8 the scan ends on reaching it; from one after (reached by
    // jumping past an object) it runs while a 4-byte window fits.
    const std::int64_t last = pos_ <= size_ - 9 ? size_ - 9 : size_ - 5;
    const std::int64_t chunkEnd = std::min(last, nextEvents_ - 1);
    // " obj" as found at or after pos_; a header whose "obj" follows another white byte or a comment
    // is asked of the one header reading.
    std::int64_t header = -1;
    pdf::TRawHeader other;
    bool otherForm = false;
    const std::string_view file(data_.data(), size_t(size_));
    for (std::int64_t obj = pos_ + 1; (obj = findStart("obj", obj, chunkEnd + 1)) >= 0; ++obj) {
      if (!pdf::detail::IsHeaderWhite(at(obj - 1))) continue;
      if (pdf::RawHeaderAt(file, obj, other)) {
        const auto tokens = pdf::detail::HeaderTokensAt(file, size_t(other.offset));
        otherForm = tokens && std::int64_t(tokens->generationEnd) != obj - 1;
      }
      if (otherForm || at(obj - 1) == ' ') {
        header = obj - 1;
        break;
      }
    }
    if (header < 0) {
      if (chunkEnd == last) break;
      pos_ = chunkEnd + 1;
      if (!eventsThenPoll()) return false;
      continue;
    }
    const Step step = readObject(header, otherForm ? &other : nullptr);
    if (step == Step::Stopped) return false;
    if (step == Step::ScanEnds) break;
    ++pos_;
    if (pos_ == size_ - 8) break;
  }
  return true;
}

RawScan::Step RawScan::readObject(std::int64_t headerPos, const pdf::TRawHeader* header) {
  if (PdfRepair::stopRequested()) return Step::Stopped;
  if (header) {
    if (inComment(header->offset) || header->number < 0 || header->number > kMaxObjectNumber) {
      pos_ = headerPos;
      return Step::Next;
    }
    std::int64_t start = header->offset;
    if (at(start) == '+') ++start;
    std::int64_t length = 0;
    while (isDigit(at(start + length))) ++length;
    pos_ = headerPos + 4;
    return readBody(pack(start, length), start);
  }
  // The number ends where the one-digit generation and single blanks put it: its digits after a blank,
  // else walk back to a line end, a zero byte, the "F" of "%%EOF" or the start of the file.
  const std::int64_t last = headerPos - 3;
  // A header in a comment is none.
  if (inComment(headerPos)) {
    pos_ = headerPos;
    return Step::Next;
  }
  std::int64_t length = 0;
  auto allDigits = [this](std::int64_t from, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i)
      if (!isDigit(at(from + i))) return false;
    return true;
  };
  // A header after other tokens on its line ("endobj 2 0 obj") has white space in front of its number.
  while (length <= kMaxPackedLength && isDigit(at(last - length))) ++length;
  const char before = at(last - length);
  const bool afterTokens = length > 0 && length <= kMaxPackedLength && last - length >= 0 &&
                           (before == ' ' || before == '\t' || before == '\f');
  if (!afterTokens) length = 0;
  for (; !afterTokens; ++length) {
    if (length > kMaxPackedLength) {
      // A number of nine digits or more is no object of any file: the header is passed over.
      if (allDigits(last - kMaxPackedLength, kMaxPackedLength + 1)) {
        pos_ = headerPos;
        return Step::Next;
      }
      return Step::ScanEnds;
    }
    const char c = at(last - length);
    if (isLineEnd(c) || c == '\0' || c == 'F') break;
  }
  const std::int64_t start = last - length + 1;
  if (length > 0 && allDigits(start, length) &&
      QByteArrayView(data_.data() + start, length).toULongLong() > std::uint64_t(kMaxObjectNumber)) {
    pos_ = headerPos;
    return Step::Next;
  }
  pos_ = start + length + 6;
  return readBody(pack(start, length), start);
}

RawScan::Step RawScan::readBody(PackedNumber objnum, std::int64_t start) {
  PackedNumber type = 0;
  PackedNumber parent = 0;

  if (!eventsThenPoll()) return Step::Stopped;
  nextEvents_ = pos_ + kEventInterval;
  // Data of a stream whose end is not known: nothing in them is read as a key.
  bool inData = false;
  bool pastKeyword = false;  // a stream keyword was met
  EncryptionKeys keys;
  // Literal strings and comments hold no keys and no keywords; a string that lost its ")" is damage, and
  // the object's other parentheses are then passed over.
  bool strings = true;
  std::int64_t objectEnd = -1;  // where the object was found to end, for its strings
  for (;;) {
    if (!keepGoing(pos_)) return Step::Stopped;
    // Only windows starting with "/", "endob" or "stream" do anything; the others just move on by one.
    // Positions only grow during the object scan, so each search result serves until it is passed.
    if (nextSlash_ < pos_) nextSlash_ = findAny("/", pos_);
    if (nextEnd_ < pos_) nextEnd_ = nextEndob(pos_);
    if (nextStream_ < pos_) {
      nextStream_ = findStart("stream", pos_, size_);
      if (nextStream_ < 0) nextStream_ = size_;
    }
    if (nextParen_ < pos_) nextParen_ = findAny("(", pos_);
    if (nextPercent_ < pos_) nextPercent_ = findAny("%", pos_);
    pos_ = inData ? nextEnd_
                  : std::min({nextSlash_, nextEnd_, nextStream_, strings ? nextParen_ : size_, nextPercent_});
    if (pos_ >= size_) return cutOff(objnum, type, parent, start, pastKeyword, inData, keys);
    if (!inData && pos_ == nextPercent_) {
      pos_ = findAny("\r\n", pos_);
      continue;
    }
    if (!inData && strings && pos_ == nextParen_) {
      const std::int64_t close = strings_.Close(pos_, objectEnd);
      if (close < 0) {
        strings = false;
      } else {
        pos_ = close + 1;
      }
      continue;
    }
    if (pos_ == nextEnd_) {
      const std::int64_t j = pos_ + 5;  // the "j" of "endobj"
      const std::int64_t lineEnd = findAny("\r\n", j + 1);
      pos_ = j + std::max<std::int64_t>(lineEnd - (j + 1), 0);
      // The next object may start on the same line: this one ends before the blank in front of it.
      std::int64_t next = j + 1;
      while (next < lineEnd && (at(next) == ' ' || at(next) == '\t' || at(next) == '\f')) ++next;
      if (next > j + 1 && next < lineEnd && pdf::HeaderStartsAt(std::string_view(data_.data(), size_t(size_)), next))
        pos_ = next - 2;
      if (keys.encrypts(type)) {
        noteEncryptNumber(keys);
        encryptedByObject_ = true;
        return Step::ScanEnds;
      }
      noteObjectEnd(type, keys);
      return classify(objnum, type, parent, start, pos_);
    }
    if (pos_ == nextStream_) {
      // Headers and keys inside a stream's data belong to no object of the file.
      const Data data = readStreamData(start);
      pastKeyword = pastKeyword || data != Data::NotAKeyword;
      if (data == Data::Known) {
        pos_ += 9;  // past "endstream"
        continue;
      }
      if (data == Data::Unknown) {
        inData = true;  // pos_ stands at the data's first byte
        continue;
      }
    } else if (windowIs(pos_, "/Type")) {
      if (!readTypeKey(type)) continue;
    } else if (windowIs(pos_, "/Pare")) {
      readParentKey(parent);
    } else if (nameAt(pos_, "/Encrypt")) {
      // Only a cross-reference stream's own /Encrypt names the file's handler; one naming no object
      // of the file encrypts nothing.
      const std::int64_t number = readEncryptKey();
      if (!keys.encrypt && number >= 0 && namesAnObject(number)) {
        keys.encrypt = true;
        keys.encryptAt = number;
      }
    } else if (windowIs(pos_, "/ID")) {
      readIdKey();
    } else {
      noteSecurityKey(keys);
    }
    if (pos_ >= size_) return cutOff(objnum, type, parent, start, pastKeyword, inData, keys);
    ++pos_;
  }
}

// A cut object whose value is whole but for its "endobj" (a stream's when the file still holds the bytes
// its Length gives) is that object. Any other is dropped, except an object stream cut inside its data:
// the objects its data still give whole are the expansion's to serve. A cut dictionary that encrypts the
// file still does.
RawScan::Step RawScan::cutOff(PackedNumber objnum, PackedNumber type, PackedNumber parent, std::int64_t start,
                              bool pastKeyword, bool inData, const EncryptionKeys& keys) {
  cutOff_ = true;
  if (keys.encrypts(type)) {
    noteEncryptNumber(keys);
    encryptedByObject_ = true;
    return Step::ScanEnds;
  }
  noteObjectEnd(type, keys);
  if (const std::int64_t keyword = findStart("obj", start, size_ - 1); (!inData || lengthInFile_) && keyword >= 0) {
    const std::string_view value(data_.data() + keyword + 3, size_t(size_ - keyword - 3));
    if (pdf::ObjectValueEnd(value, 0) >= 0) {
      classify(objnum, type, parent, start, size_ - 1);
      return Step::ScanEnds;
    }
  }
  // Stream data the end of the file cut keep what survived (a content stream's first part, an image's
  // first rows), as other readers keep it, unless a whole copy of the object came first. A font program
  // cut short is left out: readers then substitute a font, where a cut one draws no glyph at all.
  const bool other = type != kTypePage && type != kTypePages && type != kTypeCatalog && type != kTypeObjStm &&
                     type != kTypeXRef;
  if (inData && other && objnum != 0 &&
      !rawlayout::namesFontProgram(QByteArrayView(data_.data() + start, dataStart_ - start)) &&
      std::none_of(engine_.otherObjects.cbegin(), engine_.otherObjects.cend(),
                   [objnum](const ObjectSpan& span) { return span.objnum == objnum; })) {
    engine_.cutStreamStart = start;
    classify(objnum, type, parent, start, size_ - 1);
    return Step::ScanEnds;
  }
  if (pastKeyword && type == kTypeObjStm) {
    engine_.stageObjStm = ObjectSpan{objnum, start, size_ - 1};
    engine_.objectStreams.append(engine_.stageObjStm);
    engine_.stageObjStm = ObjectSpan{};
  }
  return Step::ScanEnds;
}

// The first "/Length" key (followed by a blank or a line end) from `from` on, before `to`, and a direct
// number after it: the length of the stream's data. A reference (a second number follows) gives -1.
std::int64_t RawScan::lengthKey(std::int64_t from, std::int64_t to) const {
  std::int64_t key = findStart("/Length", from, to - 1);
  while (key >= 0 && key + 7 < to && !isBlankOrLineEnd(at(key + 7))) key = findStart("/Length", key + 1, to - 1);
  if (key < 0 || key + 7 >= to) return -1;
  std::int64_t p = key + 7;
  while (isBlankOrLineEnd(at(p))) ++p;
  std::int64_t value = 0, digits = 0;
  for (; isDigit(at(p)) && digits < kMaxLengthDigits; ++p, ++digits) value = value * 10 + (at(p) - '0');
  if (digits == 0 || isDigit(at(p))) return -1;
  while (isBlankOrLineEnd(at(p))) ++p;
  return isDigit(at(p)) ? -1 : value;
}

// The keyword stands after white space or a dictionary's end and is followed by a line end (blanks,
// tabs, form feeds and zero bytes may come between). Its data end where the raw index's reading of the
// objects ends them; data that reading found cut have an unknown extent. A keyword that reading never
// met as one (the scan read the object from elsewhere) has its data end at "endstream" where the Length
// leads, else at the next "endstream" (for data holding a whole file, the first its own streams leave
// unpaired) before the next "endobj"; with none, the extent is unknown.
RawScan::Data RawScan::readStreamData(std::int64_t objectStart) {
  const char before = at(pos_ - 1);
  if (pos_ - 1 < objectStart || !(isBlankOrLineEnd(before) || isStreamPadding(before) || before == '>'))
    return Data::NotAKeyword;
  std::int64_t d = pos_ + 6;
  while (d < size_ && isStreamPadding(at(d))) ++d;
  if (at(d) == '\r') {
    d += at(d + 1) == '\n' ? 2 : 1;
  } else if (at(d) == '\n') {
    d += 1;
  } else {
    return Data::NotAKeyword;
  }
  const std::int64_t length = lengthKey(objectStart, pos_);
  // Where the file's one reading of its objects ends these data: a wrong Length does not make an
  // "endobj" inside binary data their end.
  if (const std::optional<std::int64_t> end = index_.StreamDataEnd(pos_)) {
    if (*end >= 0) {
      pos_ = *end;
      return Data::Known;
    }
    lengthInFile_ = length >= 0 && length <= size_ - d;
    dataStart_ = d;
    pos_ = d;
    return Data::Unknown;
  }
  if (length >= 0 && length <= size_ - d) {
    std::int64_t e = d + length;
    for (const std::int64_t limit = e + kEndstreamSlack; e < limit && (isLineEnd(at(e)) || isStreamPadding(at(e))) && e < size_;)
      ++e;
    if (windowIs(e, "endstream")) {
      pos_ = e;
      return Data::Known;
    }
  }
  // An attached file's own objects and streams lie inside the data.
  if (const std::int64_t end = embeddedEnds_.At(d); end >= 0) {
    pos_ = end;
    return Data::Known;
  }
  // An "endstream" past the next "endobj" belongs to another object.
  if (nextEndstream_ < d) {
    nextEndstream_ = findStart("endstream", d, size_);
    if (nextEndstream_ < 0) nextEndstream_ = size_;
  }
  const std::int64_t close = nextEndstream_ < size_ ? nextEndstream_ : -1;
  if (close < 0 || close > nextEnd_) {
    lengthInFile_ = length >= 0 && length <= size_ - d;
    dataStart_ = d;
    pos_ = d;
    return Data::Unknown;
  }
  pos_ = close;
  return Data::Known;
}

// "/Type", then its name. False when a ">" came before any "/": the next window is two bytes past it.
bool RawScan::readTypeKey(PackedNumber& type) {
  pos_ += 5;
  const std::int64_t mark = findAny("/>", pos_);
  if (mark >= size_) {
    pos_ = size_;
    return true;
  }
  if (data_[mark] == '>') {
    pos_ = mark + 2;
    return false;
  }
  const std::int64_t name = mark + 1;
  const std::int64_t nameEnd = findAny("/ \r\n>", name);
  const std::int64_t length = nameEnd - name;
  if (length > kMaxPackedLength) {
    pos_ = nameEnd;
  } else if (type == kTypePage) {
    pos_ = name;  // an object that is a page stays one (an annotation's /Type does not change it)
  } else {
    type = pack(name, length);
    pos_ = nameEnd - 1;
  }
  return true;
}

bool RawScan::holdsPlainStreamData() const {
  const std::string_view file(data_.data(), size_t(size_));
  int probes = 0;
  for (const QList<ObjectSpan>* list : {&engine_.otherObjects, &engine_.objectStreams}) {
    for (const ObjectSpan& object : *list) {
      if (probes == kPlainDataProbes) return false;
      const std::string_view text = file.substr(size_t(object.start), size_t(object.end - object.start + 1));
      const size_t keyword = text.find("stream");
      const size_t close = text.rfind("endstream");
      if (keyword == std::string_view::npos || close == std::string_view::npos || close < keyword + 6) continue;
      size_t d = keyword + 6;
      while (d < close && isStreamPadding(text[d])) ++d;
      if (d < close && text[d] == '\r') ++d;
      if (d < close && text[d] == '\n') ++d;
      const std::string_view dict = text.substr(0, keyword);
      // Data the handler leaves plain whatever it encrypts.
      if (dict.find("/Metadata") != std::string_view::npos || dict.find("/XRef") != std::string_view::npos) continue;
      const std::string_view data = text.substr(d, close - d);
      const bool filtered = dict.find("/Filter") != std::string_view::npos;
      const bool flate = dict.find("/FlateDecode") != std::string_view::npos;
      if (filtered && !flate) continue;
      ++probes;
      if (flate ? inflatesAsTheyStand(data) : plainText(data)) return true;
    }
  }
  return false;
}

void RawScan::noteSecurityKey(EncryptionKeys& keys) const {
  auto afterWhite = [this](std::int64_t p) {
    while (p < size_ && (isBlankOrLineEnd(at(p)) || at(p) == '\t' || at(p) == '\f')) ++p;
    return p;
  };
  // A string, literal or hexadecimal (not a dictionary), follows.
  auto stringAt = [this](std::int64_t p) { return at(p) == '(' || (at(p) == '<' && at(p + 1) != '<'); };
  if (nameAt(pos_, "/Filter")) {
    keys.standard = keys.standard || nameAt(afterWhite(pos_ + 7), "/Standard");
  } else if (nameAt(pos_, "/O")) {
    keys.owner = keys.owner || stringAt(afterWhite(pos_ + 2));
  } else if (nameAt(pos_, "/U")) {
    keys.user = keys.user || stringAt(afterWhite(pos_ + 2));
  }
}

// "/Parent", a blank, then the number up to the next blank.
void RawScan::readParentKey(PackedNumber& parent) {
  pos_ += 7;
  if (at(pos_) != ' ') return;
  ++pos_;
  const std::int64_t length = runToBlank(pos_, kNumberRunLimit);
  if (length >= kNumberRunLimit) return;
  parent = pack(pos_, length);
  pos_ += length + 1;
}

RawScan::Step RawScan::classify(PackedNumber objnum, PackedNumber type, PackedNumber parent,
                                std::int64_t start, std::int64_t end) {
  PdfRepair& e = engine_;
  switch (type) {
    case kTypePage: {
      if (objnum == e.catalogNumber) return Step::Next;
      const QByteArray bytes = rawlayout::inputRange(start, end + 1);
      if (findBytes(bytes, "/MediaBox") <= 0 && findBytes(bytes, "/Contents") <= 0) return Step::Next;
      const std::int64_t i = e.findPageObject(objnum);
      if (keepRecord(e.pageObjects, i, e.found, e.stagePage, {objnum, start, parent, end}))
        e.pageNumbers.append(objnum);
      return Step::Next;
    }
    case kTypePages: {
      const std::int64_t i = e.findPagesNode(objnum);
      keepRecord(e.pagesNodes, i, e.found, e.stageNode, {objnum, start, parent, end});
      // Without a temporary pages file the copy is skipped and the scan goes on.
      e.appendTempPagesCopy(objnum, rawlayout::inputRange(start, end + 1));
      return Step::Next;
    }
    case kTypeCatalog: {
      e.catalogNumber = objnum;
      e.catalogStart = start;
      e.catalogEnd = end;
      const QByteArray bytes = rawlayout::inputRange(start, end + 1);
      if (findBytes(bytes, "/Collection") > 0) {
        g_fileNotRepairable = true;  // a portfolio
        return Step::ScanEnds;
      }
      const std::int64_t key = findBytes(bytes, "/Pages");
      if (key < 0) return Step::Next;
      const std::int64_t from = key + 7;
      for (std::int64_t i = from; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '/' || c == '>') break;
        if (c == ' ') {
          if (i - from <= kMaxPackedLength)
            g_catalogPagesNumber = PdfRepair::packDigits(int(i - from), bytes.data() + from);
          break;
        }
      }
      return Step::Next;
    }
    case kTypeObjStm:
      e.stageObjStm = ObjectSpan{objnum, start, end};
      e.objectStreams.append(e.stageObjStm);
      e.stageObjStm = ObjectSpan{};
      return Step::Next;
    case kTypeXRef:
      return Step::Next;
    default:
      if (objnum != 0 && start != 0 && end != 0) {
        e.stageOther = ObjectSpan{objnum, start, end};
        e.otherObjects.append(e.stageOther);
        e.stageOther = ObjectSpan{};
      }
      return Step::Next;
  }
}

}  // namespace

namespace rawlayout {

bool namesFontProgram(QByteArrayView dictionary) {
  const std::string_view t(dictionary.data(), size_t(dictionary.size()));
  // The name `word` stands whole at p.
  auto nameAt = [&t](size_t p, std::string_view word) {
    return t.compare(p, word.size(), word) == 0 && (p + word.size() == t.size() || endsName(t[p + word.size()]));
  };
  for (size_t at = t.find("/Length"); at != std::string_view::npos; at = t.find("/Length", at + 1))
    if (nameAt(at, "/Length1") || nameAt(at, "/Length2") || nameAt(at, "/Length3")) return true;
  for (size_t at = t.find("/Subtype"); at != std::string_view::npos; at = t.find("/Subtype", at + 1)) {
    size_t p = at + 8;
    while (p < t.size() && std::string_view(" \t\r\n\f\0", 6).find(t[p]) != std::string_view::npos) ++p;
    if (nameAt(p, "/Type1C") || nameAt(p, "/CIDFontType0C") || nameAt(p, "/OpenType")) return true;
  }
  return false;
}

}  // namespace rawlayout

void PdfRepair::closeTempPagesFile() {
  if (tempPagesFile == nullptr) return;
  std::fclose(tempPagesFile);
  tempPagesFile = nullptr;
}

void PdfRepair::prepareRawScan() {
  found = false;
  encryptNumber = 0;
  g_inputVersionBytes.fill('\0');
  idArrayText = QByteArray(kIdArrayLength + 1, '\0');
  tempPagesNodes.clear();
  g_pagesFromObjectStreams = false;
  g_catalogPagesNumber = 0;

  g_tempPagesPath = workFolderPath() + QStringLiteral("pages");
  closeTempPagesFile();
  // Made anew, never through a link of that name.
  const int fd = platform::createPrivateFile(g_tempPagesPath);
  tempPagesFile = fd >= 0 ? fdopen(fd, "w+") : nullptr;
  if (fd >= 0 && tempPagesFile == nullptr) ::close(fd);
}

PdfRepair::ScanEnd PdfRepair::scanOpenInput() {
  g_inputHandle.readAt(kVersionOffset, g_inputVersionBytes.data(), kVersionLength);
  catalogNumber = 0;
  catalogStart = 0;
  catalogEnd = 0;
  const ScanEnd end = RawScan(*this).run();
  if (end == ScanEnd::Stopped) {
    closeTempPagesFile();
    g_inputHandle.close();
  }
  return end;
}

PdfRepair::ScanEnd PdfRepair::collectRawObjects(const QString& inputPath) {
  prepareRawScan();
  if (!g_inputHandle.open(inputPath)) {
    closeTempPagesFile();
    return ScanEnd::InputUnreadable;
  }
  return scanOpenInput();
}

PdfRepair::ScanEnd PdfRepair::collectRawObjectsFromBytes(QByteArray bytes) {
  prepareRawScan();
  g_inputHandle.setData(std::move(bytes));
  return scanOpenInput();
}

PdfRepair::RawOutcome PdfRepair::scanRawFile(const QString& inputPath) {
  const ScanEnd end = collectRawObjects(inputPath);
  if (end == ScanEnd::Stopped) return RawOutcome::Stopped;

  auto notRepairable = [this] {
    g_fileNotRepairable = true;
    g_pageCounts.append(0);
    pageNumbers.clear();
    return RawOutcome::NotRepairable;
  };
  // An object cut off by the end of the file was kept by the scan when whole, else dropped; what came
  // before it stands.
  RawOutcome outcome;
  if (end == ScanEnd::InputUnreadable) {
    outcome = notRepairable();
  } else if (g_fileEncrypted) {
    outcome = RawOutcome::Encrypted;  // its 0 page count was recorded by the scan
    pageNumbers.clear();              // pages met before the object that encrypts the file
  } else if ((!pageObjects.isEmpty() || !objectStreams.isEmpty()) && !g_fileNotRepairable &&
             encryptNumber == 0) {
    readCatalog();
    if (writeRepairedFile(inputPath))
      outcome = RawOutcome::Written;
    else
      outcome = g_fileNotRepairable ? RawOutcome::NotRepairable : RawOutcome::WriterStopped;
  } else {
    outcome = notRepairable();
  }
  closeTempPagesFile();
  g_inputHandle.close();
  return outcome;
}
