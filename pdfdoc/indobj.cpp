#include "pdfdoc/indobj.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <limits>

#include "pdfdoc/document.h"
#include "pdfdoc/indobj_p.h"
#include "pdfdoc/object.h"
#include "pdfdoc/objectcarver.h"
#include "pdfdoc/rawanalyser.h"
#include "pdfdoc/rawindex.h"
#include "pdfdoc/structure.h"

namespace pdf {

namespace {

// A header is looked for from this many bytes before the recorded offset ...
constexpr int64_t kHeaderSearchBefore = 6;
// ... up to this many bytes after it.
constexpr int64_t kHeaderSearchAfter = 5;
// Padding looked at after the "Length" bytes before "endstream" must appear.
constexpr int64_t kEndstreamPaddingLimit = 50;
// Steps taken back from a position while looking for "endstream" there (the other stream-data search).
constexpr int64_t kEndstreamStepBack = 20;
// A stream shorter than this after its dictionary cannot hold "stream", a line end and "endstream".
constexpr int64_t kMinStreamTail = 13;
// Nested loads (a Length or object stream resolved while loading) deeper than this come only from
// crafted files; stopping there keeps the stack bounded.
constexpr int32_t kMaxLoadDepth = 100;
// Bytes reserved for an object's written text beyond the length of its parsed text.
constexpr size_t kTextReserve = 64;

constexpr std::string_view kStream = "stream";
constexpr std::string_view kEndstream = "endstream";
constexpr std::string_view kEndobj = "endobj";

bool StartsAt(std::string_view text, int64_t pos, std::string_view what) {
  return pos >= 0 && static_cast<uint64_t>(pos) <= text.size() &&
         text.substr(static_cast<size_t>(pos)).starts_with(what);
}

char ByteAt(std::string_view text, int64_t pos) {
  return pos >= 0 && static_cast<uint64_t>(pos) < text.size() ? text[static_cast<size_t>(pos)] : '\x01';
}

std::optional<int32_t> DecimalInt32(std::string_view run) {
  if (run.empty()) return std::nullopt;
  // Leading zeros do not change the number, however many there are.
  const size_t firstSignificant = run.find_first_not_of('0');
  run.remove_prefix(firstSignificant == std::string_view::npos ? run.size() - 1 : firstSignificant);
  if (run.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : run) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

// "N G" written into `buffer`.
std::string_view HeaderNumbers(char (&buffer)[32], int32_t number, int32_t generation) {
  // Each number takes at most 11 bytes.
  char* end = std::to_chars(buffer, buffer + 11, number).ptr;
  *end++ = ' ';
  end = std::to_chars(end, end + 11, generation).ptr;
  return {buffer, static_cast<size_t>(end - buffer)};
}

// Appends "N G obj".
void AppendHeaderLine(std::string& out, int32_t number, int32_t generation) {
  char buffer[32];
  out += HeaderNumbers(buffer, number, generation);
  out += " obj";
}

// Whether `text` is the one the document gives an object that its object stream does not hold.
bool IsUnlistedText(std::string_view text, int32_t number, int32_t generation) {
  constexpr std::string_view kUnlistedTail = "\rnull\rendobj";
  if (!text.ends_with(kUnlistedTail)) return false;
  char buffer[32];
  const std::string_view numbers = HeaderNumbers(buffer, number, generation);
  return text.size() == numbers.size() + 4 + kUnlistedTail.size() && text.starts_with(numbers) &&
         text.substr(numbers.size(), 4) == " obj";
}

// Counts nested loads of one document for the depth limit.
class LoadDepthGuard {
 public:
  explicit LoadDepthGuard(int32_t& depth) : depth_(depth) { ++depth_; }
  ~LoadDepthGuard() { --depth_; }
  LoadDepthGuard(const LoadDepthGuard&) = delete;
  LoadDepthGuard& operator=(const LoadDepthGuard&) = delete;

 private:
  int32_t& depth_;
};

}  // namespace

namespace detail {

template <class Scan>
int64_t FileScanIndex::Next(Stretches& known, int64_t pos, Scan scan) {
  const auto size = static_cast<int64_t>(data_.size());
  if (pos >= size) return size;
  // Stretches shorter than this are cheaper to search again than to remember.
  constexpr int64_t kMinRememberedStretch = 64;
  auto it = known.upper_bound(pos);
  if (it != known.begin()) {
    auto prev = std::prev(it);
    if (pos < prev->second) return prev->second;
  }
  // Only the bytes in front of the next remembered stretch are new; from its start the answer is known.
  const int64_t limit = it == known.end() ? size : it->first;
  int64_t q = scan(pos, limit);
  if (q >= limit && it != known.end()) q = it->second;
  if (q - pos >= kMinRememberedStretch) {
    // Any remembered stretch starting inside [pos, q) also ends at q: replace them by one.
    known.erase(known.lower_bound(pos), known.lower_bound(q));
    known.emplace(pos, q);
  }
  return q;
}

int64_t FileScanIndex::NextNumberStart(int64_t pos) {
  return Next(numberFree_, pos, [this](int64_t p, int64_t limit) {
    while (p < limit && !IsNumberChar(data_[static_cast<size_t>(p)])) ++p;
    return p;
  });
}

int64_t FileScanIndex::Find(std::string_view keyword, int64_t from) {
  const auto size = static_cast<int64_t>(data_.size());
  auto known = keywordFree_.find(keyword);
  if (known == keywordFree_.end()) known = keywordFree_.emplace(std::string(keyword), Stretches{}).first;
  const int64_t found = Next(known->second, from, [&](int64_t p, int64_t limit) {
    // Occurrences starting before `limit`, which may run past it.
    const size_t end = std::min(data_.size(), static_cast<size_t>(limit) + keyword.size() - 1);
    const size_t at = data_.substr(0, end).find(keyword, static_cast<size_t>(p));
    return at == std::string_view::npos ? limit : static_cast<int64_t>(at);
  });
  return found >= size ? -1 : found;
}

int64_t FindKeyword(std::string_view text, std::string_view keyword, int64_t from, FileScanIndex* index) {
  if (from < 0) from = 0;
  if (index) return index->Find(keyword, from);
  if (static_cast<uint64_t>(from) > text.size()) return -1;
  const size_t p = text.find(keyword, static_cast<size_t>(from));
  return p == std::string_view::npos ? -1 : static_cast<int64_t>(p);
}

ObjectHeader ReadObjectHeader(std::string_view text, int64_t pos, FileScanIndex* index, bool startIsBoundary) {
  const auto size = static_cast<int64_t>(text.size());
  // Finding: the header read is the one whose number is the next number token from `pos`.
  int64_t p = std::clamp<int64_t>(pos, 0, size);
  if (index) {
    p = index->NextNumberStart(p);
  } else {
    while (p < size && !IsNumberChar(text[static_cast<size_t>(p)])) ++p;
  }
  // A "+" signing the number belongs to its token.
  const int64_t tokenStart = p > 0 && text[static_cast<size_t>(p - 1)] == '+' ? p - 1 : p;
  const bool whole = tokenStart == 0 ? startIsBoundary : IsTokenBoundary(text[static_cast<size_t>(tokenStart - 1)]);
  ObjectHeader header;
  // Reading: what a header is, the one rule every reader of the raw bytes asks.
  const auto tokens = HeaderTokensAt(text, static_cast<size_t>(tokenStart));
  if (!tokens) {
    int64_t q = p;
    while (q < size && IsNumberChar(text[static_cast<size_t>(q)])) ++q;
    header.numberText = text.substr(static_cast<size_t>(p), static_cast<size_t>(q - p));
    if (whole && (q == size || IsTokenBoundary(text[static_cast<size_t>(q)]))) {
      header.number = DecimalInt32(header.numberText);
    }
    header.end = q;
    return header;
  }
  header.numberText = text.substr(tokens->numberAt, tokens->numberEnd - tokens->numberAt);
  if (whole) header.number = DecimalInt32(header.numberText);
  header.generation = DecimalInt32(text.substr(tokens->generationAt, tokens->generationEnd - tokens->generationAt));
  header.isObj = true;
  p = static_cast<int64_t>(tokens->objAt) + 3;
  while (p < size && IsHeaderWhite(text[static_cast<size_t>(p)])) ++p;
  header.end = p;
  return header;
}

}  // namespace detail

namespace {

// Another object's header starts between `from` and `to`.
bool HeaderStandsBetween(std::string_view text, int64_t from, int64_t to) {
  for (size_t at = text.find("obj", static_cast<size_t>(from)); at != std::string_view::npos && static_cast<int64_t>(at) < to;
       at = text.find("obj", at + 1)) {
    TRawHeader header;
    if (RawHeaderAt(text, static_cast<int64_t>(at), header) && header.offset >= from) return true;
  }
  return false;
}

// Start of the data after "stream" that follows a dictionary ending at `dictEnd`: padding, then one
// line end. No "stream" before "endobj" and before another object's header (a value cut where an
// update's object begins), or no line end, means no stream data.
bool StreamDataStart(std::string_view text, int64_t dictEnd, detail::FileScanIndex* index, int64_t& start) {
  const auto size = static_cast<int64_t>(text.size());
  if (size - dictEnd < kMinStreamTail) return false;
  const int64_t streamAt = detail::FindKeyword(text, kStream, dictEnd, index);
  const int64_t endobjAt = detail::FindKeyword(text, kEndobj, dictEnd, index);
  if (streamAt < 0 || (endobjAt >= 0 && endobjAt < streamAt) || HeaderStandsBetween(text, dictEnd, streamAt))
    return false;
  int64_t d = streamAt + static_cast<int64_t>(kStream.size());
  while (d < size && detail::IsPadding(text[static_cast<size_t>(d)])) ++d;
  if (ByteAt(text, d) == '\r') {
    ++d;
    if (ByteAt(text, d) == '\n') ++d;
  } else if (ByteAt(text, d) == '\n') {
    ++d;
  } else {
    return false;
  }
  start = d;
  return true;
}

// Where data running up to `end` really end: before the padding and the one line end (LF, CR LF or
// LF CR LF) in front of `end`, never before the data start `d`.
int64_t BeforeLineEnd(std::string_view text, int64_t d, int64_t end) {
  while (end > d && detail::IsPadding(text[static_cast<size_t>(end - 1)])) --end;
  if (end > d && text[static_cast<size_t>(end - 1)] == '\n') --end;
  if (end > d && text[static_cast<size_t>(end - 1)] == '\r') --end;
  if (end > d && text[static_cast<size_t>(end - 1)] == '\n') --end;
  return end;
}

// How many bytes at the end of `token` are a damaged "endstream": the keyword with a byte or two
// overwritten (also when glued to the data before it), or the whole token when it is at most three
// edits (bytes overwritten, lost or added) away from the keyword. 0 when none are.
int64_t DamagedEndstreamLength(std::string_view token) {
  constexpr size_t kKeyword = kEndstream.size();
  constexpr size_t kMaxOverwritten = 2;
  constexpr size_t kMaxEdits = 3;
  if (token.size() >= kKeyword) {
    const std::string_view tail = token.substr(token.size() - kKeyword);
    size_t differing = 0;
    for (size_t i = 0; i < kKeyword; ++i) differing += tail[i] != kEndstream[i];
    if (differing <= kMaxOverwritten) return static_cast<int64_t>(kKeyword);
  }
  if (token.size() + kMaxEdits < kKeyword || token.size() > kKeyword + kMaxEdits) return 0;
  // Edit distance between the token and the keyword, one row at a time.
  std::array<size_t, kKeyword + 1> row{};
  for (size_t j = 0; j <= kKeyword; ++j) row[j] = j;
  for (size_t i = 1; i <= token.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= kKeyword; ++j) {
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (token[i - 1] != kEndstream[j - 1])});
      diagonal = above;
    }
  }
  return row[kKeyword] <= kMaxEdits ? static_cast<int64_t>(token.size()) : 0;
}

// Data from `d` in an object the end of the text cut (no "endobj" follows): everything up to the cut,
// less the line end and the start of "endstream" when the cut fell inside that keyword.
int64_t DataUpToTheCut(std::string_view text, int64_t d) {
  const auto size = static_cast<int64_t>(text.size());
  for (int64_t k = std::min<int64_t>(static_cast<int64_t>(kEndstream.size()) - 1, size - d); k > 0; --k) {
    const std::string_view tail = text.substr(static_cast<size_t>(size - k));
    const char before = ByteAt(text, size - k - 1);
    if (size - k > d && (before == '\n' || before == '\r') && kEndstream.starts_with(tail))
      return BeforeLineEnd(text, d, size - k) - d;
  }
  return size - d;
}

// Data from `d` that the "Length" check did not settle. They run up to the next "endstream" unless
// "endobj" comes first: with a wrong Length, up to the line end in front of it; with no usable Length,
// up to the keyword itself, since a line end kept in is harmless and a data byte cut off is not.
// Without such an "endstream" the keyword was lost or damaged: a declared length that ends inside the
// object (or the file, when no "endobj" follows) is kept as it stands; otherwise the data run up to
// "endobj", less the line end and the damaged keyword in front of it, or up to the end of the file that
// cut the object.
bool DataUpToEndKeyword(std::string_view text, int64_t d, std::optional<int64_t> declared,
                        detail::FileScanIndex* index, int64_t& length) {
  const int64_t endstreamAt = detail::FindKeyword(text, kEndstream, d, index);
  const int64_t endobjAt = detail::FindKeyword(text, kEndobj, d, index);
  // An "endobj" before the "endstream" is binary data unless the data meet another object's header at a
  // line start first (as the carver reads stream data): then the "endstream" is that object's.
  auto meetsAnotherObject = [&] {
    for (size_t at = text.find("obj", static_cast<size_t>(d)); at != std::string_view::npos && static_cast<int64_t>(at) < endstreamAt;
         at = text.find("obj", at + 3)) {
      TRawHeader header;
      if (RawHeaderAt(text, static_cast<int64_t>(at), header) && header.offset > d &&
          (text[static_cast<size_t>(header.offset - 1)] == '\n' || text[static_cast<size_t>(header.offset - 1)] == '\r'))
        return true;
    }
    return false;
  };
  if (endstreamAt >= 0 && (endobjAt < 0 || endstreamAt < endobjAt || !meetsAnotherObject())) {
    length = (declared ? BeforeLineEnd(text, d, endstreamAt) : endstreamAt) - d;
    return true;
  }
  const int64_t objectEnd = endobjAt >= 0 ? endobjAt : static_cast<int64_t>(text.size());
  if (declared && *declared >= 0 && d + *declared <= objectEnd) {
    length = *declared;
    return true;
  }
  if (endobjAt < 0) {
    length = DataUpToTheCut(text, d);
    return true;
  }
  int64_t end = endobjAt;
  if (end > d && text[static_cast<size_t>(end - 1)] == '\n') --end;
  if (end > d && text[static_cast<size_t>(end - 1)] == '\r') --end;
  int64_t tokenEnd = end;
  while (tokenEnd > d && detail::IsHeaderWhite(text[static_cast<size_t>(tokenEnd - 1)])) --tokenEnd;
  int64_t token = tokenEnd;
  while (token > d && !detail::IsHeaderWhite(text[static_cast<size_t>(token - 1)])) --token;
  const int64_t keyword = DamagedEndstreamLength(detail::Slice(text, token, tokenEnd - token));
  length = (keyword > 0 ? tokenEnd - keyword : end) - d;
  return true;
}

// Where the first object header of the raw index after `from` stands that the document's list of raw
// headers keeps; kNoRawHeader when none does, kRawHeaderUnknown when many it leaves out come first.
constexpr int64_t kNoRawHeader = -1;
constexpr int64_t kRawHeaderUnknown = -2;
int64_t NextRawHeader(TRawIndex& raw, int64_t from) {
  constexpr size_t kLeftOutLimit = 64;
  const TRawIndex::ObjectList& objects = raw.Objects();
  // The first object standing after `from`: the list is in file order.
  size_t low = 0;
  size_t high = objects.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (objects[mid].offset <= from) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  for (size_t k = low; k < objects.size(); ++k) {
    if (k - low == kLeftOutLimit) return kRawHeaderUnknown;
    const TRawIndex::Object object = objects[k];
    if (object.HasFileNumber()) return object.offset;
  }
  return kNoRawHeader;
}

}  // namespace

TPDFIndObj::TPDFIndObj(TPDFDocument* document) : Document(document) {}

TPDFObject* TPDFIndObj::Value() {
  if (!Loaded) {
    if (Document->loadDepth_ >= kMaxLoadDepth) return nullptr;
    LoadDepthGuard guard(Document->loadDepth_);
    Load();
  }
  if (LoadedValue && !Modified) Decrypt();
  return LoadedValue;
}

void TPDFIndObj::Load() {
  if (LoadMode < kLoadModeTolerant) {
    LoadStrict();
  } else {
    LoadTolerant();
  }
}

void TPDFIndObj::SetValue(TPDFObject* value, int32_t number, int32_t generation) {
  LoadedValue = value;
  LoadedValue->SetObjectNumber(number, generation);
}

void TPDFIndObj::LoadTolerant() {
  Loaded = true;
  DropValue();
  if (Compressed && !Unloaded && !Document->ObjectStreamHasRoom(*this) && Document->RelocateToLastCopy(*this)) {
    Modified = Compressed;
  }
  std::string ownText;
  std::string_view text;
  bool fromFile = false;
  detail::ObjectHeader header;
  // The header at the recorded place, else where the document's raw index puts the object.
  for (bool relocated = false;; relocated = true) {
    int64_t p = Unloaded ? 0 : Document->DataPosition(this);
    fromFile = !Unloaded && p != 0;
    if (fromFile) {
      text = Document->FileData;
      p -= 1;  // reading starts one byte before the recorded offset
    } else {
      ownText = RawText();
      text = ownText;
    }
    detail::FileScanIndex* index = fromFile ? &Document->ScanIndex() : nullptr;
    header = detail::ReadObjectHeader(text, p, index);
    if (fromFile && !Names(header)) {
      for (int64_t start = p - kHeaderSearchBefore; start <= p + kHeaderSearchAfter; ++start) {
        header = detail::ReadObjectHeader(text, std::max<int64_t>(start, 0), index);
        if (Names(header)) break;
      }
    }
    const bool found = Names(header) && !(Compressed && !Unloaded && IsUnlistedText(text, Number, Generation));
    if (found || relocated || !Document->RelocateToLastCopy(*this)) break;
    Modified = Compressed;
  }
  ParseValueAt(text, header, fromFile);
}

void TPDFIndObj::LoadStrict() {
  Loaded = true;
  DropValue();
  if (Compressed && !Unloaded && !Document->ObjectStreamHasRoom(*this) && Document->RelocateToLastCopy(*this)) {
    Modified = Compressed;
  }
  // Text cut from the file starts a token only where the byte in front of it lets one start.
  auto read = [this](std::string_view text) {
    const std::string_view file = Document->FileData;
    const bool boundary = Compressed || Unloaded || Offset <= 0 || static_cast<uint64_t>(Offset) > file.size() ||
                          detail::IsTokenBoundary(file[static_cast<size_t>(Offset - 1)]);
    return detail::ReadObjectHeader(text, 0, nullptr, boundary);
  };
  std::string text = RawText();
  detail::ObjectHeader header = read(text);
  // An offset one byte into the number reads the number without its first digit.
  const std::string written = std::to_string(Number);
  if (!Names(header) && header.isObj && header.generation == Generation && written.size() > 1 &&
      header.numberText == std::string_view(written).substr(1) && Offset > 0) {
    Offset -= 1;
    text = RawText();
    header = read(text);
    if (!Names(header)) Offset += 1;
  }
  const bool unlisted = Compressed && !Unloaded && IsUnlistedText(text, Number, Generation);
  if ((!Names(header) || unlisted) && Document->RelocateToLastCopy(*this)) {
    Modified = Compressed;
    text = RawText();
    header = read(text);
  }
  ParseValueAt(text, header, false);
}

void TPDFIndObj::DropValue() {
  if (LoadedValue) {
    LoadedValue->Release();
    LoadedValue = nullptr;
  }
  if (Compressed) Modified = true;
}

bool TPDFIndObj::Names(const detail::ObjectHeader& header) const {
  return header.isObj && header.number == Number && header.generation == Generation;
}

detail::FileScanIndex* TPDFIndObj::ScanIndexFor(std::string_view text) {
  const std::string& file = Document->FileData;
  return text.data() == file.data() && text.size() == file.size() ? &Document->ScanIndex() : nullptr;
}

void TPDFIndObj::ParseValueAt(std::string_view text, const detail::ObjectHeader& header, bool fromFile) {
  TPDFStructure& structure = *Document->Structure;
  if (!Names(header)) {
    Damaged = true;
    SetValue(structure.NewNull(), header.number.value_or(0), header.generation.value_or(0));
    return;
  }
  // Strings of the file that run far close where the file's one reading closes them.
  if (fromFile && structure.StringsText.data() != Document->FileData.data()) {
    structure.StringsText = Document->FileData;
    structure.StringCloser = [document = Document](int64_t open) { return document->RawIndex().Strings().Balanced(open); };
  }
  const int64_t pos = header.end;
  int64_t consumed = 0;
  // Where the value and its stream data end.
  int64_t taken = 0;
  // A value running past the next object listed may have run through its own damaged end into the
  // object after it: what stands behind another header, or where the table lists an object whose header
  // damage wiped, is that object's, never this one's.
  const bool mayRunOver = fromFile && Offset > 0;
  const int64_t listed = Offset + Span;
  // A string closing past that place decides it before it is read, where the value ends at the string, a
  // header stands before its close, or none after it: reading the string first would cost the rest of the
  // file each time.
  struct {
    int64_t from;
    int64_t listed;
    int64_t close = -1;
  } overrun{pos, listed};
  const std::function<bool(int64_t, bool)> stopsAt = [this, &overrun](int64_t close, bool wholeValue) {
    if (close < overrun.listed) return false;
    if (!wholeValue) {
      const int64_t header = NextRawHeader(Document->RawIndex(), overrun.from);
      if (header == kRawHeaderUnknown || header > close) return false;
    }
    overrun.close = close;
    return true;
  };
  // Gives nullptr when it stopped at such a string.
  auto parse = [&](std::string_view from, bool watch) {
    const std::function<bool(int64_t, bool)>* const outer = structure.StringOverrun;
    structure.StringOverrun = watch ? &stopsAt : nullptr;
    TPDFObject* value = structure.ParseObjectAt(from, pos + 1, consumed);
    structure.StringOverrun = outer;
    if (!value) return value;
    taken = pos + consumed;
    auto* dict = As<TPDFDictionary>(value);
    if (!dict) return value;
    const bool tolerantSearch = LoadMode == kLoadModeTolerant;
    const bool noStreamData = fromFile && LoadMode == kLoadModeWithoutStreamData;
    int64_t start = 0;
    int64_t length = 0;
    bool found = false;
    if (!noStreamData) {
      found = tolerantSearch ? FindStreamData(from, dict, pos + consumed, start, length)
                             : ReadStreamData(from, dict, pos + consumed, start, length);
    }
    if (!found) return value;
    const std::string_view data = detail::Slice(from, start, length);
    TPDFStream* stream = structure.NewStreamFrom(std::string(data), dict);
    // The stored data are what was found, so a wrong "Length" is corrected here.
    dict->SetValue("Length", structure.NewNumber(static_cast<double>(data.size())));
    taken = std::max(taken, start + static_cast<int64_t>(data.size()));
    return static_cast<TPDFObject*>(stream);
  };
  TPDFObject* value = parse(text, mayRunOver);
  int64_t other = -1;
  if (overrun.close >= 0) {
    // Past the string's close, as the value read whole would run: cut where that value would be (with no
    // header after it, how far past makes no difference).
    other = Document->ObjectStartBetween(pos, overrun.close + 1, listed);
    if (other < 0) value = parse(text, false);
  }
  if (value && mayRunOver && taken > listed) {
    other = Document->ObjectStartBetween(pos, taken, listed);
    if (other >= 0) structure.ReleaseTree(value);
  }
  if (other >= 0) value = parse(text.substr(0, static_cast<size_t>(other)), false);
  if (fromFile) Span = consumed;
  SetValue(value, Number, Generation);
}

bool TPDFIndObj::StreamDataHead(std::string_view text, TPDFDictionary* dict, int64_t dictEnd, int64_t& start,
                                std::optional<int64_t>& length) {
  start = 0;
  length.reset();
  detail::FileScanIndex* index = ScanIndexFor(text);
  if (!dict || !StreamDataStart(text, dictEnd, index, start)) return false;
  TPDFObject* value = dict->GetValue("Length");
  if (auto* ref = As<TPDFIndRef>(value)) {
    TPDFIndObj* target = Document->FindObject(ref->Number);
    value = target ? target->Value() : nullptr;
  }
  // A Length past the end of the text cannot be right; capping it keeps start + length in range.
  if (auto* number = As<TPDFNumeric>(value)) {
    length = std::min<int64_t>(number->AsInteger(), static_cast<int64_t>(text.size()) + 1);
    return true;
  }
  // Without a Length only a "stream" keyword right after the dictionary makes it a stream: one further
  // on may belong to the next object, when this one's "endobj" is damaged.
  int64_t p = dictEnd;
  while (p < static_cast<int64_t>(text.size()) && detail::IsHeaderWhite(text[static_cast<size_t>(p)])) ++p;
  return StartsAt(text, p, kStream);
}

bool TPDFIndObj::FindStreamData(std::string_view text, TPDFDictionary* dict, int64_t dictEnd, int64_t& start,
                                int64_t& length) {
  length = 0;
  std::optional<int64_t> declared;
  if (!StreamDataHead(text, dict, dictEnd, start, declared)) return false;
  const int64_t d = start;
  detail::FileScanIndex* index = ScanIndexFor(text);

  // The recorded Length is right when "endstream" follows it after a line end and some padding.
  if (declared) {
    const int64_t n = *declared;
    int64_t e = d + n;
    if (ByteAt(text, e) == '\n') ++e;
    if (ByteAt(text, e) == '\r') ++e;
    if (ByteAt(text, e) == '\n') ++e;
    const int64_t limit = e + kEndstreamPaddingLimit;
    while (e < limit && detail::IsPadding(ByteAt(text, e))) ++e;
    if (StartsAt(text, e, kEndstream)) {
      length = std::max<int64_t>(n, 0);  // a negative Length takes no bytes
      return true;
    }
  }
  return DataUpToEndKeyword(text, d, declared, index, length);
}

bool TPDFIndObj::ReadStreamData(std::string_view text, TPDFDictionary* dict, int64_t dictEnd, int64_t& start,
                                int64_t& length) {
  length = 0;
  std::optional<int64_t> declared;
  if (!StreamDataHead(text, dict, dictEnd, start, declared)) return false;
  const int64_t d = start;
  detail::FileScanIndex* index = ScanIndexFor(text);
  if (!declared) return DataUpToEndKeyword(text, d, declared, index, length);
  const int64_t n = std::max<int64_t>(*declared, 0);
  const auto size = static_cast<int64_t>(text.size());
  int64_t e = d + n;
  if (e > size) {
    for (int64_t back = 0; back <= kEndstreamStepBack; ++back) {
      if (StartsAt(text, size - back, kEndstream)) {
        e = size - back;
        break;
      }
    }
  }
  if (detail::IsPadding(ByteAt(text, e))) ++e;
  if (ByteAt(text, e) == 'n') --e;
  if (ByteAt(text, e) == '\r') ++e;
  if (ByteAt(text, e) == '\n') ++e;
  for (int64_t back = 0; back <= kEndstreamStepBack; ++back) {
    if (StartsAt(text, e - back, kEndstream)) {
      length = n;
      return true;
    }
  }
  const int64_t later = detail::FindKeyword(text, kEndstream, e, index);
  if (later >= 0) {
    length = later - d;
    return true;
  }
  const int64_t earlier = detail::FindKeyword(text, kEndstream, d, index);
  if (earlier >= 0 && earlier < e) {
    length = earlier - d;
    return true;
  }
  // No "endstream" after the data at all.
  return DataUpToEndKeyword(text, d, n, index, length);
}

std::string TPDFIndObj::RawText() {
  if (Unloaded) {
    if (InBacking) return Document->ReadBacking(Number);
    return CachedText;
  }
  return Document->ObjectText(this);
}

std::string TPDFIndObj::ToText() {
  if (!Loaded) Load();
  std::string text;
  // Room for a text as long as the one read (and the stream data), which most written objects come close to.
  const TPDFStream* stream = As<TPDFStream>(LoadedValue);
  text.reserve(kTextReserve + static_cast<size_t>(std::max<int64_t>(Span, 0)) + (stream ? stream->Data.size() : 0));
  AppendHeaderLine(text, Number, Generation);
  text.push_back('\n');
  if (LoadedValue) {
    LoadedValue->AppendText(text);
  } else {
    text += "null";
  }
  if (text.back() != '\n') text += '\n';
  text += "endobj\n";
  return text;
}

void TPDFIndObj::Decrypt() {
  if (!LoadedValue || Modified || !Document->NeedsDecryption()) return;
  Modified = true;
  const std::string key = Document->ObjectKey(Number, Generation);
  if (!key.empty()) Document->DecryptTree(key, LoadedValue);
}

void TPDFIndObj::Encrypt() {
  if (!Modified) return;
  const std::string key = Document->ObjectKey(Number, Generation);
  if (LoadedValue) Document->EncryptTree(key, LoadedValue);
  Modified = false;
}

bool TPDFIndObj::IsModified() const { return LoadedValue && LoadedValue->IsModified(); }

void TPDFIndObj::Unload() {
  // Kept texts longer than this go to the backing store when the document has one.
  constexpr size_t kBackingThreshold = 1024;
  Loaded = false;
  Unloaded = true;
  CachedText.clear();
  AppendHeaderLine(CachedText, Number, Generation);
  CachedText.push_back('\n');
  if (LoadedValue) {
    LoadedValue->AppendText(CachedText);
    if (!As<TPDFDictionary>(LoadedValue)) CachedText += '\n';
    LoadedValue->Release();
    LoadedValue = nullptr;
  } else {
    CachedText += "null\n";
  }
  CachedText += "endobj\n";
  InBacking = false;
  if (CachedText.size() > kBackingThreshold && Document->BackingStream) {
    Document->WriteBacking(Number, CachedText);
    CachedText.clear();
    InBacking = true;
  }
}

}  // namespace pdf
