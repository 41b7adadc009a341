#include "pdfdoc/objectstream.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/indobj_p.h"
#include "pdfdoc/object.h"
#include "pdfdoc/referencekeyword.h"
#include "pdfdoc/structure.h"

namespace pdf {

namespace {

// Offsets in an object stream's header beyond this are nonsense; bounding them keeps the arithmetic exact.
constexpr int64_t kMaxHeaderOffset = int64_t{1} << 40;

// A stated First is searched around by at most this many bytes: a header miscounted by a writer is off
// by a few; farther, the stream is not the one its offsets describe.
constexpr int64_t kMaxFirstShift = 32;
// Header numbers of more digits than this are no offsets or object numbers.
constexpr size_t kMaxHeaderDigits = 18;
// Every this many entries one is read whole when a First is checked; the others only start on a token.
constexpr size_t kFirstCheckStride = 8;
// Values nested deeper than this are not followed: no object of a stream needs them.
constexpr int kMaxNesting = 256;

// Byte classes, looked up: every byte of a stream's values is classed while its First is checked.
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> table{};
  for (const unsigned char c : std::string_view(" \t\n\r\f\0", 6)) table[c] = 3;  // white space, a delimiter too
  for (const unsigned char c : std::string_view("()<>[]{}/%")) table[c] = 2;
  return table;
}();
bool IsWhite(char c) { return kByteClass[static_cast<unsigned char>(c)] == 3; }
bool IsDelimiter(char c) { return kByteClass[static_cast<unsigned char>(c)] != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int64_t SkipWhite(std::string_view d, int64_t p, int64_t end) {
  while (p < end) {
    if (IsWhite(d[p])) {
      ++p;
    } else if (d[p] == '%') {
      while (p < end && d[p] != '\r' && d[p] != '\n') ++p;
    } else {
      break;
    }
  }
  return p;
}

int64_t SkipRegular(std::string_view d, int64_t p, int64_t end) {
  while (p < end && !IsDelimiter(d[p])) ++p;
  return p;
}

// The end of the one value that starts at p (white space skipped first), or -1 when none is complete
// before `end`. "N G R" is one value.
int64_t SkipValue(std::string_view d, int64_t p, int64_t end) {
  p = SkipWhite(d, p, end);
  if (p >= end) return -1;
  const int64_t start = p;
  int depth = 0;
  do {
    p = SkipWhite(d, p, end);
    if (p >= end) return -1;
    const char c = d[p];
    if (c == '(') {
      int nest = 0;
      for (; p < end; ++p) {
        if (d[p] == '\\') {
          ++p;
        } else if (d[p] == '(') {
          ++nest;
        } else if (d[p] == ')' && --nest == 0) {
          break;
        }
      }
      if (p >= end) return -1;
      ++p;
    } else if (c == '<' && p + 1 < end && d[p + 1] == '<') {
      if (++depth > kMaxNesting) return -1;
      p += 2;
    } else if (c == '>' && p + 1 < end && d[p + 1] == '>') {
      if (--depth < 0) return -1;
      p += 2;
    } else if (c == '<') {
      while (p < end && d[p] != '>') ++p;
      if (p >= end) return -1;
      ++p;
    } else if (c == '[') {
      if (++depth > kMaxNesting) return -1;
      ++p;
    } else if (c == ']') {
      if (--depth < 0) return -1;
      ++p;
    } else if (c == '/') {
      p = SkipRegular(d, p + 1, end);
    } else if (c == ')' || c == '>' || c == '{' || c == '}') {
      return -1;
    } else {
      p = SkipRegular(d, p, end);
    }
  } while (depth > 0);
  // A bare word is a value only as a number, true, false or null.
  if (const std::string_view word = d.substr(static_cast<size_t>(start), static_cast<size_t>(p - start));
      !IsDelimiter(d[start]) && word != "true" && word != "false" && word != "null" &&
      word.find_first_not_of("0123456789+-.") != std::string_view::npos) {
    return -1;
  }
  // A reference: the number just read, a generation and "R"; either may carry a "+".
  auto integerAt = [&](int64_t from, int64_t to) {
    if (from < to && d[from] == '+') ++from;
    if (from >= to) return false;
    for (int64_t i = from; i < to; ++i)
      if (!IsDigit(d[i])) return false;
    return true;
  };
  if (integerAt(start, p)) {
    const int64_t g = SkipWhite(d, p, end);
    const int64_t gEnd = SkipRegular(d, g, end);
    if (g > p && integerAt(g, gEnd)) {
      const int64_t r = SkipWhite(d, gEnd, end);
      if (r > gEnd && r < end) {
        if (const size_t keywordEnd = ReferenceKeywordEnd(d.substr(0, static_cast<size_t>(end)), static_cast<size_t>(r)))
          return static_cast<int64_t>(keywordEnd);
      }
    }
  }
  return p;
}

// Whether the entries' objects start at first + offset each: every entry's text the data reach is one
// value and nothing more, except that the data may cut the last of them inside its value.
bool ObjectsStartAt(std::string_view d, int64_t first, int64_t headerEnd, const std::vector<int64_t>& offsets) {
  const auto size = static_cast<int64_t>(d.size());
  if (first < headerEnd) return false;
  for (size_t j = 0; j < offsets.size(); ++j) {
    const int64_t p = first + offsets[j];
    if (p >= size) return true;  // the data end before this entry
    if (p > headerEnd && !IsDelimiter(d[p - 1])) return false;
    const bool last = j + 1 == offsets.size() || first + offsets[j + 1] > size;
    const int64_t next = last ? size : first + offsets[j + 1];
    if (next <= p) continue;  // offsets out of order say nothing about First
    // A wrong First moves every entry alike: values read whole at a stride of entries (the first and
    // the last always) tell it as surely as all of them, at a fraction of the cost on large streams.
    if (!last && j % kFirstCheckStride != 0) continue;
    const int64_t value = SkipValue(d, p, next);
    if (value < 0 && last) {
      // A cut stream leaves its last object open: it must at least open like one.
      const int64_t q = SkipWhite(d, p, size);
      return q < size && (d[q] == '<' || d[q] == '[' || d[q] == '(');
    }
    if (value < 0 || SkipWhite(d, value, next) != next) return false;
  }
  return true;
}

int64_t BoundedOffset(int64_t offset) { return std::clamp(offset, -kMaxHeaderOffset, kMaxHeaderOffset); }

// "N G obj", CR, then `body`: the text of an object inside an object stream.
std::string CompressedText(const TPDFIndObj* object, std::string_view body) {
  std::array<char, 32> head{};
  char* at = std::to_chars(head.data(), head.data() + 12, object->Number).ptr;
  *at++ = ' ';
  at = std::to_chars(at, at + 12, object->Generation).ptr;
  const std::string_view tail = " obj\r";
  const auto headSize = static_cast<size_t>(at - head.data());
  std::string text;
  text.reserve(headSize + tail.size() + body.size());
  text.append(head.data(), headSize).append(tail).append(body);
  return text;
}

std::string Cut(std::string_view data, int64_t start, int64_t count) {
  return std::string(detail::Slice(data, start, count));
}

// A header pair from the items the parser made of it.
TObjectStreamPair PairOf(const TPDFObject* number, const TPDFObject* offset) {
  TObjectStreamPair pair;
  if (const auto* n = As<TPDFNumeric>(number)) {
    const int64_t value = n->AsInteger();
    const bool narrow = value >= INT32_MIN && value <= INT32_MAX;
    pair.Number = narrow ? static_cast<int32_t>(value) : 0;
    pair.NumberKind = narrow ? TObjectStreamPair::kInteger : TObjectStreamPair::kWideInteger;
  }
  if (const auto* o = As<TPDFNumeric>(offset)) {
    pair.Offset = BoundedOffset(o->AsInteger());
    pair.OffsetNumeric = true;
  }
  return pair;
}

// Integer tokens of at most this many digits read as the parser reads them, exactly.
constexpr size_t kPlainHeaderDigits = 8;

// A header of nothing but white space and short digit tokens, read without the parser; false for
// any other text.
bool ReadPlainHeader(std::string_view text, int64_t maxPairs, TObjectStreamHeader& header) {
  int32_t number = 0;
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    if (IsWhite(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    int32_t value = 0;
    while (j < size && IsDigit(text[j]) && j - i < kPlainHeaderDigits) value = value * 10 + (text[j++] - '0');
    if (j == i || (j < size && !IsWhite(text[j]))) return false;
    if (header.ItemCount++ % 2 == 0) {
      number = value;
    } else if (static_cast<int64_t>(header.Pairs.size()) < maxPairs) {
      header.Pairs.push_back({BoundedOffset(value), number, TObjectStreamPair::kInteger, true});
    }
    i = j;
  }
  return true;
}

// The decoded object stream held by `stream`, decoding it on first use.
TPDFObjectStream& DecodedObjectStream(TPDFDocument& document, TPDFIndObj& holder, TPDFStream& stream) {
  if (stream.ObjectStreamCache) return *stream.ObjectStreamCache;
  if (document.EncryptionState() == 1) holder.Decrypt();
  auto decoded = std::make_shared<TPDFObjectStream>();
  TPDFDictionary* dict = stream.Dictionary();
  decoded->First = static_cast<int32_t>(std::clamp<int64_t>(dict->GetInteger("First", 0), INT32_MIN, INT32_MAX));
  decoded->EntryCount = static_cast<int32_t>(std::clamp<int64_t>(dict->GetInteger("N", 0), INT32_MIN, INT32_MAX));
  decoded->Data = stream.DecodedData();
  // Inflating grows its buffer in steps; the data are kept for the rest of the run.
  decoded->Data.shrink_to_fit();
  // A First that does not lead to the objects is corrected from the pairs and the data.
  const TObjectStreamStart start = LocateObjectStreamFirst(decoded->Data, decoded->First, decoded->EntryCount);
  decoded->First = static_cast<int32_t>(std::clamp<int64_t>(start.First, INT32_MIN, INT32_MAX));
  if (decoded->EntryCount > 0) {
    TObjectStreamHeader header = ReadObjectStreamHeader(
        *document.Structure, detail::Slice(decoded->Data, 0, start.HeaderEnd), decoded->EntryCount);
    if (static_cast<int64_t>(header.Pairs.size()) == decoded->EntryCount) {
      decoded->NumberPairs = true;
      for (const TObjectStreamPair& pair : header.Pairs) {
        decoded->NumberPairs = decoded->NumberPairs && pair.NumberKind != TObjectStreamPair::kOther && pair.OffsetNumeric;
        if (pair.OffsetNumeric) decoded->Offsets.push_back(pair.Offset);
      }
      std::sort(decoded->Offsets.begin(), decoded->Offsets.end());
      decoded->Pairs = std::move(header.Pairs);
    }
  }
  stream.ObjectStreamCache = decoded;
  document.DecodedObjectStreams.push_back(decoded);
  return *decoded;
}

}  // namespace

TObjectStreamHeader ReadObjectStreamHeader(TPDFStructure& structure, std::string_view text, int64_t maxPairs) {
  TObjectStreamHeader header;
  // Every pair takes at least four bytes but the last.
  header.Pairs.reserve(static_cast<size_t>(std::clamp<int64_t>(maxPairs, 0, static_cast<int64_t>(text.size() / 4 + 1))));
  if (ReadPlainHeader(text, maxPairs, header)) return header;
  header.ItemCount = 0;
  header.Pairs.clear();
  TPDFObject* parsed = structure.ParseText("[ " + std::string(text) + " ]");
  if (const auto* items = As<TPDFArray>(parsed)) {
    header.ItemCount = items->Count();
    for (int64_t k = 0; k < maxPairs && 2 * k + 1 < header.ItemCount; ++k) {
      header.Pairs.push_back(PairOf(items->Items(static_cast<int32_t>(2 * k)), items->Items(static_cast<int32_t>(2 * k + 1))));
    }
  }
  structure.ReleaseTree(parsed);
  return header;
}

int64_t ObjectValueEnd(std::string_view text, int64_t from) {
  return SkipValue(text, from, static_cast<int64_t>(text.size()));
}

TObjectStreamStart LocateObjectStreamFirst(std::string_view data, int64_t first, int64_t count) {
  const TObjectStreamStart kept{first, first};
  const auto size = static_cast<int64_t>(data.size());
  std::vector<int64_t> values;
  // Every number takes at least two bytes but the last.
  if (count > 0) values.reserve(static_cast<size_t>(std::min(2 * std::min(count, size), size / 2 + 1)));
  int64_t headerEnd = 0;
  for (int64_t i = 0;;) {
    if (count > 0 && static_cast<int64_t>(values.size()) >= 2 * count) break;
    i = SkipWhite(data, i, size);
    if (count <= 0 && i >= first) break;
    int64_t j = i;
    int64_t value = 0;
    // Read as scanned; a token of more digits than a header number has is rejected below anyway.
    for (; j < size && IsDigit(data[j]); ++j) {
      if (static_cast<size_t>(j - i) < kMaxHeaderDigits) value = value * 10 + (data[j] - '0');
    }
    if (j == i || static_cast<size_t>(j - i) > kMaxHeaderDigits || (j < size && !IsDelimiter(data[j]))) break;
    values.push_back(value);
    if (values.size() % 2 == 0) headerEnd = j;
    i = j;
  }
  // Members are checked in the order of their data, which the pairs need not follow (they mostly do).
  std::vector<int64_t> offsets;
  offsets.reserve(values.size() / 2);
  for (size_t k = 1; k < values.size(); k += 2) offsets.push_back(values[k]);
  if (!std::is_sorted(offsets.begin(), offsets.end())) std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  if (offsets.empty() || ObjectsStartAt(data, first, headerEnd, offsets)) return kept;
  // Most likely the objects start right after the header; then the nearest shifts either way.
  const int64_t afterHeader = SkipWhite(data, headerEnd, size) - offsets.front();
  if (afterHeader != first && std::abs(afterHeader - first) <= kMaxFirstShift &&
      ObjectsStartAt(data, afterHeader, headerEnd, offsets)) {
    return {afterHeader, headerEnd};
  }
  for (int64_t shift = 1; shift <= kMaxFirstShift; ++shift) {
    for (const int64_t candidate : {first - shift, first + shift}) {
      if (ObjectsStartAt(data, candidate, headerEnd, offsets)) return {candidate, headerEnd};
    }
  }
  return kept;
}

int64_t TPDFDocument::DataPosition(const TPDFIndObj* object) const {
  return !object->Compressed && object->Offset > 0 ? object->Offset : 0;
}

std::string TPDFDocument::ObjectText(TPDFIndObj* object) {
  if (!object->Compressed) {
    if (object->Offset <= 0) return {};
    return Cut(FileData, object->Offset, object->Span);
  }
  auto null = [object] { return CompressedText(object, "null\rendobj"); };
  TPDFIndObj* holder = FindObject(object->StreamNumber);
  auto* stream = holder ? As<TPDFStream>(holder->Value()) : nullptr;
  if (!stream) return null();
  // A damaged "Type" does not hide the objects of a stream that reads as an object stream: numeric
  // "N" and "First" and a header of number pairs.
  const auto* type = As<TPDFName>(stream->Dictionary()->GetValue("Type"));
  const bool typed = type && type->Name == "ObjStm";
  if (!typed && !(As<TPDFNumeric>(stream->Dictionary()->GetValue("N", true)) &&
                  As<TPDFNumeric>(stream->Dictionary()->GetValue("First", true)))) {
    return null();
  }
  const TPDFObjectStream& decoded = DecodedObjectStream(*this, *holder, *stream);
  if (!typed && !decoded.NumberPairs) return null();

  const int64_t n = decoded.EntryCount;
  const int64_t index = object->StreamIndex;
  if (decoded.First <= 0 || n <= 0 || index < 0 || index >= n || static_cast<int64_t>(decoded.Pairs.size()) < n) {
    return null();
  }
  const TObjectStreamPair& pair = decoded.Pairs[static_cast<size_t>(index)];
  if (pair.NumberKind != TObjectStreamPair::kInteger || pair.Number != object->Number || !pair.OffsetNumeric) {
    return null();
  }
  const int64_t off = pair.Offset;
  const auto size = static_cast<int64_t>(decoded.Data.size());
  // An object ends where the one next in the data begins, whatever order the pairs list them in.
  int64_t end = size;
  if (const auto next = std::upper_bound(decoded.Offsets.begin(), decoded.Offsets.end(), off);
      next != decoded.Offsets.end()) {
    end = *next;
    // Data that end before the next object begins (a stream cut short) do not hold this one whole.
    if (int64_t{decoded.First} + end > size) return null();
  }
  return CompressedText(object, detail::Slice(decoded.Data, int64_t{decoded.First} + off, end - off));
}

}  // namespace pdf
