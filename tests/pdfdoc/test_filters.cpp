/*
 * Tests the PDF stream decoders: Flate with PNG and TIFF predictors, RunLength, ASCII85, ASCIIHex
 * and LZW, then the filter chain a TPDFStream applies from its dictionary. Small helpers build the
 * inputs: seeded random or word-like bytes, a hex encoder, an MSB-first bit packer and a reference
 * LZW encoder. The decoders are checked against round trips, against hand-made damaged streams and
 * against inputs that would expand past kMaxDecodedBytes. The stream tests parse dictionaries
 * through a TPDFStructure, resolve references through its callback or a given resolver, and check
 * that SetData keeps Filter and Length in step with the stored bytes.
 */
#include "pdfdoc/filters.h"
#include "pdfdoc/object.h"
#include "pdfdoc/structure.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace pdf;
using namespace std::string_literals;

namespace {

// Each value is cast to char, so tables can hold zero bytes and bytes above 127, which a plain
// string literal could not give.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// The same seed always yields the same bytes, so a test can build an input twice and compare, as
// the ASCII85 round trip does.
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
  // The last word may be cut so the result is exactly n bytes long.
  s.resize(n);
  return s;
}

// Compares long byte strings without printing them whole.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // The scan stops at the shorter length, so when one string is a prefix of the other the reported
  // index is the shorter size.
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size() << ", first difference at "
                                       << i;
}

// Hexadecimal text of the bytes, as an ASCIIHexDecode stream holds them.
std::string ASCIIHexEncodeForTest(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  // The trailing '>' is the end mark ASCIIHexDecode looks for; stream tests pass this text without
  // any leading '<'.
  return out + ">";
}

// ---- Flate ----

TEST(Flate, RoundTripsThroughCompressAndExpand) {
  // Inputs run from one byte to 3 MiB and mix compressible text with random bytes that do not
  // compress.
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
    // For a cut at a quarter of the packed size, more than about 25000 of the 200000 bytes (one
    // eighth) must come back, as an exact prefix.
    EXPECT_GT(out.size(), data.size() * cut / packed.size() / 2) << "cut " << cut;
    EXPECT_TRUE(SameBytes(out, data.substr(0, out.size()))) << "cut " << cut;
  }
}

TEST(Flate, DamagedStreams) {
  const std::string data = Words(50000, 5);
  const std::string packed = FlateCompress(data);
  std::string badChecksum = packed;
  badChecksum.back() = static_cast<char>(badChecksum.back() ^ 0x55);
  // Dropping the first two bytes leaves deflate data without the zlib header, which FlateExpand
  // must reject as a whole.
  std::string rawDeflate = packed.substr(2);

  EXPECT_TRUE(SameBytes(FlateExpand(badChecksum), data)) << "a wrong Adler-32 still keeps all data";
  EXPECT_TRUE(SameBytes(FlateExpand(packed + "garbage after the end"), data));
  EXPECT_EQ(FlateExpand(rawDeflate), "") << "no zlib header";
  EXPECT_EQ(FlateExpand("plain text, not zlib"), "");
  EXPECT_EQ(FlateExpand(packed.substr(0, 2)), "") << "header only";
}

TEST(Flate, StoreWritesOneStoredBlock) {
  EXPECT_EQ(FlateStore("abc"), Bytes({0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0x02, 0x4D, 0x01, 0x27}));
  // 65535 bytes fit one stored block with 11 bytes added; inputs of 65536 and 300000 bytes must
  // still expand back intact.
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

// In the Paeth case, the second byte of row two has left 11, up 8 and upper-left 10, so the
// estimate is 9 with distances 2, 1 and 1; the tie between up and upper-left goes to up, giving 5
// + 8 = 13.
TEST(FlatePredictor, DecodesRows) {
  // In the first case the Sub row gives 200, then 200 + 100 = 300 mod 256 = 44, then 45, 46, 47;
  // the Up row adds 1 to each of those; the Average row takes floor((left + up) / 2), so (0 + 201)
  // / 2 = 100, then (100 + 45) / 2 = 72.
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
      {"TIFF 12-bit samples across byte edges", {2, 1, 12, 2}, Bytes({0x12, 0x34, 0x56}), Bytes({0x12, 0x35, 0x79})},
      {"TIFF 32-bit samples stay as stored", {2, 1, 32, 2}, Bytes({0, 0, 0, 1, 0, 0, 0, 1}), Bytes({0, 0, 0, 1, 0, 0, 0, 1})},
      {"other predictor: rows unchanged, last row padded", {5, 1, 8, 3}, Bytes({1, 2, 3, 4}), Bytes({1, 2, 3, 4, 0, 0})},
      {"zero columns", {12, 1, 8, 0}, Bytes({0, 1, 2}), ""},
      {"negative bits", {12, 1, -8, 4}, Bytes({0, 1, 2}), ""},
      {"row too wide to be an image", {12, 4, 16, 1 << 30}, Bytes({0, 1, 2}), ""},
      {"row size overflows", {2, INT_MAX, INT_MAX, INT_MAX}, Bytes({0, 1, 2}), ""},
  };
  // Rows are compressed first, so the predictor runs on FlateExpand's output; for instance the
  // TIFF 12-bit samples 0x123 and 0x456 sum to 0x579, and the 4-bit row F, 2, 0 becomes F, 1 (17
  // mod 16), 1.
  for (const auto& c : cases)
    EXPECT_EQ(FlateExpandPredicted(FlateCompress(c.rows), c.parms), c.expected) << c.name;
}

// ---- RunLength ----

TEST(RunLength, Decodes) {
  // Literals are split after hex escapes, as in "\x02" "abc", because \x would otherwise swallow
  // the hex letters that follow; the s suffix keeps the embedded zero bytes.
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
  // A length byte n below 128 copies the next n + 1 bytes, and one above 128 repeats the next byte
  // 257 − n times, so "\xFE" gives three copies and "\x81" gives 128.
  for (const auto& c : cases) EXPECT_EQ(RunLengthDecode(c.in), c.out);

  std::string many;
  for (int i = 0; i < 100; ++i) many += "\x81z";
  // 100 runs of 128 copies make 12800 bytes, so consecutive repeat runs must not reset the output.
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
      {"z~ >", std::string(4, '\0')},     // '~' and '>' kept, the blank between them dropped
      {"z~\r\n>", std::string(4, '\0')},
      {"z~ >!", ""},                      // kept text does not end in "~>"
      {"z~>!!!!!~ >", std::string(4, '\0')},  // a direct mark still ends the data
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ASCII85Decode(c.in), c.out) << c.in;
}

TEST(ASCII85, EncodesAndRoundTrips) {
  // The end mark is written even for empty input, and "z" stands only for a whole group of four
  // zeros, never for a shorter final group.
  EXPECT_EQ(ASCII85Encode(""), "~>");
  EXPECT_EQ(ASCII85Encode(std::string(4, '\0')), "z~>");
  EXPECT_EQ(ASCII85Encode(std::string(3, '\0')), "!!!!~>");
  EXPECT_EQ(ASCII85Encode("Hello World"), "87cURD]i,\"Ebo7~>");
  // 15 groups make 75 characters, which ends the line.
  std::string line;
  for (int i = 0; i < 15; ++i) line += "@:<SQ";
  // 64 bytes make 16 groups; the sixteenth starts the line after the CR LF, and the end mark
  // follows it.
  EXPECT_EQ(ASCII85Encode(std::string(64, 'a')), line + "\r\n@:<SQ~>");

  // Lengths 1 to 8 cover every size of final partial group as well as whole groups.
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

// Writes codes most significant bit first; the last byte is padded with zero bits.
class CodePacker {
 public:
  // Bits collect in acc_, and whole bytes leave from its top; bits_ stays below 8 after each call,
  // so with the widths used here (at most 12) no pending bit is lost from the 32-bit accumulator.
  void Put(int code, int width) {
    acc_ = (acc_ << width) | static_cast<uint32_t>(code);
    bits_ += width;
    while (bits_ >= 8) {
      out_ += static_cast<char>((acc_ >> (bits_ - 8)) & 0xFF);
      bits_ -= 8;
    }
  }
  std::string Finish() {
    // The leftover bits move to the top of one byte, and the low bits of that byte are zero.
    if (bits_ > 0) out_ += static_cast<char>((acc_ << (8 - bits_)) & 0xFF);
    return out_;
  }

 private:
  std::string out_;
  uint32_t acc_ = 0;
  int bits_ = 0;
};

// A reference encoder (dictionary side, as a writer would see it). Codes grow when the
// next free code reaches 2^width (one code later without early change); the table is
// cleared before code 4094 would be made.
std::string LzwEncode(const std::string& data, bool earlyChange, bool writeEnd = true) {
  CodePacker packer;
  // 256 is the clear code and 257 the end code, so the first dictionary entry made is 258.
  int width = 9;
  auto put = [&](int code) { packer.Put(code, width); };
  std::map<std::string, int> dict;
  int next = 258;
  auto reset = [&] {
    dict.clear();
    for (int i = 0; i < 256; ++i) dict[std::string(1, static_cast<char>(i))] = i;
    next = 258;
  };
  auto grow = [&] {
    ++next;
    // With early change the width grows as next reaches 512, 1024 and 2048; without it, at 513,
    // 1025 and 2049; 12 bits is the limit.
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
    // The clear code goes out at the current width before width returns to 9, because a decoder
    // reads it before resetting.
    if (next == 4094) {
      put(256);
      width = 9;
      reset();
    }
  }
  // The pending string still needs its code, and grow may widen the end code written after it, as
  // the decoder's count would.
  if (!w.empty()) {
    put(dict[w]);
    grow();
  }
  if (writeEnd) put(257);
  return packer.Finish();
}

TEST(LZW, DecodesKnownStream) {
  EXPECT_EQ(LZWDecode(Bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01})), "-----A---B");
}

TEST(LZW, RoundTripsAcrossWidthChangesAndClears) {
  // Both EarlyChange settings are checked, and LZWDecode is told which one each stream uses.
  for (bool early : {true, false})
    for (const std::string& data : {"a"s, Words(3000, 10), RandomBytes(20000, 11), Words(200000, 12)})
      EXPECT_TRUE(SameBytes(LZWDecode(LzwEncode(data, early), early), data)) << "early " << early;
}

TEST(LZW, DamagedStreams) {
  const std::string data = Words(20000, 13);
  // Without an end code, the zero padding of the last byte must not be read as a further code.
  EXPECT_TRUE(SameBytes(LZWDecode(LzwEncode(data, true, false)), data)) << "no end code: nothing invented from padding";
  const std::string packed = LzwEncode(data, true);
  // Half the packed bytes must still yield more than a quarter of the text, as an exact prefix.
  const std::string out = LZWDecode(packed.substr(0, packed.size() / 2));
  EXPECT_GT(out.size(), data.size() / 4);
  EXPECT_TRUE(SameBytes(out, data.substr(0, out.size())));
  EXPECT_EQ(LZWDecode(""), "");
  EXPECT_EQ(LZWDecode(Bytes({0x80, 0x40, 0x20})), "") << "clear codes, then end";
}

TEST(LZW, TiffPredictorIsBytewiseOnCompleteRows) {
  const std::string packed = LzwEncode(Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), true);
  // Colors 2 and Columns 2 make 4-byte rows where each byte adds the one two places left: 1, 2, 3,
  // 4 gives 1, 2, 4, 6 and 5, 6, 7, 8 gives 5, 6, 12, 14; the ninth byte is an incomplete row and
  // stays 9.
  EXPECT_EQ(LZWDecode(packed, true, TPDFLZWParms{2, 2, 8, 2}), Bytes({1, 2, 4, 6, 5, 6, 12, 14, 9}));
  EXPECT_EQ(LZWDecode(packed, true, TPDFLZWParms{2, 2, 16, 2}), Bytes({1, 2, 4, 6, 5, 6, 12, 14, 9}))
      << "BitsPerComponent is not used";
  EXPECT_EQ(LZWDecode(packed, true, TPDFLZWParms{12, 1, 8, 3}), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}))
      << "PNG predictors are not applied after LZW";
  EXPECT_EQ(LZWDecode(packed, true, TPDFLZWParms{2, 0, 8, 2}), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Packs codes as the encoder above would, for streams no encoder writes.
std::string PackCodes(const std::vector<int>& codes) {
  CodePacker packer;
  // Widths follow the encoder's early-change rule, but the table is never cleared, so codes up to
  // 4095 can be written; next stops at 4096.
  int width = 9, next = 258;
  for (int code : codes) {
    packer.Put(code, width);
    if (next < 4096) ++next;
    if (next == (1 << width) && width < 12) ++width;
  }
  return packer.Finish();
}

// Fills the table with "AA" entries, then names code 4095 `repeats` times: each such code
// stores a longer entry in the last slot.
std::string LastSlotStream(size_t repeats) {
  std::vector<int> codes(1 + 3837, 'A');
  codes.insert(codes.end(), repeats, 4095);
  return PackCodes(codes);
}

TEST(LZW, RepeatedLastSlotCannotGrowWithoutBound) {
  const size_t repeats = 12000;
  const std::string out = LZWDecode(LastSlotStream(repeats));
  // The bound allows each repeated code at most kMaxEntryLength + 1 bytes and each of the 3838
  // filler codes two bytes.
  EXPECT_LE(out.size(), repeats * (TPDFLZWDecompressor::kMaxEntryLength + 1) + 3838 * 2);
  // More than 1000 bytes per repeat on average shows that the last slot keeps giving long entries.
  EXPECT_GT(out.size(), repeats * 1000);
  EXPECT_EQ(out.find_first_not_of('A'), std::string::npos);
}

// zlib stream of `n` zero bytes, made without holding them.
std::string ZeroBomb(size_t n) {
  z_stream zs{};
  deflateInit(&zs, Z_BEST_COMPRESSION);
  // The same 1 MiB zero chunk is fed again and again, so memory holds one chunk plus the
  // compressed output, never n bytes.
  const std::string chunk(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  for (size_t left = n;;) {
    const size_t take = std::min(left, chunk.size());
    left -= take;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    zs.avail_in = static_cast<uInt>(take);
    // Z_FINISH goes only with the last chunk; when n is 0, the first pass is also the last and has
    // no input.
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int status;
    // deflate is called again while it fills the whole buffer, so all output for this input is
    // drained before the next chunk.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      status = deflate(&zs, flush);
      out.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
    if (status == Z_STREAM_END) break;
  }
  deflateEnd(&zs);
  return out;
}

// Each decoder stops at the output cap and keeps what it has (one test each, so they run in parallel).
void ExpectCapped(const std::string& out, char fill) {
  // The output must be exactly kMaxDecodedBytes long and hold only fill bytes, so nothing past the
  // cap and nothing else is kept.
  EXPECT_EQ(out.size(), kMaxDecodedBytes);
  EXPECT_EQ(out.find_first_not_of(fill), std::string::npos);
}
// One MiB past the cap makes sure each bomb would exceed it.
constexpr size_t kOverCap = kMaxDecodedBytes + (1 << 20);

TEST(DecodedSize, FlateBombStopsAtTheCap) { ExpectCapped(FlateExpand(ZeroBomb(kOverCap)), '\0'); }

TEST(DecodedSize, RunLengthStopsAtTheCap) {
  std::string runs;
  // Each "\x81z" expands to 128 bytes, so kOverCap / 128 pairs come within 127 bytes of kOverCap,
  // still past the cap.
  for (size_t n = 0; n < kOverCap / 128; ++n) runs += "\x81z";
  ExpectCapped(RunLengthDecode(runs), 'z');
}

TEST(DecodedSize, LZWStopsAtTheCap) {
  ExpectCapped(LZWDecode(LastSlotStream(kOverCap / TPDFLZWDecompressor::kMaxEntryLength + 4096)), 'A');
}

// ---- TPDFStream: filter chain and new data ----

TEST(StreamDecode, AppliesTheFilterChain) {
  const std::string text = Words(3000, 14);
  const std::string flate = FlateCompress(text);
  // With Predictor 12 and Columns 5 both rows use Up: the first row against zeros gives 1, 1, 1,
  // 1, 1, and the second adds those to 1, 2, 3, 4, 5, giving 2, 3, 4, 5, 6.
  const std::string rows = Bytes({2, 1, 1, 1, 1, 1, 2, 1, 2, 3, 4, 5});
  const std::string rowsOut = Bytes({1, 1, 1, 1, 1, 2, 3, 4, 5, 6});
  // A Length alone applies no filter; abbreviated names and keys such as /Fl, /RL, /A85 and /DP
  // work; non-name array items and a string Filter are skipped; DCTDecode output stays encoded;
  // Columns 4.6 acts as 5; a string Predictor is ignored.
  const struct {
    const char* dict;
    std::string data, expected;
  } cases[] = {
      {"<< /Length 3 >>", flate, flate},
      {"<< /Filter /FlateDecode >>", flate, text},
      {"<< /Filter /Fl >>", flate, text},
      {"<< /Filter [/ASCII85Decode /FlateDecode] >>", ASCII85Encode(flate), text},
      {"<< /Filter [/FlateDecode /DCTDecode] >>", FlateCompress("\xFF\xD8jpeg"), "\xFF\xD8jpeg"},
      {"<< /Filter [1 (x) /FlateDecode] >>", flate, text},
      {"<< /Filter (FlateDecode) >>", flate, flate},
      {"<< /Filter /AHx >>", "41>", "41>"},
      {"<< /Filter /LZW >>", "abc", "abc"},
      {"<< /Filter /ASCIIHexDecode >>", "41 42 43>", "ABC"},
      {"<< /Filter /ASCIIHexDecode >>", "41>42", "AB"},
      {"<< /Filter /RL >>", "\x02" "abc" "\xFE" "x" "\x80", "abcxxx"},
      {"<< /Filter /A85 >>", "z~>", std::string(4, '\0')},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >> >>", FlateCompress(rows), rowsOut},
      {"<< /Filter /FlateDecode /DP << /Predictor 12 /Columns 5 >> >>", FlateCompress(rows), rowsOut},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4.6 >> >>", FlateCompress(rows), rowsOut},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 1 /Columns 5 >> >>", FlateCompress(rows), rows},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor (12) /Columns 5 >> >>", FlateCompress(rows), rows},
      {"<< /Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 5 >>] >>",
       ASCIIHexEncodeForTest(FlateCompress(rows)), rowsOut},
      {"<< /Filter [/FlateDecode /LZW] /DecodeParms [<< /Predictor 12 /Columns 5 >>] >>",
       FlateCompress(rows), rowsOut},
      {"<< /Filter /LZWDecode >>", LzwEncode(text, true), text},
      {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>", LzwEncode(text, false), text},
      {"<< /Filter /LZWDecode /DecodeParms << /Predictor 2 /Colors 2 /Columns 2 >> >>",
       LzwEncode(Bytes({1, 2, 3, 4}), true), Bytes({1, 2, 4, 6})},
  };
  // A DecodeParms array pairs with the Filter array by position, so null leaves the first filter
  // without parameters.
  for (const auto& c : cases) {
    TPDFStructure s;
    TPDFStream* stream = s.NewStreamFrom(c.data, As<TPDFDictionary>(s.ParseText(c.dict)));
    EXPECT_TRUE(SameBytes(stream->DecodedData(), c.expected)) << c.dict;
  }
}

TEST(StreamDecode, ResolvesReferences) {
  TPDFStructure s;
  std::map<int32_t, TPDFObject*> objects{{7, s.ParseText("/FlateDecode")},
                                         {8, s.ParseText("<< /Predictor 12 /Columns 5 >>")},
                                         {9, s.ParseText("[/ASCIIHexDecode 7 0 R]")},
                                         {10, s.ParseText("5")},
                                         {11, s.ParseText("[null << /Predictor 12 /Columns 5 >>]")}};
  // Objects are looked up by number alone, whatever the generation; an unknown number gives
  // nullptr.
  s.OnResolveReference = [&](TPDFIndRef*, int32_t number, int32_t) -> TPDFObject* {
    auto it = objects.find(number);
    return it == objects.end() ? nullptr : it->second;
  };
  const std::string rows = Bytes({2, 1, 2, 3, 4, 5});
  const std::string packed = FlateCompress(rows);
  auto decode = [&](const char* dict, const std::string& data, const TPDFStream::ReferenceResolver& resolver = {}) {
    std::string out;
    s.NewStreamFrom(data, As<TPDFDictionary>(s.ParseText(dict)))->Decode(out, resolver);
    return out;
  };
  // Filter, DecodeParms and a Columns value inside the parameters all resolve through the
  // structure's callback.
  EXPECT_EQ(decode("<< /Filter 7 0 R /DecodeParms 8 0 R >>", packed), Bytes({1, 2, 3, 4, 5}));
  EXPECT_EQ(decode("<< /Filter 7 0 R /DecodeParms << /Predictor 12 /Columns 10 0 R >> >>", packed),
            Bytes({1, 2, 3, 4, 5}));
  EXPECT_EQ(decode("<< /Filter 9 0 R >>", ASCIIHexEncodeForTest(packed)), rows);
  EXPECT_EQ(decode("<< /Filter 99 0 R >>", packed), packed) << "an unresolved filter leaves the data";
  EXPECT_EQ(decode("<< /Filter /FlateDecode /DecodeParms [8 0 R] >>", packed), rows)
      << "array items are not resolved";

  // A given resolver replaces the structure's for "Filter", but not for the parameters.
  const TPDFStream::ReferenceResolver toHex = [&](TPDFIndRef*) { return s.ParseText("/ASCIIHexDecode"); };
  // toHex answers every reference, so 7 0 R, which the structure would read as FlateDecode,
  // decodes as ASCIIHex here.
  EXPECT_EQ(decode("<< /Filter 7 0 R >>", "414243", toHex), "ABC");
  // DecodeParms 11 0 R still resolves through the structure, and its second entry applies the
  // predictor to the Flate step.
  EXPECT_EQ(decode("<< /Filter [7 0 R /FlateDecode] /DecodeParms 11 0 R >>", ASCIIHexEncodeForTest(packed), toHex),
            Bytes({1, 2, 3, 4, 5}));
}

TEST(StreamDecode, SetDataKeepsLengthAndFilterInStep) {
  TPDFStructure s;
  // The dictionary starts with a stale Length and a filter that SetData must replace.
  auto* dict = As<TPDFDictionary>(s.ParseText("<< /Filter /ASCIIHexDecode /DecodeParms << /K 1 >> /Length 3 >>"));
  TPDFStream* stream = s.NewStreamFrom("414", dict);
  const std::string text = Words(5000, 15);
  // true compresses the text with Flate: Filter moves to the end as /FlateDecode, Length takes the
  // new size in place, and the DecodeParms entry stays.
  stream->SetData(text, true);
  EXPECT_EQ(dict->ToString(), "<<\n/DecodeParms <<\n/K 1\n>>\n/Length " + std::to_string(stream->Data.size()) +
                                  "\n/Filter /FlateDecode\n>>\n");
  EXPECT_LT(stream->Data.size(), text.size());
  EXPECT_TRUE(SameBytes(stream->DecodedData(), text));
  EXPECT_TRUE(stream->Modified);

  // With false the bytes are stored as given and the Filter entry is removed.
  stream->SetData("plain", false);
  EXPECT_EQ(dict->GetValue("Filter"), nullptr);
  EXPECT_EQ(stream->DecodedData(), "plain");

  // DecodedText must give back the same UTF-16 text, including characters outside Latin-1.
  stream->SetText(u"Gr\u00FC\u00DFe \u20AC", true);
  EXPECT_EQ(stream->DecodedText(), u"Gr\u00FC\u00DFe \u20AC");
}

}  // namespace
