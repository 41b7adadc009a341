// The tolerant value parser: bytes straight to objects, stopping quietly at the first thing it does not
// understand. Positions below are 0-based indices into the text; every read is bounds-checked.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "pdfdoc/bytescan.h"
#include "pdfdoc/referencekeyword.h"
#include "pdfdoc/structure.h"

namespace pdf {

namespace {

// Deeper nesting than any real file uses. An array or dictionary opened past it reads as empty and
// its content is passed over without recursion up to its closing bracket, so the enclosing values
// go on at their own level. Keeps hostile input from exhausting the stack.
constexpr int kMaxNesting = 256;
// Dictionaries with more keys than this find duplicate keys through a hash index while being parsed.
constexpr size_t kLinearKeySearch = 16;
// Entries the parser's stacks of open items and pairs keep between parses.
constexpr size_t kKeptStackEntries = 1 << 16;
// Integer tokens shorter than this convert as 32-bit integers; longer ones as floating values.
constexpr size_t kShortIntegerToken = 9;
// A literal string is closed by a scan of at most this many bytes before its structure's closer is asked.
constexpr size_t kLocalStringReach = 4096;
// Every integer below this in magnitude is a double exactly.
constexpr double kDoubleExactIntegers = 0x1p53;

// Bytes a parse may look ahead to tell a stray close from a lost one, beyond this many per byte it has read.
constexpr size_t kLookAheadAllowance = 4096;
constexpr size_t kLookAheadPerByteRead = 4;
// The kinds of open containers.
constexpr char kDictionaryOpen = 'd';
constexpr char kArrayOpen = 'a';

// Words that end a dictionary that lost its ">>": what follows them is the file's next part.
constexpr std::string_view kStructureKeywords[] = {"obj", "endobj", "stream", "endstream", "xref", "trailer",
                                                   "startxref"};

constexpr bool IsWhite(unsigned char c) { return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

constexpr bool IsDelimiter(unsigned char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '/': case '%': case '{': case '}':
      return true;
    default:
      return false;
  }
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Bytes that are neither white space nor delimiters: the bytes of a name or a bare word.
constexpr std::array<bool, 256> kRegularBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = !IsWhite(static_cast<unsigned char>(c)) && !IsDelimiter(c);
  return table;
}();

bool IsRegular(unsigned char c) { return kRegularBytes[c]; }

constexpr std::array<bool, 256> kWhiteBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = IsWhite(static_cast<unsigned char>(c));
  return table;
}();
bool IsOctal(unsigned char c) { return c >= '0' && c <= '7'; }

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text without control bytes and blanks (0x00..0x20) at either end.
std::string_view TrimControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

// A signed decimal integer of the whole text (optional leading "-", at least one digit) that fits in T.
template <class T>
bool ParseDecimal(std::string_view text, T& out) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  if (i >= text.size()) return false;
  // Accumulate negatively so that the minimum value fits.
  T value = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    const T digit = text[i] - '0';
    if (value < (std::numeric_limits<T>::min() + digit) / 10) return false;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == std::numeric_limits<T>::min()) return false;
    value = -value;
  }
  out = value;
  return true;
}

// ParseDecimal's value of an optional "-" and fewer than kShortIntegerToken digits, which cannot overflow:
// 0 when no digit follows the sign.
int32_t ShortInteger(std::string_view token) {
  const bool negative = !token.empty() && token[0] == '-';
  int32_t value = 0;
  for (size_t i = negative ? 1 : 0; i < token.size(); ++i) value = value * 10 + (token[i] - '0');
  return negative ? -value : value;
}

// Truncation toward zero into a reference number; values outside the 32-bit range saturate and NaN
// gives 0, so that a damaged reference stays a reference instead of ending its container.
int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Literal-string escapes. A backslash before a byte that starts no escape is dropped. The parser's rules
// (parserRules) keep a trailing backslash and turn bare carriage returns (and CR LF) into line feeds; the
// other units' rules drop it and copy line breaks unchanged.
std::string UnescapeBytes(std::string_view token, bool parserRules) {
  // No escape or line break gives more bytes than it takes, so the result is written in place into room for
  // the whole token and cut to its length at the end.
  std::string out(token.size(), '\0');
  char* const begin = out.data();
  char* to = begin;
  const size_t n = token.size();
  size_t i = 0;
  while (i < n) {
    // Ordinary bytes are copied a run at a time.
    const size_t special =
        parserRules ? detail::FirstOfBytes<'\\', '\r'>(token, i) : detail::FirstOfBytes<'\\'>(token, i);
    std::memcpy(to, token.data() + i, special - i);
    to += special - i;
    i = special;
    if (i >= n) break;
    const char c = token[i];
    if (c == '\r') {
      *to++ = '\n';
      i += (i + 1 < n && token[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (i + 1 >= n) {
      if (parserRules) *to++ = '\\';
      break;
    }
    const char e = token[i + 1];
    i += 2;
    if (IsOctal(e)) {
      int value = e - '0';
      for (int k = 0; k < 2 && i < n && IsOctal(token[i]); ++k) value = value * 8 + (token[i++] - '0');
      *to++ = static_cast<char>(value & 0xFF);
      continue;
    }
    switch (e) {
      case 'n': *to++ = '\n'; break;
      case 'r': *to++ = '\r'; break;
      case 't': *to++ = '\t'; break;
      case 'b': *to++ = '\b'; break;
      case 'f': *to++ = '\f'; break;
      case '(': case ')': case '\\': *to++ = e; break;
      case '\n': break;
      case '\r':
        if (i < n && token[i] == '\n') ++i;
        break;
      default:
        --i;  // the byte after the backslash is read normally
    }
  }
  out.resize(static_cast<size_t>(to - begin));
  return out;
}

// Open-addressing index of a dictionary's keys while it is parsed. Slots keep the key's hash, so that only
// a probable match reads the key object itself.
class KeyIndex {
 public:
  bool Empty() const { return used_ == 0; }

  // The index of the pair whose key equals `name`; otherwise records `next` for it and gives -1.
  int64_t FindOrAdd(std::span<const TPDFPair> pairs, std::string_view name, size_t next) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    const size_t hash = std::hash<std::string_view>{}(name);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.pairPlusOne == 0) {
        slot = {hash, next + 1};
        ++used_;
        return -1;
      }
      if (slot.hash == hash && pairs[slot.pairPlusOne - 1].Key->Name == name)
        return static_cast<int64_t>(slot.pairPlusOne - 1);
    }
  }

 private:
  struct Slot {
    size_t hash = 0;
    size_t pairPlusOne = 0;  // 0: empty
  };

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.pairPlusOne == 0) continue;
      size_t i = slot.hash & mask;
      while (slots_[i].pairPlusOne != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

}  // namespace

// 10^0 .. 10^22: every one is a double exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double StrToFloatSimple(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  while (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  // Digits, then a "." and digits, read as the decimal they spell and rounded once: a number written back
  // with as many digits as it was read with then reads as the same value again.
  const std::string_view digits = text.substr(i);
  // The digits are gathered as an integer on the way; up to 19 of them it is exact.
  uint64_t whole = 0;
  size_t end = 0;
  while (end < digits.size() && IsDigit(digits[end])) whole = whole * 10 + (digits[end++] - '0');
  const size_t intDigits = end;
  size_t fractionDigits = 0;
  if (end < digits.size() && digits[end] == '.') {
    ++end;
    while (end < digits.size() && IsDigit(digits[end])) whole = whole * 10 + (digits[end++] - '0');
    fractionDigits = end - intDigits - 1;
  }
  double value = 0;
  if (intDigits + fractionDigits <= 19 && fractionDigits <= 22 && (fractionDigits == 0 || whole <= (1ULL << 53))) {
    // An exact integer converted once, or an exact integer divided by an exact power of ten: one rounding,
    // so the same nearest double the general conversion finds.
    value = static_cast<double>(whole);
    if (fractionDigits > 0) value /= kExactPowersOfTen[fractionDigits];
  } else if (end > 0 && !(end == 1 && digits[0] == '.')) {
    const std::errc ec = std::from_chars(digits.data(), digits.data() + end, value, std::chars_format::fixed).ec;
    if (ec == std::errc::result_out_of_range) {
      // Past the largest double, or below the smallest: as large as a double gets, or nothing.
      const bool large = digits.substr(0, intDigits).find_first_not_of('0') != std::string_view::npos;
      value = large ? std::numeric_limits<double>::infinity() : 0;
    } else if (ec != std::errc()) {
      value = 0;
    }
  }
  return negative ? -value : value;
}

bool IsNumberText(std::string_view text) {
  text = TrimControls(text);
  int dots = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (++dots > 1) return false;
    } else if (c == '-') {
      if (i > 0) return false;
    } else if (!IsDigit(c)) {
      return false;
    }
  }
  return true;
}

std::string UnescapeLiteral(std::string_view text) {
  if (text.size() < 2) return {};
  return UnescapeBytes(text.substr(1, text.size() - 2), false);
}

namespace detail {

class ObjectParser {
 public:
  // Thrown where the structure's StringOverrun says the value will be read again cut shorter.
  struct Overrun {};

  ObjectParser(TPDFStructure& structure, std::string_view text)
      : s_(structure), t_(text), n_(text.size()), items_(ItemStack()), pairs_(PairStack()),
        itemsBase_(items_.size()), pairsBase_(pairs_.size()) {}
  ObjectParser(const ObjectParser&) = delete;
  ObjectParser& operator=(const ObjectParser&) = delete;
  // Leaves the stacks as found, also after an exception; a stack grown unusually large is given back.
  ~ObjectParser() {
    items_.resize(itemsBase_);
    pairs_.resize(pairsBase_);
    if (itemsBase_ == 0 && items_.capacity() > kKeptStackEntries) std::vector<TPDFObject*>().swap(items_);
    if (pairsBase_ == 0 && pairs_.capacity() > kKeptStackEntries) std::vector<TPDFPair>().swap(pairs_);
  }

  TPDFObject* ParseAt(size_t start, int64_t& consumed) {
    p_ = start;
    start_ = start;
    SkipWhite();
    TPDFObject* result = ParseValue();
    consumed = static_cast<int64_t>(p_) - static_cast<int64_t>(start);
    return result;
  }

 private:
  unsigned char At(size_t i) const { return static_cast<unsigned char>(t_[i]); }
  size_t Rest() const { return p_ < n_ ? n_ - p_ : 0; }

  // Never skips the text's last byte.
  void SkipWhite() {
    for (;;) {
      while (p_ + 1 < n_ && kWhiteBytes[At(p_)]) ++p_;
      if (!(p_ + 1 < n_ && At(p_) == '%')) return;
      while (p_ + 1 < n_ && At(p_) != '\n' && At(p_) != '\r') ++p_;
    }
  }

  bool KeywordAt(std::string_view word) const {
    const size_t r = Rest();
    if (r < word.size() || t_.compare(p_, word.size(), word) != 0) return false;
    if (r == word.size()) return true;
    const unsigned char next = At(p_ + word.size());
    return IsWhite(next) || IsDelimiter(next);
  }

  template <class T>
  static T* Parsed(T* obj) {
    obj->SetModified(false);
    return obj;
  }

  TPDFObject* ParseValue() {
    if (p_ >= n_) return nullptr;
    const size_t r = Rest();
    const unsigned char c = At(p_);
    switch (c) {
      case '<':
        if (r >= 4 && At(p_ + 1) == '<') return ParseDictionary();
        return r >= 2 ? ParseHexString() : nullptr;
      case '[':
        return r >= 2 ? ParseArray() : nullptr;
      case '(':
        return r >= 2 ? ParseLiteralString() : nullptr;
      case '/':
        return r >= 2 ? ParseName() : nullptr;
      case 't':
        if (!KeywordAt("true")) return nullptr;
        p_ += 4;
        return Parsed(s_.NewBoolean(true));
      case 'f':
        if (!KeywordAt("false")) return nullptr;
        p_ += 5;
        return Parsed(s_.NewBoolean(false));
      case 'n':
        if (!KeywordAt("null")) return nullptr;
        p_ += 4;
        return Parsed(s_.NewNull());
      case '+':
        if (r < 2 || !(IsDigit(At(p_ + 1)) || At(p_ + 1) == '.')) return nullptr;
        ++p_;  // the sign of a positive number
        return ParseNumberOrReference();
      case '-': case '.':
        return ParseNumberOrReference();
      default:
        return IsDigit(c) ? ParseNumberOrReference() : nullptr;
    }
  }

  TPDFObject* ParseDictionary() {
    if (depth_ >= kMaxNesting) {
      PassOverNested();
      return Parsed(s_.NewDictionary());
    }
    open_[depth_++] = kDictionaryOpen;
    p_ += 2;
    TPDFDictionary* dict = s_.NewDictionary();
    // The pairs gather on the parser's stack of pairs and move into the dictionary once, at their count.
    const size_t base = pairs_.size();
    KeyIndex index;
    for (;;) {
      SkipWhite();
      if (p_ + 1 < n_ && At(p_) == '>' && At(p_ + 1) == '>') break;
      const size_t keyAt = p_;
      TPDFObject* key = ParseValue();
      TPDFName* name = As<TPDFName>(key);
      if (!name) {
        // A stray token where a key belongs (a name's lost tail, a reference's lost head, an array's
        // doubled "]"): the entries after it are still the dictionary's. Inside an array a "]" may be
        // that array's end, the dictionary having lost its own (SkipStray tells which).
        if (key ? p_ > keyAt : SkipStray()) continue;
        break;
      }
      SkipWhite();
      TPDFObject* value = ParseValue();
      if (!value) {
        // A value that is none (a bare word, a stray delimiter) drops its key, and the entries after it
        // are still the dictionary's, as after a stray key.
        if (SkipStray()) continue;
        break;
      }
      AddPair(base, index, name, value);
    }
    dict->AdoptPairs(std::span<const TPDFPair>(pairs_).subspan(base));
    pairs_.resize(base);
    if (p_ + 1 < n_ && At(p_) == '>' && At(p_ + 1) == '>') p_ += 2;
    --depth_;
    return Parsed(dict);
  }

  // Moves past what in the innermost open container is no value: a stray ")", "{", "}" or lone ">", the
  // close of the other kind of container when it is a stray (StrayClose), or a bare word (a run of regular
  // bytes) unless it is a keyword of the file's structure: those mean the container lost its end, and what
  // follows belongs to the file, not to it. False when nothing was passed over.
  bool SkipStray() {
    if (p_ >= n_) return false;
    const unsigned char c = At(p_);
    const bool doubleAngle = c == '>' && p_ + 1 < n_ && At(p_ + 1) == '>';
    if (c == ')' || c == '{' || c == '}' || (c == '>' && !doubleAngle)) {
      ++p_;
      return true;
    }
    const bool inDictionary = open_[depth_ - 1] == kDictionaryOpen;
    if (c == ']' && inDictionary) {
      // With no array around the dictionary, the "]" closes nothing.
      if (depth_ >= 2 && open_[depth_ - 2] == kArrayOpen && !StrayClose(kArrayOpen, 1)) return false;
      ++p_;
      return true;
    }
    if (doubleAngle && !inDictionary) {
      if (!StrayClose(kDictionaryOpen, 2)) return false;
      p_ += 2;
      return true;
    }
    size_t j = p_;
    while (j < n_ && IsRegular(At(j))) ++j;
    const std::string_view word = t_.substr(p_, j - p_);
    if (word.empty() || IsStructureKeyword(word)) return false;
    p_ = j;
    return true;
  }

  static bool IsStructureKeyword(std::string_view word) {
    return std::find(std::begin(kStructureKeywords), std::end(kStructureKeywords), word) !=
           std::end(kStructureKeywords);
  }

  // A close of the kind `kind` (`width` bytes) at p_, inside a container of the other kind: a stray to pass
  // over, or the close of an enclosing container, the innermost having lost its own. The closes that come
  // after it are read both ways against the containers open here, innermost first; the reading that fits
  // more of them wins, and a tie keeps the enclosing close. So "[<< /B ] /C 1 >> ]" loses only the "]",
  // while "[<< /A 1 ] >>" ends the dictionary at the "]".
  bool StrayClose(char kind, size_t width) {
    const size_t open = static_cast<size_t>(depth_);
    auto openFromInside = [&](size_t i) { return open_[open - 1 - i]; };
    // Read as a stray, the closes after it end the containers from the innermost; read as the enclosing
    // close, they end those around the one it closes.
    size_t strayFit = 0;
    size_t closeFit = 0;
    bool strayFits = true;
    bool closeFits = open >= 2 && openFromInside(1) == kind;
    size_t seen = 0;
    LookAtCloses(p_ + width, [&](char close) {
      if (strayFits && seen < open && close == openFromInside(seen)) {
        ++strayFit;
      } else {
        strayFits = false;
      }
      if (closeFits && seen + 2 < open && close == openFromInside(seen + 2)) {
        ++closeFit;
      } else {
        closeFits = false;
      }
      ++seen;
      // On while the reading that is behind can still catch up.
      return strayFit > closeFit ? closeFits : strayFits;
    });
    return strayFit > closeFit;
  }

  // Calls `onClose` with the kind of each close after `from` that ends a container open at `from`, in order,
  // while it gives true. The look stops early at the text's end, at a keyword of the file's structure, at a
  // literal string that does not end, and when the parse has looked ahead more than its allowance, which
  // grows with what it has read: a look costs at most a constant and a multiple of what was read, so the
  // parse stays linear.
  template <class OnClose>
  void LookAtCloses(size_t from, OnClose onClose) {
    const size_t allowance = kLookAheadAllowance + kLookAheadPerByteRead * (p_ - start_);
    const size_t limit = lookedAhead_ >= allowance ? from : std::min(n_, from + (allowance - lookedAhead_));
    size_t nested = 0;
    size_t q = from;
    auto runEnd = [&](size_t i) {
      while (i < limit && IsRegular(At(i))) ++i;
      return i;
    };
    while (q < limit) {
      const unsigned char c = At(q);
      if (kWhiteBytes[c]) {
        ++q;
      } else if (c == '%') {
        while (q < limit && At(q) != '\n' && At(q) != '\r') ++q;
      } else if (c == '(') {
        // To its balancing ")", escapes passed over.
        size_t strings = 0;
        for (; q < limit; ++q) {
          const unsigned char b = At(q);
          if (b == '\\') {
            ++q;
          } else if (b == '(') {
            ++strings;
          } else if (b == ')' && --strings == 0) {
            break;
          }
        }
        if (q >= limit) break;
        ++q;
      } else if (c == '<' && !(q + 1 < n_ && At(q + 1) == '<')) {
        while (q < limit && At(q) != '>') ++q;  // a hexadecimal string
        ++q;
      } else if (c == '<' || c == '[') {
        ++nested;
        q += c == '[' ? 1 : 2;
      } else if (c == ']' || (c == '>' && q + 1 < n_ && At(q + 1) == '>')) {
        q += c == ']' ? 1 : 2;
        if (nested > 0) {
          --nested;
        } else if (!onClose(c == ']' ? kArrayOpen : kDictionaryOpen)) {
          break;
        }
      } else if (c == '/') {
        q = runEnd(q + 1);
      } else if (IsRegular(c)) {
        const size_t end = runEnd(q);
        if (IsStructureKeyword(t_.substr(q, end - q))) break;
        q = end;
      } else {
        ++q;  // ")", "{", "}", a lone ">"
      }
    }
    lookedAhead_ += std::min(q, n_) - from;
  }

  // A later equal key replaces the earlier pair in its place. Large dictionaries use a hash index so that
  // thousands of keys do not cost a search each.
  void AddPair(size_t base, KeyIndex& index, TPDFName* key, TPDFObject* value) {
    const std::span<const TPDFPair> pairs = std::span<const TPDFPair>(pairs_).subspan(base);
    int64_t at = -1;
    if (pairs.size() < kLinearKeySearch) {
      for (size_t i = 0; i < pairs.size() && at < 0; ++i)
        if (pairs[i].Key->Name == key->Name) at = static_cast<int64_t>(i);
    } else {
      if (index.Empty()) {
        for (size_t i = 0; i < pairs.size(); ++i) index.FindOrAdd(pairs, pairs[i].Key->Name, i);
      }
      at = index.FindOrAdd(pairs, key->Name, pairs.size());
    }
    if (at >= 0)
      pairs_[base + static_cast<size_t>(at)] = {key, value};
    else
      pairs_.push_back({key, value});
  }

  TPDFObject* ParseArray() {
    if (depth_ >= kMaxNesting) {
      PassOverNested();
      return Parsed(s_.NewEmptyArray());
    }
    open_[depth_++] = kArrayOpen;
    p_ += 1;
    TPDFArray* array = s_.NewEmptyArray();
    // The items gather on the parser's stack of items and move into the array once, at their count.
    const size_t base = items_.size();
    for (;;) {
      SkipWhite();
      TPDFObject* item = ParseValue();
      if (!item) {
        // A word that is no value ("x", a lost name's tail) is dropped; the items after it are the array's.
        if (SkipStray()) continue;
        break;
      }
      items_.push_back(item);
    }
    array->AdoptItems(std::span<TPDFObject* const>(items_).subspan(base));
    items_.resize(base);
    if (p_ < n_ && At(p_) == ']') ++p_;
    --depth_;
    return Parsed(array);
  }

  // Moves p_ past the array or dictionary that opens there, counting brackets instead of recursing.
  // Strings and comments are passed over as the parser reads them; an unterminated literal string
  // stops the pass where it starts, as it stops every value holding it.
  void PassOverNested() {
    size_t open = 0;
    while (p_ < n_) {
      const unsigned char c = At(p_);
      const bool pair = p_ + 1 < n_ && At(p_ + 1) == c;
      if (c == '[' || (c == '<' && pair)) {
        ++open;
        p_ += c == '[' ? 1 : 2;
      } else if (c == ']' || (c == '>' && pair)) {
        p_ += c == ']' ? 1 : 2;
        if (--open == 0) return;
      } else if (c == '(') {
        const size_t close = LiteralEnd();
        if (close == std::string_view::npos) return;
        p_ = close + 1;
      } else if (c == '<') {
        const size_t close = t_.find('>', p_);
        p_ = close == std::string_view::npos ? n_ : close + 1;
      } else if (c == '%') {
        while (p_ < n_ && At(p_) != '\n' && At(p_) != '\r') ++p_;
      } else {
        ++p_;
      }
    }
  }

  // Converts a number token after the scan has fixed up a leading or trailing ".".
  static double ConvertNumber(std::string_view token) {
    const size_t e = token.find('E');
    if (e != std::string_view::npos) {
      const double mantissa = StrToFloatSimple(token.substr(0, e));
      int64_t exponent64 = 0;
      if (!ParseDecimal<int64_t>(token.substr(e + 1), exponent64)) exponent64 = 0;
      const int32_t exponent = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(exponent64)));
      return exponent != 0 ? mantissa * std::pow(10.0, exponent) : mantissa;
    }
    if (token.find('.') == std::string_view::npos && token.size() < kShortIntegerToken) {
      int32_t value = 0;
      return ParseDecimal<int32_t>(token, value) ? value : 0;
    }
    return StrToFloatSimple(token);
  }

  // A token with a "0" put before a leading "." and after a trailing one, converted.
  static double ConvertFixedUp(std::string_view token) {
    const bool lead = token.front() == '.';
    const bool trail = token.back() == '.';
    if (!lead && !trail) return ConvertNumber(token);
    std::string fixed;
    fixed.reserve(token.size() + 2);
    if (lead) fixed.push_back('0');
    fixed += token;
    if (trail) fixed.push_back('0');
    return ConvertNumber(fixed);
  }

  TPDFObject* ParseNumberOrReference() {
    const size_t start = p_;
    size_t j = p_ + 1;
    bool dot = At(p_) == '.';
    bool exponent = false;
    while (j < n_) {
      const unsigned char c = At(j);
      if (IsDigit(c)) {
        ++j;
      } else if (c == 'E') {
        exponent = true;
        ++j;
      } else if (c == '.' && !dot) {
        dot = true;
        ++j;
      } else {
        break;
      }
    }
    if (exponent) {
      j = p_ + 1;
      while (j < n_ && (IsDigit(At(j)) || At(j) == '.' || At(j) == '-' || At(j) == 'E')) ++j;
    }
    const std::string_view token = t_.substr(start, j - start);
    // The common case, a short integer, is read here; it is all digits after an optional "-".
    // A real with digits on both sides of its point is what ConvertNumber gives StrToFloatSimple.
    double value = 0;
    int64_t exact = 0;  // a long integer that a double rounds, when it fits in 64 bits
    if (!dot && !exponent && token.size() < kShortIntegerToken) {
      value = ShortInteger(token);
    } else if (dot && !exponent && token.front() != '.' && token.back() != '.') {
      value = StrToFloatSimple(token);
    } else {
      value = ConvertFixedUp(token);
      if (!dot && !exponent && std::fabs(value) >= kDoubleExactIntegers && !ParseDecimal<int64_t>(token, exact))
        exact = 0;
    }
    p_ = j;

    if (!dot) {
      const size_t tokenEnd = p_;
      SkipWhite();
      // A generation may carry a "+" as a number may.
      if (p_ + 1 < n_ && At(p_) == '+' && IsDigit(At(p_ + 1))) ++p_;
      if (p_ < n_ && IsDigit(At(p_))) {
        size_t k = p_;
        bool secondDot = false;
        while (k < n_ && (IsDigit(At(k)) || (At(k) == '.' && !secondDot))) {
          if (At(k) == '.') secondDot = true;
          ++k;
        }
        const std::string_view second = t_.substr(p_, k - p_);
        p_ = k;
        SkipWhite();
        if (const size_t end = ReferenceKeywordEnd(); end != 0) {
          p_ = end;
          double generation = 0;
          if (secondDot) {
            generation = StrToFloatSimple(second);
          } else if (second.size() < kShortIntegerToken) {
            generation = ShortInteger(second);
          } else {
            int32_t g = 0;
            generation = ParseDecimal<int32_t>(second, g) ? g : 0;
          }
          return Parsed(s_.NewIndRef(TruncateToInt32(value), TruncateToInt32(generation)));
        }
      }
      p_ = tokenEnd;
    }
    TPDFNumeric* number = s_.NewNumber(value);
    // Past 2^53 a double rounds an integer; one that fits in 64 bits keeps its digits.
    if (exact != 0) [[unlikely]] number->SetInteger(exact);
    return Parsed(number);
  }

  // The end of the reference keyword "R" at p_, or 0 when none stands there.
  size_t ReferenceKeywordEnd() const { return pdf::ReferenceKeywordEnd(t_, p_); }

  // Position of the ")" that closes the literal string opening at p_; npos when the text ends first.
  // A string running further than a short scan is asked of the structure's closer, when it reads this text.
  size_t LiteralEnd() const {
    const char* const base = s_.StringsText.data();
    const bool closer = s_.StringCloser && base != nullptr && t_.data() >= base &&
                        t_.data() + n_ <= base + s_.StringsText.size();
    const size_t reach = closer ? std::min(n_, p_ + kLocalStringReach) : n_;
    const std::string_view t = t_.substr(0, reach);
    int depth = 1;
    for (size_t j = p_ + 1;; ++j) {
      j = FirstOfBytes<'\\', '(', ')'>(t, j);
      if (j >= reach) {
        if (reach == n_) break;
        const auto shift = static_cast<int64_t>(t_.data() - base);
        const int64_t close = s_.StringCloser(shift + static_cast<int64_t>(p_)) - shift;
        if (close < 0 || static_cast<size_t>(close) >= n_) return std::string_view::npos;
        if (s_.StringOverrun && (*s_.StringOverrun)(shift + close, depth_ == 0)) throw Overrun{};
        return static_cast<size_t>(close);
      }
      const unsigned char c = At(j);
      if (c == '\\' && j + 2 < n_) {
        const unsigned char e = At(j + 1);
        if (e == '(' || e == ')' || e == '\\') {
          ++j;
          continue;
        }
      }
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) return j;
      }
    }
    return std::string_view::npos;
  }

  TPDFObject* ParseLiteralString() {
    const size_t j = LiteralEnd();
    if (j == std::string_view::npos) return nullptr;
    std::string bytes = UnescapeBytes(t_.substr(p_ + 1, j - p_ - 1), true);
    p_ = j + 1;
    return Parsed(s_.NewString(std::move(bytes), false));
  }

  TPDFObject* ParseHexString() {
    size_t j = p_;
    while (j + 1 < n_ && At(j) != '>') ++j;
    const std::string_view token = TrimControls(t_.substr(p_ + 1, j - p_ - 1));
    p_ = j + 1;
    std::string bytes;
    bytes.reserve(token.size() / 2 + 1);
    int high = -1;
    for (unsigned char c : token) {
      const int v = HexValue(c);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        bytes.push_back(static_cast<char>(high << 4 | v));
        high = -1;
      }
    }
    if (high >= 0) bytes.push_back(static_cast<char>(high << 4));
    return Parsed(s_.NewString(std::move(bytes), true));
  }

  TPDFObject* ParseName() {
    size_t j = p_ + 1;
    while (j < n_ && IsRegular(At(j))) ++j;
    const std::string_view token = t_.substr(p_ + 1, j - p_ - 1);
    p_ = j;
    const size_t escape = token.find('#');
    if (escape == std::string_view::npos) return Parsed(s_.NewName(token));
    std::string name(token.substr(0, escape));
    name.reserve(token.size());
    for (size_t i = escape; i < token.size(); ++i) {
      if (token[i] == '#' && i + 2 < token.size()) {
        const int hi = HexValue(token[i + 1]);
        const int lo = HexValue(token[i + 2]);
        if (hi >= 0 && lo >= 0) {
          name.push_back(static_cast<char>(hi << 4 | lo));
          i += 2;
          continue;
        }
      }
      name.push_back(token[i]);
    }
    return Parsed(s_.NewName(name));
  }

  TPDFStructure& s_;
  const std::string_view t_;
  const size_t n_;
  size_t p_ = 0;
  int depth_ = 0;
  // The kinds of the open containers, outermost first (depth_ of them).
  std::array<char, kMaxNesting> open_;
  size_t start_ = 0;
  size_t lookedAhead_ = 0;  // bytes StrayClose has looked at
  // Items and pairs of the open containers, innermost last. Kept per thread, so that their memory
  // serves every parse instead of growing anew for each object.
  static std::vector<TPDFObject*>& ItemStack() {
    thread_local std::vector<TPDFObject*> stack;
    return stack;
  }
  static std::vector<TPDFPair>& PairStack() {
    thread_local std::vector<TPDFPair> stack;
    return stack;
  }
  std::vector<TPDFObject*>& items_;
  std::vector<TPDFPair>& pairs_;
  const size_t itemsBase_;
  const size_t pairsBase_;
};

}  // namespace detail

TPDFObject* TPDFStructure::ParseObjectAt(std::string_view text, int64_t start, int64_t& consumed) {
  consumed = 0;
  TPDFObject* result = nullptr;
  if (!text.empty() && start >= 1) {
    const size_t made = tracked_.size();
    try {
      detail::ObjectParser parser(*this, text);
      int64_t used = 0;
      result = parser.ParseAt(static_cast<size_t>(start - 1), used);
      consumed = used;
    } catch (const detail::ObjectParser::Overrun&) {
      // What this parse made is held by nothing outside it: it all goes.
      FreeFrom(made);
      consumed = -1;
      return nullptr;
    } catch (...) {
      // Damaged input must not reach the caller as an exception; what was made stays tracked.
      result = nullptr;
      consumed = 0;
    }
  }
  if (!result) {
    try {
      result = NewNull();
    } catch (...) {
      result = nullptr;
    }
  }
  return result;
}

}  // namespace pdf
