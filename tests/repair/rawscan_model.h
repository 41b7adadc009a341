// A deliberately slow model of the raw object scan: one position at a time through a zeroed window,
// exactly as the rules read. Tests and the fuzz target compare the engine's fast scan with it.
#pragma once

#include <zlib.h>

#include <QByteArray>
#include <QList>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pdfdoc/objectstream.h"
#include "pdfdoc/rawindex.h"
#include "repair/pdfrepair.h"
#include "repair/rawwriter_p.h"

// Lists of plain numbers compared through std::vector: Qt's own comparison hands memcmp a null
// pointer for two empty lists.
template <typename T>
std::vector<T> toVector(const QList<T>& list) {
  return std::vector<T>(list.begin(), list.end());
}

struct ScanModel {
  // Results.
  QList<ObjectRecord> pageObjects, pagesNodes, tempPagesNodes;
  QList<PackedNumber> pageNumbers;
  QList<ObjectSpan> otherObjects, objectStreams;
  QByteArray tempPages;
  PackedNumber catalogNumber = 0, catalogPagesNumber = 0, encryptNumber = 0;
  std::int64_t catalogStart = 0, catalogEnd = 0, cutStreamStart = -1;
  QByteArray idArray = QByteArray(71, '\0');
  bool encrypted = false, notRepairable = false, cutOff = false;
  int pageCountsAppended = 0;

  explicit ScanModel(const QByteArray& file)
      : f(file), size(file.size()), index(std::string_view(file.constData(), size_t(file.size()))) {
    trailerScan();
    objectScan();
    // A security handler's dictionary encrypts a file left without trailers, unless its streams are plain.
    if (securityHandler && !trailerFound && !xrefStream && !notRepairable && !plainStreamData()) encryptedByObject = true;
    if (encryptedByObject && !encrypted) {
      encrypted = true;
      ++pageCountsAppended;
    }
  }

 private:
  const QByteArray& f;
  const std::int64_t size;
  // The file's one reading: where its trailers stand and which objects it holds.
  pdf::TRawIndex index;
  std::int64_t pos = 0;
  // The number whose digits start at p names an object of the file.
  bool held(std::int64_t p) {
    std::int64_t number = 0;
    for (std::int64_t q = p; isDigitAt(q) && q - p < 8; ++q) number = number * 10 + (byte(q) - '0');
    for (const pdf::TRawIndex::Object& o : index.Objects())
      if (o.number == number) return true;
    return false;
  }
  // An object's dictionary encrypts the file: a cross-reference stream's /Encrypt. One with /Filter
  // /Standard and /O and /U strings does when no trailer or cross-reference stream is left.
  bool encryptedByObject = false;
  bool trailerFound = false, xrefStream = false, securityHandler = false;
  // Whether one of the first 8 streams probed among the other objects, then the object streams (neither
  // /Metadata nor /XRef; unfiltered or /FlateDecode) holds plain data: zlib data inflating without error
  // over their first 64 KB, or unfiltered data of 16 bytes or more, all printable text.
  bool plainStreamData() const {
    int probes = 0;
    for (const QList<ObjectSpan>* list : {&otherObjects, &objectStreams}) {
      for (const ObjectSpan& o : *list) {
        if (probes == 8) return false;
        const QByteArray text = bytes(o.start, o.end - o.start + 1);
        const qsizetype keyword = text.indexOf("stream"), close = text.lastIndexOf("endstream");
        if (keyword < 0 || close < keyword + 6) continue;
        qsizetype d = keyword + 6;
        while (d < close && std::memchr(" \t\f", text[d], 4)) ++d;
        if (d < close && text[d] == '\r') ++d;
        if (d < close && text[d] == '\n') ++d;
        const QByteArray dict = text.left(keyword);
        if (dict.contains("/Metadata") || dict.contains("/XRef")) continue;
        const bool flate = dict.contains("/FlateDecode");
        if (dict.contains("/Filter") && !flate) continue;
        ++probes;
        const QByteArray data = text.mid(d, close - d).left(64 * 1024);
        if (flate) {
          z_stream zs{};
          inflateInit(&zs);
          zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
          zs.avail_in = uInt(data.size());
          QByteArray out(data.size() * 4 + 4096, '\0');
          int status = Z_OK;
          while (status == Z_OK) {
            if (zs.total_out == uLong(out.size())) out.resize(out.size() * 2);
            zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
            zs.avail_out = uInt(out.size() - qsizetype(zs.total_out));
            status = inflate(&zs, Z_NO_FLUSH);
          }
          const bool ok = zs.total_out > 0 && (status == Z_STREAM_END || (status == Z_BUF_ERROR && zs.avail_in == 0));
          inflateEnd(&zs);
          if (ok) return true;
        } else {
          bool text = data.size() >= 16;
          for (char c : data) text = text && ((c >= ' ' && c <= '~') || std::memchr("\t\n\r\f", c, 4));
          if (text) return true;
        }
      }
    }
    return false;
  }
  bool nameAt(std::int64_t p, const char* key) const {
    const std::int64_t n = std::int64_t(std::strlen(key));
    return window(p, key) && std::memchr(" \t\r\n\f\0()<>[]{}/%", byte(p + n), 16) != nullptr;
  }
  std::int64_t afterWhite(std::int64_t p) const {
    while (p < size && std::memchr(" \t\r\n\f", byte(p), 5)) ++p;
    return p;
  }
  bool stringAt(std::int64_t p) const { return byte(p) == '(' || (byte(p) == '<' && byte(p + 1) != '<'); }
  bool isDigitAt(std::int64_t p) const { return p >= 0 && byte(p) >= '0' && byte(p) <= '9'; }
  static bool white(char c) { return std::memchr(" \t\r\n\f", c, 6) != nullptr; }  // NUL too
  static bool delimiter(char c) { return c != '\0' && std::strchr("()<>[]{}/%", c) != nullptr; }
  // A keyword at p is the tail of a name ("/endobj"): "/" and regular bytes only, at most 127, before it.
  bool inName(std::int64_t p) const {
    for (std::int64_t q = p - 1; q >= 0 && q >= p - 127; --q) {
      if (byte(q) == '/') return true;
      if (white(byte(q)) || delimiter(byte(q))) return false;
    }
    return false;
  }
  bool endobAt(std::int64_t p) const { return window(p, "endob") && !inName(p); }
  // "number white generation white obj" with its number at p, all within 50 bytes ending with "obj", white
  // space in front of the number, and after "obj" white space, a delimiter or the end of the file.
  bool headerStartsAt(std::int64_t p) const {
    if (p < 1 || !white(byte(p - 1)) || p >= size) return false;
    std::int64_t q = p;
    for (int run = 0; run < 2; ++run) {
      const std::int64_t digits = q;
      while (q < size && isDigitAt(q)) ++q;
      if (q == digits || q >= size || !white(byte(q))) return false;
      while (q < size && white(byte(q))) ++q;
    }
    if (!window(q, "obj") || q + 3 > size || q + 3 - (p - 1) > 50) return false;
    return q + 3 == size || white(byte(q + 3)) || delimiter(byte(q + 3));
  }
  // Strings: where the parentheses from `open` balance, -1 never.
  std::int64_t balance(std::int64_t open) const {
    int depth = 0;
    for (std::int64_t q = open; q < size; ++q) {
      const char c = byte(q);
      if (c == '\\')
        ++q;
      else if (c == '(')
        ++depth;
      else if (c == ')' && --depth == 0)
        return q;
    }
    return -1;
  }
  // An "endobj" inside (open, close), followed by white space and, within 50 bytes, a header.
  bool spansObjectEnd(std::int64_t open, std::int64_t close) const {
    for (std::int64_t q = open + 1; q + 6 <= close; ++q) {
      if (!window(q, "endobj") || !white(byte(q + 6))) continue;
      std::int64_t h = q + 6;
      while (h < size && h < q + 56 && white(byte(h))) ++h;
      if (h < q + 56 && headerStartsAt(h)) return true;
    }
    return false;
  }
  bool streamKeywordAt(std::int64_t p) const {
    if (p < 1 || !window(p, "stream") || p + 6 > size || !(white(byte(p - 1)) || byte(p - 1) == '>')) return false;
    std::int64_t q = p + 6;
    while (q < size && (byte(q) == ' ' || byte(q) == '\t' || byte(q) == '\f' || byte(q) == '\0')) ++q;
    return q < size && (byte(q) == '\r' || byte(q) == '\n');
  }
  // Read from `from`: the "endobj" or "stream" keyword ending the object, -1 when "endstream", a header or
  // the end of the file comes first.
  std::int64_t objectEndAfter(std::int64_t from) const {
    bool strings = true;
    for (std::int64_t p = from; p < size;) {
      const char c = byte(p);
      if (c == '(') {
        const std::int64_t close = strings ? balance(p) : -1;
        strings = close >= 0;
        p = close >= 0 ? close + 1 : p + 1;
      } else if (c == '%') {
        while (p < size && byte(p) != '\r' && byte(p) != '\n') ++p;
      } else if (window(p, "endobj") && p + 6 <= size && !inName(p)) {
        return p;
      } else if (window(p, "endstream") && p + 9 <= size && !inName(p)) {
        return -1;
      } else if (streamKeywordAt(p)) {
        return p;
      } else if (window(p, "obj") && p + 3 <= size && headerEndsAt(p)) {
        return -1;
      } else {
        ++p;
      }
    }
    return -1;
  }
  // Some header ends with the "obj" at p.
  bool headerEndsAt(std::int64_t p) const {
    for (std::int64_t q = std::max<std::int64_t>(1, p - 47); q < p; ++q)
      if (headerStartsAt(q) && afterHeader(q) == p) return true;
    return false;
  }
  std::int64_t afterHeader(std::int64_t q) const {
    for (int run = 0; run < 2; ++run) {
      while (isDigitAt(q)) ++q;
      while (q < size && white(byte(q))) ++q;
    }
    return q;
  }
  // The header after an "endobj" at q (white space, then a header within 50 bytes); -1 when none.
  std::int64_t headerAfterEnd(std::int64_t q) const {
    if (!window(q, "endobj") || !white(byte(q + 6))) return -1;
    std::int64_t h = q + 6;
    while (h < size && h < q + 56 && white(byte(h))) ++h;
    return h < q + 56 && headerStartsAt(h) ? h : -1;
  }
  std::int64_t numberAt(std::int64_t p) const {
    std::int64_t n = 0;
    for (; isDigitAt(p) && n <= INT32_MAX; ++p) n = n * 10 + (byte(p) - '0');
    return n > INT32_MAX ? -1 : n;
  }
  // A reference "number generation R" names `number` with its "R" at r.
  bool referenceAt(std::int64_t r, std::int64_t number) const {
    if (byte(r) != 'R' || (r + 1 < size && !white(byte(r + 1)) && !delimiter(byte(r + 1)))) return false;
    std::int64_t q = r;
    for (int run = 0; run < 2; ++run) {
      if (q == 0 || !white(byte(q - 1))) return false;
      while (q > 0 && white(byte(q - 1))) --q;
      const std::int64_t end = q;
      while (q > 0 && isDigitAt(q - 1) && end - q < 10) --q;
      if (q == end) return false;
    }
    return (q == 0 || white(byte(q - 1)) || delimiter(byte(q - 1))) && numberAt(q) == number;
  }
  // Some object end inside (open, close) is followed by the only header of a number that a reference
  // outside that object (from its header to the next object end, or the end of the file) names.
  bool swallowsOnlyCopy(std::int64_t open, std::int64_t close) const {
    for (std::int64_t q = open + 1; q < close; ++q) {
      const std::int64_t h = headerAfterEnd(q);
      if (h < 0) continue;
      const std::int64_t number = numberAt(h);
      int copies = 0;
      for (std::int64_t x = 1; x < size; ++x)
        if (headerStartsAt(x) && numberAt(x) == number) ++copies;
      std::int64_t ownEnd = size;
      for (std::int64_t e = q + 1; e < size; ++e) {
        if (headerAfterEnd(e) >= 0) {
          ownEnd = e;
          break;
        }
      }
      bool named = false;
      for (std::int64_t r = 0; r < size && !named; ++r) named = (r < h || r >= ownEnd) && referenceAt(r, number);
      if (number >= 0 && copies == 1 && named && ownEnd < close) return true;
    }
    return false;
  }
  std::int64_t stringClose(std::int64_t open, std::int64_t& objectEnd) const {
    const std::int64_t close = balance(open);
    if (close < 0 || (objectEnd >= 0 && close < objectEnd) || !spansObjectEnd(open, close)) return close;
    if (swallowsOnlyCopy(open, close)) return -1;
    objectEnd = objectEndAfter(close + 1);
    return objectEnd < 0 ? -1 : close;
  }

  void read(std::int64_t p, std::int64_t n, char* w) const {
    std::memset(w, 0, size_t(n));
    for (std::int64_t i = 0; i < n; ++i)
      if (p + i >= 0 && p + i < size) w[i] = f.at(p + i);
  }
  char byte(std::int64_t p) const {
    char c;
    read(p, 1, &c);
    return c;
  }
  bool window(std::int64_t p, const char* key) const {
    char w[16];
    const size_t n = std::strlen(key);
    read(p, std::int64_t(n), w);
    return std::memcmp(w, key, n) == 0;
  }
  QByteArray bytes(std::int64_t p, std::int64_t n) const {
    QByteArray b(n, '\0');
    read(p, n, b.data());
    return b;
  }
  static PackedNumber pack(const QByteArray& b) {
    PackedNumber v = 0;
    for (char c : b) v = v << 8 | static_cast<unsigned char>(c);
    return v;
  }
  static std::int64_t find(const QByteArray& b, const char* s) {
    const std::int64_t n = std::int64_t(std::strlen(s)), len = b.size();
    for (std::int64_t p = 0; p == 0 || p + n < len; ++p) {
      bool match = true;
      for (std::int64_t i = 0; i < n && match; ++i) match = (p + i < len ? b.at(p + i) : '\0') == s[i];
      if (match) return p;
    }
    return -1;
  }
  std::int64_t runToBlank(std::int64_t from) const {
    std::int64_t n = 0;
    while (from + n < size && byte(from + n) != ' ') ++n;
    return n;
  }

  void trailerScan() {
    const std::string_view file(f.constData(), size_t(size));
    for (const std::int64_t keyword : index.Keywords(pdf::TRawIndex::kTrailer)) {
      if (keyword < 10) continue;
      trailerFound = true;
      const std::int64_t length = std::int64_t(pdf::TrailerTextAt(file, size_t(keyword)).size());
      if (length == 0) continue;
      const std::int64_t open = f.indexOf("<<", keyword);
      for (pos = open; pos < open + length;) {
        if (window(pos, "/ID")) {
          idKey();
        } else if (nameAt(pos, "/Encrypt")) {
          const std::int64_t at = encryptKey();
          if (at >= 0 && encryptNumber == 0 && held(at)) {
            encryptNumber = pack(bytes(at, runToBlank(at)));
            if (!encrypted) {
              ++pageCountsAppended;
              encrypted = true;
            }
          }
        } else {
          ++pos;
        }
      }
    }
  }
  void idKey() {
    pos += 3;
    if (byte(pos) == ' ') ++pos;
    if (idArray.at(0) != '\0') return;
    read(pos, 70, idArray.data());
    const std::string text(idArray.constData());
    if (text.size() >= 2 && text.compare(0, 2, "[<") == 0 && text.compare(text.size() - 2, 2, ">]") == 0) {
      pos += 70;
    } else {
      idArray.fill('\0');
      pos += 1;
    }
  }
  // Where the number after "/Encrypt" starts; -1 when its run is too long for one.
  std::int64_t encryptKey() {
    pos += 9;
    const char c = byte(pos);
    if (c == ' ' || c == '\r' || c == '\n') ++pos;
    const std::int64_t n = runToBlank(pos), k = n + 1;
    if (k >= 9) {
      pos += 1;
      return -1;
    }
    const std::int64_t at = pos;
    pos += k;
    return at;
  }

  void objectScan() {
    pos = 10;
    while (pos + 4 < size) {
      if (encrypted) return;
      pdf::TRawHeader other;
      if ((window(pos, " obj") || otherFormAt(pos, other)) && !readObject()) return;
      ++pos;
      if (pos == size - 8) return;
    }
  }
  // A header whose "obj" follows the white byte at p and that is not "digits blank obj": a comment or more
  // white space before "obj", as the shared header reading reads it.
  bool otherFormAt(std::int64_t p, pdf::TRawHeader& header) const {
    const std::string_view file(f.constData(), size_t(size));
    if (!white(byte(p)) || !window(p + 1, "obj") || !pdf::RawHeaderAt(file, p + 1, header)) return false;
    const auto tokens = pdf::detail::HeaderTokensAt(file, size_t(header.offset));
    return tokens && std::int64_t(tokens->generationEnd) != p;
  }
  // False when the object scan ends.
  bool readObject() {
    pdf::TRawHeader other;
    std::int64_t start = 0, length = 0;
    if (otherFormAt(pos, other)) {
      for (std::int64_t q = other.offset - 1; q >= 0 && q >= other.offset - 256; --q) {
        const char c = byte(q);
        if (c == '\r' || c == '\n' || (c == 'F' && window(q - 4, "%%EOF"))) break;
        if (c == '%') return true;
      }
      start = other.offset + (byte(other.offset) == '+');
      while (isDigitAt(start + length)) ++length;
      if (other.number < 0 || other.number > 8388607) return true;
      pos += 4;
    } else if (const int read = readPlainHeader(start, length); read <= 0) {
      return read == 0;
    }
    return readBody(pack(bytes(start, length)), start);
  }
  // The header of " obj" at pos: 1 read, 0 passed over, -1 the scan ends.
  int readPlainHeader(std::int64_t& start, std::int64_t& length) {
    // A "%" before the header on its line (within 256 bytes): the header is part of a comment.
    for (std::int64_t q = pos - 1; q >= 0 && q >= pos - 256; --q) {
      const char c = byte(q);
      if (c == '\r' || c == '\n' || (c == 'F' && window(q - 4, "%%EOF"))) break;
      if (c == '%') return 0;
    }
    std::int64_t r = pos - 3, k = 0;
    // Digits with a blank, tab or form feed in front: a header after other tokens on its line.
    std::int64_t d = 0;
    while (d <= 8 && isDigitAt(pos - 3 - d)) ++d;
    const char before = byte(pos - 3 - d);
    if (d > 0 && d <= 8 && pos - 3 - d >= 0 && (before == ' ' || before == '\t' || before == '\f')) {
      r = pos - 3 - d;
      k = d + 1;
    } else {
      for (;;) {
        const char c = byte(r);
        ++k;
        if (c == '\r' || c == '\n' || c == '\0' || c == 'F') break;
        --r;
      }
    }
    auto digits = [this](std::int64_t from, std::int64_t n) {
      for (std::int64_t i = 0; i < n; ++i)
        if (byte(from + i) < '0' || byte(from + i) > '9') return false;
      return true;
    };
    // Nine digits or more, or a value above 8388607: the header is passed over.
    if (k - 1 > 8) return digits(pos - 3 - 8, 9) ? 0 : -1;
    start = r + 1;
    length = k - 1;
    if (k - 1 > 0 && digits(start, k - 1) && bytes(start, k - 1).toULongLong() > 8388607) return 0;
    pos = start + (k - 1) + 6;
    return 1;
  }
  bool readBody(PackedNumber objnum, std::int64_t start) {
    PackedNumber type = 0, parent = 0;
    std::int64_t end = 0;
    bool inData = false, pastKeyword = false, strings = true;
    std::int64_t objectEnd = -1;
    bool lengthInFile = false;  // data of unknown end that hold their Length's bytes before the file ends
    std::int64_t dataStart = 0;  // where those data begin
    bool namesEncrypt = false, standard = false, owner = false, user = false;
    std::int64_t encryptAt = -1;
    auto noteEncrypt = [&] {
      if (encryptNumber == 0) encryptNumber = pack(bytes(encryptAt, runToBlank(encryptAt)));
    };
    auto encrypts = [&] { return namesEncrypt && type == kTypeXRef; };
    auto noteEnd = [&] {
      xrefStream = xrefStream || type == kTypeXRef;
      securityHandler = securityHandler || (standard && owner && user);
    };
    auto blankOrLineEnd = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
    auto padding = [](char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\0'; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto findFrom = [this](std::int64_t from, const char* key) {
      for (std::int64_t p = from; p < size; ++p)
        if (window(p, key) && p + std::int64_t(std::strlen(key)) <= size && (std::strcmp(key, "endob") != 0 || !inName(p)))
          return p;
      return std::int64_t(-1);
    };
    // The end of the file cuts the object: kept when its value is whole (a stream's when its Length's bytes
    // are there), else dropped but for an object stream whose data began; one that encrypts the file still does.
    auto cut = [&] {
      cutOff = true;
      if (encrypts()) {
        noteEncrypt();
        encryptedByObject = true;
        return false;
      }
      noteEnd();
      const std::int64_t keyword = findFrom(start, "obj");
      if ((!inData || lengthInFile) && keyword >= 0) {
        const QByteArray value = bytes(keyword + 3, size - keyword - 3);
        if (pdf::ObjectValueEnd(std::string_view(value.constData(), size_t(value.size())), 0) >= 0) {
          classify(objnum, type, parent, start, size - 1);
          return false;
        }
      }
      // Cut stream data keep what survived, unless a whole copy of the object came first.
      const bool other = type != kTypePage && type != kTypePages && type != kTypeCatalog &&
                         type != kTypeObjStm && type != kTypeXRef;
      bool copied = false;
      for (const ObjectSpan& o : otherObjects) copied = copied || o.objnum == objnum;
      if (inData && other && objnum != 0 && !copied &&
          !rawlayout::namesFontProgram(bytes(start, dataStart - start))) {
        cutStreamStart = start;
        classify(objnum, type, parent, start, size - 1);
        return false;
      }
      if (pastKeyword && type == kTypeObjStm) objectStreams.append({objnum, start, size - 1});
      return false;
    };
    for (;;) {
      if (inData && !endobAt(pos)) {
        if (++pos >= size) return cut();
        continue;
      }
      if (!inData && byte(pos) == '%' && pos < size) {
        while (pos < size && byte(pos) != '\r' && byte(pos) != '\n') ++pos;
        continue;
      }
      if (!inData && strings && byte(pos) == '(' && pos < size) {
        // A string that lost its ")" leaves the object's other parentheses passed over from here on.
        const std::int64_t close = stringClose(pos, objectEnd);
        if (close < 0) {
          strings = false;
        } else {
          pos = close + 1;
        }
        continue;
      }
      if (window(pos, "stream") && pos + 6 <= size && pos - 1 >= start &&
          (blankOrLineEnd(byte(pos - 1)) || padding(byte(pos - 1)) || byte(pos - 1) == '>')) {
        std::int64_t d = pos + 6;
        while (d < size && padding(byte(d))) ++d;
        bool keyword = true;
        if (byte(d) == '\r')
          d += byte(d + 1) == '\n' ? 2 : 1;
        else if (byte(d) == '\n')
          d += 1;
        else
          keyword = false;
        if (keyword) {
          pastKeyword = true;
          std::int64_t close = -1, length = -1;
          for (std::int64_t q = start; q + 7 < pos; ++q) {
            if (!window(q, "/Length") || !blankOrLineEnd(byte(q + 7))) continue;
            std::int64_t p = q + 7, value = 0, n = 0;
            while (blankOrLineEnd(byte(p))) ++p;
            for (; isDigit(byte(p)) && n < 18; ++p, ++n) value = value * 10 + (byte(p) - '0');
            if (n > 0 && !isDigit(byte(p))) {
              while (blankOrLineEnd(byte(p))) ++p;
              if (!isDigit(byte(p))) length = value;
            }
            break;
          }
          // The index's reading of the objects ends the data it met.
          const std::optional<std::int64_t> known = index.StreamDataEnd(pos);
          if (known) close = *known;
          if (known && close < 0) {
            inData = true;
            dataStart = d;
            lengthInFile = length >= 0 && length <= size - d;
            pos = d;
            continue;
          }
          if (!known && length >= 0 && length <= size - d) {
            std::int64_t e = d + length;
            const std::int64_t limit = e + 50;
            while (e < limit && e < size && (byte(e) == '\r' || byte(e) == '\n' || padding(byte(e)))) ++e;
            if (window(e, "endstream") && e + 9 <= size) close = e;
          }
          // Data holding a whole PDF end at the first "endstream" its own stream keywords leave unpaired.
          if (close < 0 && window(d, "%PDF-") && d + 5 <= size) {
            int open = 0;
            for (std::int64_t q = d; q + 6 <= size && close < 0; ++q) {
              if (!window(q, "stream")) continue;
              if (q - 3 >= d && window(q - 3, "endstream")) {
                if (open == 0) close = q - 3;
                --open;
                continue;
              }
              const char b = byte(q - 1);
              if (!(blankOrLineEnd(b) || padding(b) || b == '>')) continue;
              std::int64_t p = q + 6;
              while (p < size && padding(byte(p))) ++p;
              if (p < size && (byte(p) == '\r' || byte(p) == '\n')) ++open;
            }
          }
          if (close < 0) {
            close = findFrom(d, "endstream");
            const std::int64_t nextEnd = findFrom(pos, "endob");
            if (close >= 0 && nextEnd >= 0 && close > nextEnd) close = -1;
          }
          if (close >= 0) {
            pos = close + 9;
            continue;
          }
          inData = true;
          dataStart = d;
          lengthInFile = length >= 0 && length <= size - d;
          pos = d;
          continue;
        }
      }
      if (endobAt(pos)) {
        const std::int64_t j = pos + 5;
        std::int64_t m = 0;
        while (j + 1 + m < size && byte(j + 1 + m) != '\r' && byte(j + 1 + m) != '\n') ++m;
        end = j + m;
        // A header on the same line after blanks starts the next object.
        std::int64_t next = j + 1;
        while (next < j + 1 + m && (byte(next) == ' ' || byte(next) == '\t' || byte(next) == '\f')) ++next;
        if (next > j + 1 && next < j + 1 + m && headerStartsAt(next)) end = next - 2;
        pos = end;
        break;
      }
      if (window(pos, "/Type")) {
        pos += 5;
        while (pos < size && byte(pos) != '/' && byte(pos) != '>') ++pos;
        if (pos < size && byte(pos) == '>') {
          pos += 2;
          continue;
        }
        if (pos < size) {
          const std::int64_t name = pos + 1;
          std::int64_t e = name;
          while (e < size && !std::memchr("/ \r\n>", byte(e), 5)) ++e;
          if (e - name > 8)
            pos = e;
          else if (type == kTypePage)
            pos = name;
          else {
            type = pack(bytes(name, e - name));
            pos = e - 1;
          }
        }
      } else if (window(pos, "/Pare")) {
        pos += 7;
        if (byte(pos) == ' ') {
          ++pos;
          const std::int64_t n = runToBlank(pos);
          if (n + 1 < 9) {
            parent = pack(bytes(pos, n));
            pos += n + 1;
          }
        }
      } else if (nameAt(pos, "/Encrypt")) {
        const std::int64_t at = encryptKey();
        if (!namesEncrypt && at >= 0 && held(at)) {
          namesEncrypt = true;
          encryptAt = at;
        }
      } else if (window(pos, "/ID")) {
        idKey();
      } else if (nameAt(pos, "/Filter")) {
        standard = standard || nameAt(afterWhite(pos + 7), "/Standard");
      } else if (nameAt(pos, "/O")) {
        owner = owner || stringAt(afterWhite(pos + 2));
      } else if (nameAt(pos, "/U")) {
        user = user || stringAt(afterWhite(pos + 2));
      }
      if (pos >= size) return cut();
      ++pos;
    }
    if (encrypts()) {
      noteEncrypt();
      encryptedByObject = true;
      return false;
    }
    noteEnd();
    return classify(objnum, type, parent, start, end);
  }
  static std::int64_t indexOf(const QList<ObjectRecord>& list, PackedNumber n) {
    for (std::int64_t i = 0; i < list.size(); ++i)
      if (list[i].objnum == n) return i;
    return -1;
  }
  bool classify(PackedNumber objnum, PackedNumber type, PackedNumber parent, std::int64_t start,
                std::int64_t end) {
    const QByteArray b = bytes(start, end - start + 2);
    if (type == kTypePage) {
      if (objnum == catalogNumber) return true;
      if (find(b, "/MediaBox") <= 0 && find(b, "/Contents") <= 0) return true;
      const std::int64_t i = indexOf(pageObjects, objnum);
      if (i >= 0) {
        pageObjects[i].start = start;
        pageObjects[i].end = end;
      } else {
        pageObjects.append({objnum, start, parent, end});
        pageNumbers.append(objnum);
      }
    } else if (type == kTypePages) {
      const std::int64_t i = indexOf(pagesNodes, objnum);
      if (i >= 0) {
        pagesNodes[i].start = start;
        pagesNodes[i].end = end;
      } else {
        pagesNodes.append({objnum, start, parent, end});
      }
      tempPagesNodes.append({objnum, tempPages.size(), 0, tempPages.size() + b.size() - 1});
      tempPages += b;
    } else if (type == kTypeCatalog) {
      catalogNumber = objnum;
      catalogStart = start;
      catalogEnd = end;
      if (find(b, "/Collection") > 0) {
        notRepairable = true;
        return false;
      }
      const std::int64_t q = find(b, "/Pages");
      if (q >= 0) {
        for (std::int64_t i = q + 7; i < b.size(); ++i) {
          if (b.at(i) == '/' || b.at(i) == '>') break;
          if (b.at(i) == ' ') {
            if (i - (q + 7) <= 8) catalogPagesNumber = pack(b.mid(q + 7, i - (q + 7)));
            break;
          }
        }
      }
    } else if (type == kTypeObjStm) {
      objectStreams.append({objnum, start, end});
    } else if (type != kTypeXRef && objnum != 0 && start != 0 && end != 0) {
      otherObjects.append({objnum, start, end});
    }
    return true;
  }
};
