#include "pdfdoc/filters.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace pdf;
using namespace std::string_literals;

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Text-like data that compresses well but is not a single repeated run.
std::string Words(size_t n, unsigned seed) {
  static const char* const kWords[] = {"BT ", "/F1 ", "12 ", "Tf ", "(Hello) ", "Tj ", "ET\n", "0 0 m ", "re ", "f\n"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += kWords[rng() % 10];
  s.resize(n);
  return s;
}

// Compares long byte strings without printing them whole.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size() << ", first difference at "
                                       << i;
}

// ---- Flate ----

TEST(Flate, RoundTripsThroughCompressAndExpand) {
  for (const std::string& data : {"x"s, Words(1000, 1), RandomBytes(100000, 2), Words(3 << 20, 3)}) {
    const std::string packed = FlateCompress(data);
    ASSERT_FALSE(packed.empty());
    EXPECT_TRUE(SameBytes(FlateExpand(packed), data));
  }
}

TEST(Flate, EmptyInputGivesEmptyOutput) {
  EXPECT_EQ(FlateCompress(""), "");
  EXPECT_EQ(FlateExpand(""), "");
  EXPECT_EQ(FlateStore(""), "");
}

TEST(Flate, TruncatedStreamKeepsWhatWasInflated) {
  const std::string data = Words(200000, 4);
  const std::string packed = FlateCompress(data);
  for (size_t cut : {packed.size() / 4, packed.size() / 2, packed.size() - 5}) {
    const std::string out = FlateExpand(packed.substr(0, cut));
    EXPECT_GT(out.size(), data.size() * cut / packed.size() / 2) << "cut " << cut;
    EXPECT_TRUE(SameBytes(out, data.substr(0, out.size()))) << "cut " << cut;
  }
}

TEST(Flate, DamagedStreams) {
  const std::string data = Words(50000, 5);
  const std::string packed = FlateCompress(data);
  std::string badChecksum = packed;
  badChecksum.back() = static_cast<char>(badChecksum.back() ^ 0x55);
  std::string rawDeflate = packed.substr(2);

  EXPECT_TRUE(SameBytes(FlateExpand(badChecksum), data)) << "a wrong Adler-32 still keeps all data";
  EXPECT_TRUE(SameBytes(FlateExpand(packed + "garbage after the end"), data));
  EXPECT_EQ(FlateExpand(rawDeflate), "") << "no zlib header";
  EXPECT_EQ(FlateExpand("plain text, not zlib"), "");
  EXPECT_EQ(FlateExpand(packed.substr(0, 2)), "") << "header only";
}

TEST(Flate, StoreWritesOneStoredBlock) {
  EXPECT_EQ(FlateStore("abc"), Bytes({0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0x02, 0x4D, 0x01, 0x27}));
  const std::string max = RandomBytes(65535, 6);
  EXPECT_EQ(FlateStore(max).size(), max.size() + 11);
  for (const std::string& data : {max, RandomBytes(65536, 7), RandomBytes(300000, 8)})
    EXPECT_TRUE(SameBytes(FlateExpand(FlateStore(data)), data));
}

// ---- Predictors after Flate ----

struct PredictorCase {
  const char* name;
  TPDFFlateParms parms;  // Predictor, Colors, BitsPerComponent, Columns
  std::string rows;      // as stored (PNG rows start with their type byte)
  std::string expected;
};

TEST(FlatePredictor, DecodesRows) {
  const PredictorCase cases[] = {
      {"PNG filter types, 5 columns, short last row",
       {12, 1, 8, 5},
       Bytes({0, 1, 2, 3, 4, 5,         // None
              1, 200, 100, 1, 1, 1,     // Sub, wrapping modulo 256
              2, 1, 1, 1, 1, 1,         // Up
              3, 0, 0, 0, 0, 0,         // Average
              7, 9, 9, 9, 9, 9,         // unknown type: row as stored
              1, 5}),                   // Sub, completed with zeros
       Bytes({1, 2, 3, 4, 5, 200, 44, 45, 46, 47, 201, 45, 46, 47, 48, 100, 72, 59, 53, 50, 9, 9, 9, 9, 9, 5, 5, 5, 5,
              5})},
      {"PNG Paeth picks left, up, upper-left; ties in that order",
       {14, 1, 8, 3},
       Bytes({0, 10, 8, 8, 4, 1, 5, 1, 4, 254, 0, 0}),
       Bytes({10, 8, 8, 11, 13, 14, 9, 11, 11})},
      {"PNG 4-bit RGB steps two bytes to the left", {10, 3, 4, 2}, Bytes({1, 1, 2, 3}), Bytes({1, 2, 4})},
      {"PNG 16-bit gray steps two bytes", {11, 1, 16, 2}, Bytes({1, 1, 2, 3, 4}), Bytes({1, 2, 4, 6})},
      {"TIFF 8-bit RGB, each row starts afresh",
       {2, 3, 8, 2},
       Bytes({1, 2, 3, 1, 1, 1, 10, 10, 10, 250, 0, 1}),
       Bytes({1, 2, 3, 2, 3, 4, 10, 10, 10, 4, 10, 11})},
      {"TIFF 1-bit", {2, 1, 1, 8}, Bytes({0x80, 0xC0}), Bytes({0xFF, 0x80})},
      {"TIFF 2-bit, two colours", {2, 2, 2, 2}, Bytes({0x6D}), Bytes({0x63})},
      {"TIFF 4-bit wraps per sample", {2, 1, 4, 3}, Bytes({0x12, 0x30, 0xF2, 0x00}), Bytes({0x13, 0x60, 0xF1, 0x10})},
      {"TIFF 16-bit carries into the high byte", {2, 1, 16, 2}, Bytes({0x00, 0xFF, 0x00, 0x01}),
       Bytes({0x00, 0xFF, 0x01, 0x00})},
      {"other predictor: rows unchanged, last row padded", {5, 1, 8, 3}, Bytes({1, 2, 3, 4}), Bytes({1, 2, 3, 4, 0, 0})},
      {"zero columns", {12, 1, 8, 0}, Bytes({0, 1, 2}), ""},
      {"negative bits", {12, 1, -8, 4}, Bytes({0, 1, 2}), ""},
      {"row too wide to be an image", {12, 4, 16, 1 << 30}, Bytes({0, 1, 2}), ""},
      {"row size overflows", {2, INT_MAX, INT_MAX, INT_MAX}, Bytes({0, 1, 2}), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FlateExpandPredicted(FlateCompress(c.rows), c.parms), c.expected) << c.name;
}

// ---- RunLength ----

TEST(RunLength, Decodes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"\x02" "abc" "\xFE" "x" "\x80", "abcxxx"},
      {"\x81z", std::string(128, 'z')},
      {"\x00" "a" "\x80" "\x00" "b"s, "a"},  // 128 ends the data
      {"\x00" "a"s, "a"},                     // no end marker
      {"\x05" "ab", "ab"},                   // literal run cut short
      {"\x01" "ab" "\xFF", "ab"},            // repeat without its byte
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RunLengthDecode(c.in), c.out);

  std::string many;
  for (int i = 0; i < 100; ++i) many += "\x81z";
  EXPECT_EQ(RunLengthDecode(many), std::string(12800, 'z'));
}

// ---- ASCII85 ----

TEST(ASCII85, Decodes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"87cURD]i,\"Ebo7~>", "Hello World"},
      {"87cUR D]i,\n\"Eb\to7 ~>", "Hello World"},  // white space dropped
      {"z~>", std::string(4, '\0')},
      {"z z~>", std::string(8, '\0')},
      {"!!!!~>", std::string(3, '\0')},    // final group of four
      {"!~>", ""},                         // a single trailing character holds no byte
      {"uuuuu~>", std::string(4, '\0')},   // group out of range
      {"uuuu~>", std::string(3, '\0')},    // final group out of range
      {"z~>!!!!!", std::string(4, '\0')},  // data ends at the mark
      {"87cURD]i,\"Ebo7", ""},             // no end mark
      {"z~ >", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ASCII85Decode(c.in), c.out) << c.in;
}

TEST(ASCII85, EncodesAndRoundTrips) {
  EXPECT_EQ(ASCII85Encode(""), "~>");
  EXPECT_EQ(ASCII85Encode(std::string(4, '\0')), "z~>");
  EXPECT_EQ(ASCII85Encode(std::string(3, '\0')), "!!!!~>");
  EXPECT_EQ(ASCII85Encode("Hello World"), "87cURD]i,\"Ebo7~>");
  // 15 groups make 75 characters, which ends the line.
  std::string line;
  for (int i = 0; i < 15; ++i) line += "@:<SQ";
  EXPECT_EQ(ASCII85Encode(std::string(64, 'a')), line + "\r\n@:<SQ~>");

  for (size_t n : {1, 2, 3, 4, 5, 7, 8, 1000})
    EXPECT_TRUE(SameBytes(ASCII85Decode(ASCII85Encode(RandomBytes(n, 9))), RandomBytes(n, 9)));
}

// ---- ASCIIHex ----

TEST(ASCIIHex, DecodesEnclosedText) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"<41 42 43>>", "ABC"},        // ASCIIHexDecode wraps the data, whose own '>' is dropped
      {"<414>", "\x41\x40"},         // odd count gets a trailing 0
      {"<4G>", "\0"s},               // a pair that is not hex gives 0
      {"<ZZ41>", "\0A"s},
      {"<41>42>", "AB"},             // data after an inner '>' is decoded too
      {"<6a6B>", "jk"},
      {"<4\n1\t4 2>", "AB"},
      {"<>", ""},
      {"414243", ""},                // not enclosed
      {"<41", ""},
      {">", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ASCIIHexText(c.in), c.out) << c.in;
}

// ---- LZW ----

// A reference encoder (dictionary side, as a writer would see it). Codes grow when the
// next free code reaches 2^width (one code later without early change); the table is
// cleared before code 4094 would be made.
std::string LzwEncode(const std::string& data, bool earlyChange, bool writeEnd = true) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  int width = 9;
  auto put = [&](int code) {
    acc = (acc << width) | static_cast<uint32_t>(code);
    bits += width;
    while (bits >= 8) {
      out += static_cast<char>((acc >> (bits - 8)) & 0xFF);
      bits -= 8;
    }
  };
  std::map<std::string, int> dict;
  int next = 258;
  auto reset = [&] {
    dict.clear();
    for (int i = 0; i < 256; ++i) dict[std::string(1, static_cast<char>(i))] = i;
    next = 258;
  };
  auto grow = [&] {
    ++next;
    if (next == (1 << width) + (earlyChange ? 0 : 1) && width < 12) ++width;
  };
  reset();
  put(256);
  std::string w;
  for (char c : data) {
    if (dict.count(w + c)) {
      w += c;
      continue;
    }
    put(dict[w]);
    dict[w + c] = next;
    grow();
    w = std::string(1, c);
    if (next == 4094) {
      put(256);
      width = 9;
      reset();
    }
  }
  if (!w.empty()) {
    put(dict[w]);
    grow();
  }
  if (writeEnd) put(257);
  if (bits > 0) out += static_cast<char>((acc << (8 - bits)) & 0xFF);
  return out;
}

TEST(LZW, DecodesKnownStream) {
  EXPECT_EQ(LZWDecode(Bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01})), "-----A---B");
}

TEST(LZW, RoundTripsAcrossWidthChangesAndClears) {
  for (bool early : {true, false})
    for (const std::string& data : {"a"s, Words(3000, 10), RandomBytes(20000, 11), Words(200000, 12)})
      EXPECT_TRUE(SameBytes(LZWDecode(LzwEncode(data, early), early), data)) << "early " << early;
}

TEST(LZW, DamagedStreams) {
  const std::string data = Words(20000, 13);
  EXPECT_TRUE(SameBytes(LZWDecode(LzwEncode(data, true, false)), data)) << "no end code: nothing invented from padding";
  const std::string packed = LzwEncode(data, true);
  const std::string out = LZWDecode(packed.substr(0, packed.size() / 2));
  EXPECT_GT(out.size(), data.size() / 4);
  EXPECT_TRUE(SameBytes(out, data.substr(0, out.size())));
  EXPECT_EQ(LZWDecode(""), "");
  EXPECT_EQ(LZWDecode(Bytes({0x80, 0x40, 0x20})), "") << "clear codes, then end";
}

TEST(LZW, TiffPredictorIsBytewiseOnCompleteRows) {
  const std::string packed = LzwEncode(Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), true);
  EXPECT_EQ(LZWDecode(packed, true, TPDFLZWParms{2, 2, 8, 2}), Bytes({1, 2, 4, 6, 5, 6, 12, 14, 9}));
  EXPECT_EQ(LZWDecode(packed, true, TPDFLZWParms{2, 2, 16, 2}), Bytes({1, 2, 4, 6, 5, 6, 12, 14, 9}))
      << "BitsPerComponent is not used";
  EXPECT_EQ(LZWDecode(packed, true, TPDFLZWParms{12, 1, 8, 3}), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}))
      << "PNG predictors are not applied after LZW";
  EXPECT_EQ(LZWDecode(packed, true, TPDFLZWParms{2, 0, 8, 2}), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(LZW, RepeatedLastSlotCannotGrowWithoutBound) {
  // Fill the table, then keep naming code 4095: each such code stores a longer entry at 4095.
  std::vector<int> codes(1 + 3837, 'A');
  const size_t repeats = 12000;
  codes.insert(codes.end(), repeats, 4095);
  std::string packed;
  uint32_t acc = 0;
  int bits = 0, width = 9, next = 258;
  for (size_t i = 0; i < codes.size(); ++i) {
    acc = (acc << width) | static_cast<uint32_t>(codes[i]);
    bits += width;
    while (bits >= 8) {
      packed += static_cast<char>((acc >> (bits - 8)) & 0xFF);
      bits -= 8;
    }
    if (next < 4096) ++next;
    if (next == (1 << width) && width < 12) ++width;
  }
  const std::string out = LZWDecode(packed);
  EXPECT_LE(out.size(), repeats * (TPDFLZWDecompressor::kMaxEntryLength + 1) + codes.size());
  EXPECT_GT(out.size(), repeats * 1000);
}

}  // namespace
