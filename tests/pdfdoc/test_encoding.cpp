/*
 * Unit tests for the PDF text and date helpers: the PDFDoc byte table and its reverse lookup, PDF
 * text string encoding and decoding, UTF-8 and UTF-16 conversion with error and byte-order-mark
 * modes, PDF date strings in set time zones, real-number formatting, zero padding and fixed-width
 * table entries. Most tests are tables of input and expected output run in a loop. Text results
 * are compared through Hex, so a failure prints code units or bytes rather than unreadable
 * characters. The date fixture saves TZ before each test and restores it after, so changing zones
 * never leaks into other tests.
 */
#include "pdfdoc/encoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <optional>

namespace pdf {
namespace {

// Builds a byte string from integers so bytes of 0x80 and above can be written as plain numbers,
// each cast to char one at a time.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// Readable failure output for UTF-16 texts.
std::string Hex(const std::u16string& text) {
  std::string out;
  // Eight bytes hold "%04X " (five characters) plus the terminating NUL, so snprintf never
  // truncates a 16-bit unit.
  char buffer[8];
  for (char16_t u : text) {
    std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(u));
    out += buffer;
  }
  return out;
}

// Byte overload: each byte is read as unsigned char so 0xFF prints as "FF", not as a sign-extended
// value.
std::string Hex(const std::string& bytes) {
  std::string out;
  char buffer[8];
  for (unsigned char b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", b);
    out += buffer;
  }
  return out;
}

// ---- PDF text strings ----

TEST(PDFDocEncoding, TableEntriesAndReverseLookup) {
  // Each entry pairs a byte with the UTF-16 unit the table must hold, mixing identity entries,
  // remapped entries and 0xFFFD gaps.
  const struct {
    int byte;
    char16_t unit;
  } entries[] = {{0x00, 0x0000}, {0x15, 0x0015}, {0x16, 0x0017}, {0x17, 0x0017}, {0x18, 0x02D8},
                 {0x1F, 0x02DC}, {0x41, 0x0041}, {0x7F, 0xFFFD}, {0x80, 0x2022}, {0x8A, 0x2212},
                 {0x92, 0x2122}, {0x93, 0xFB01}, {0x9E, 0x017E}, {0x9F, 0xFFFD}, {0xA0, 0x20AC},
                 {0xA1, 0x00A1}, {0xAD, 0xFFFD}, {0xE9, 0x00E9}, {0xFF, 0x00FF}};
  for (const auto& e : entries) EXPECT_EQ(PDFDocEncoding[e.byte], e.unit) << "byte " << e.byte;

  // Every byte with an entry of its own comes back from its unit.
  for (int b = 0; b < 256; ++b) {
    const char16_t unit = PDFDocEncoding[b];
    // 0x16 is skipped because its unit 0x0017 also belongs to 0x17, and 0xFFFD gaps are skipped
    // because several bytes share it, so neither can round-trip to its own byte.
    if (b == 0x16 || unit == 0xFFFD) continue;
    EXPECT_EQ(PDFDocCode(unit), b) << "byte " << b;
  }
  EXPECT_EQ(PDFDocCode(0x0017), 0x17);  // own low byte first, though 0x16 holds it too
  EXPECT_EQ(PDFDocCode(0xFFFD), 0x7F);  // first match from 0
  EXPECT_EQ(PDFDocCode(0x0016), -1);
  EXPECT_EQ(PDFDocCode(0x2192), -1);
  EXPECT_EQ(PDFDocCode(0x0180), -1);  // low byte 0x80 holds U+2022, and nothing else matches
}

// The expected bytes show the rule: if every unit has a PDFDoc byte the text is written byte for
// byte, otherwise the whole text becomes FE FF followed by big-endian UTF-16. Force takes the
// UTF-16 path even for ASCII, but empty text stays empty. Lone surrogates and U+FFFE become FFFD,
// and 0x0016 has no byte of its own.
TEST(PDFTextEncode, Table) {
  const struct {
    std::u16string text;
    bool force;
    std::string bytes;
  } cases[] = {
      {u"", false, ""},
      {u"", true, ""},
      {u"Hello (World)", false, "Hello (World)"},
      {u"\u20AC", false, Bytes({0xA0})},
      {u"\u2022\u00E9", false, Bytes({0x80, 0xE9})},
      {u"\u2192", false, Bytes({0xFE, 0xFF, 0x21, 0x92})},
      {u"\u00E9\u2192", false, Bytes({0xFE, 0xFF, 0x00, 0xE9, 0x21, 0x92})},  // the whole text goes UTF-16
      {u"A", true, Bytes({0xFE, 0xFF, 0x00, 0x41})},
      {u"\U0001F600", false, Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00})},
      {std::u16string{0xD800, u'B', u'C'}, false, Bytes({0xFE, 0xFF, 0xFF, 0xFD, 0x00, 0x43})},  // B goes too
      {std::u16string{u'A', 0xD800}, false, Bytes({0xFE, 0xFF, 0x00, 0x41, 0xFF, 0xFD})},
      {std::u16string{0xDC00, u'A'}, false, Bytes({0xFE, 0xFF, 0xFF, 0xFD, 0x00, 0x41})},
      {std::u16string{0xFFFE}, false, Bytes({0xFE, 0xFF, 0xFF, 0xFD})},
      {std::u16string{0xFEFF, u'A'}, false, Bytes({0xFE, 0xFF, 0xFE, 0xFF, 0x00, 0x41})},  // input marks stay
      {std::u16string{0x0016}, false, Bytes({0xFE, 0xFF, 0x00, 0x16})},
      {std::u16string{0xFFFD}, false, Bytes({0x7F})},
      // Marked texts: the length in the two low bytes picks the real text.
      {std::u16string{0xE702, 0xF800, u'o', u'k', u'X'}, false, "ok"},
      {std::u16string{0xE709, 0xF800, u'o', u'k'}, false, "ok"},
      {std::u16string{0xE700, 0xF800, u'o', u'k'}, false, ""},
      {std::u16string{0xE701, 0xF900, u'o', u'k'}, false, Bytes({0xFE, 0xFF, 0xE7, 0x01, 0xF9, 0x00, 0x00, 'o', 0x00, 'k'})},
  };
  // Marked rows traced: E702 F800 gives length 0x0002, so two units "ok" are kept and X is
  // dropped; E709 asks for nine but only two exist; E700 gives zero; F900 is not a second marker,
  // so the text is encoded as ordinary UTF-16.
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(PDFTextEncode(c.text, c.force)), Hex(c.bytes)) << Hex(c.text) << " force " << c.force;
  }
}

TEST(PDFTextEncode, MarkedTextLengthUsesBothLowBytes) {
  // The first unit's low byte 0x2C is the length's low byte and the second unit's low byte 0x01
  // its high byte; the 100 units past the length are dropped by both encoders.
  std::u16string text{0xE72C, 0xF801};  // 0x012C = 300 units
  text.append(400, u'a');
  EXPECT_EQ(PDFTextEncode(text), std::string(300, 'a'));
  EXPECT_EQ(WideToUTF8(text), std::string(300, 'a'));
}

// The expected values show that FE FF starts big-endian UTF-16 and FF FE little-endian, while
// anything else, even a lone FE, is read through the PDFDoc table. A trailing odd byte is padded
// with a zero low byte in the big-endian path (0x42 gives U+4200) but dropped in the little-endian
// path.
TEST(PDFTextDecode, Table) {
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {Bytes({0x80}), u"\u2022"},
      {Bytes({0x16, 0x18, 0xA0, 0xAD}), u"\u0017\u02D8\u20AC\uFFFD"},
      {Bytes({0xFE}), u"\u00FE"},
      {Bytes({0xFE, 0xFF}), u""},
      {Bytes({0xFE, 0xFF, 0x00, 0x41}), u"A"},
      {Bytes({0xFE, 0xFF, 0x00}), std::u16string(1, u'\0')},
      {Bytes({0xFE, 0xFF, 0x00, 0x41, 0x42}), u"A\u4200"},
      {Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), u"\U0001F600"},
      {Bytes({0xFE, 0xFF, 0xD8, 0x00, 0x00, 0x41}), u"\uFFFD"},
      {Bytes({0xFE, 0xFF, 0x00, 0x41, 0xD8}), u"A\uFFFD"},  // odd byte makes a lone high surrogate
      {Bytes({0xFE, 0xFF, 0xFF, 0xFF}), u"\uFFFD"},
      {Bytes({0xFE, 0xFF, 0xFE, 0xFF, 0x00, 0x41}), u"A"},  // marks before any text are dropped
      {Bytes({0xFE, 0xFF, 0x00, 0x41, 0xFE, 0xFF}), u"A\uFEFF"},
      {Bytes({0xFF, 0xFE, 0x41, 0x00}), u"A"},
      {Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), u"A"},
      {Bytes({0xFF, 0xFE, 0x00, 0xD8, 0xFF, 0xFF}), std::u16string{0xD800, 0xFFFF}},  // unchecked
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(PDFTextDecode(c.bytes)), Hex(c.text)) << Hex(c.bytes);
}

// The texts cover a PDFDoc-only case, one needing UTF-16 for its Polish letters, CJK text and a
// surrogate pair, so both encoder paths must decode back unchanged.
TEST(PDFTextDecode, RoundTripsWhatEncodeWrites) {
  const std::u16string texts[] = {u"Title", u"\u20AC 5 \u2013 \u0141\u00F3d\u017A", u"\u65E5\u672C\u8A9E",
                                  u"mixed \u00E9 \u2192 \U0001F600"};
  for (const auto& text : texts) EXPECT_EQ(PDFTextDecode(PDFTextEncode(text)), text) << Hex(text);
}

TEST(SimpleTextConversions, Table) {
  // The euro maps to PDFDoc byte 0xA0, and the arrow, having no byte, becomes '?'.
  EXPECT_EQ(ToPDFDocBytes(u"a\u20AC\u2192\u00E9"), Bytes({'a', 0xA0, '?', 0xE9}));
  // Only bytes below 0x7F are kept as ASCII; 0x7F and every byte above it become U+FFFD.
  EXPECT_EQ(AsciiToWide(Bytes({'A', 0x7E, 0x7F, 0x80, 0xFF})), u"A~\uFFFD\uFFFD\uFFFD");
  // Units above 0xFF are dropped, not replaced, so only A, U+00FF and z survive.
  EXPECT_EQ(WideToLatin1(u"A\u00FF\u0100\u20ACz"), Bytes({'A', 0xFF, 'z'}));
}

// ---- UTF-8 and UTF-16 ----

TEST(UTF8ToWide, ReplaceSkipAndValidity) {
  // Each input is decoded twice: replaced expects U+FFFD per bad sequence, skipped expects bad
  // sequences to vanish. Non-characters such as U+FFFE, U+FDD0 and U+FFFFF, and an encoded U+FFFD
  // itself, count as errors.
  const struct {
    std::string bytes;
    std::u16string replaced;
    std::u16string skipped;
  } cases[] = {
      {"", u"", u""},
      {"plain", u"plain", u"plain"},
      {Bytes({0xC3, 0xA9}), u"\u00E9", u"\u00E9"},
      {Bytes({0xE2, 0x82, 0xAC}), u"\u20AC", u"\u20AC"},
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600", u"\U0001F600"},
      {Bytes({0xF4, 0x8F, 0xBF, 0xBD}), u"\U0010FFFD", u"\U0010FFFD"},
      {Bytes({0xEF, 0xBB, 0xBF, 0x41}), u"A", u"A"},
      {Bytes({0x41, 0xEF, 0xBB, 0xBF}), u"A\uFEFF", u"A\uFEFF"},  // a mark after text is text
      {Bytes({0xC3, 0x41}), u"\uFFFD", u""},                       // both bytes consumed
      {Bytes({0xC3}), u"\uFFFD", u""},
      {Bytes({0x80, 0xC0, 0xC1, 0xF5, 0xFF}), u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", u""},
      {Bytes({0xE2, 0x82}), u"\uFFFD\uFFFD", u""},  // short: one byte each
      {Bytes({0xE2, 0x82, 0x41}), u"\uFFFD", u""},   // bad third byte: three consumed
      {Bytes({0xE0, 0x80, 0x80}), u"\uFFFD\uFFFD", u""},
      {Bytes({0xED, 0xA0, 0x80}), u"\uFFFD\uFFFD", u""},
      {Bytes({0xE0, 0x41, 0x42}), u"\uFFFD\u0042", u"AB"},  // skipping drops only the lead
      {Bytes({0xEF, 0xBF, 0xBE}), u"\uFFFD", u""},
      {Bytes({0xEF, 0xB7, 0x90, 0x41}), u"\uFFFDA", u"A"},
      {Bytes({0xEF, 0xBF, 0xBD}), u"\uFFFD", u""},
      {Bytes({0xF0, 0x80, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD", u""},
      {Bytes({0xF4, 0x90, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD", u""},
      {Bytes({0xF0, 0x9F, 0x41, 0x42}), u"\uFFFDB", u"B"},
      {Bytes({0xF0, 0x9F, 0x98, 0x41}), u"\uFFFD", u""},
      {Bytes({0xF0, 0x9F, 0x98}), u"\uFFFD\uFFFD", u""},  // short: two, then one
      {Bytes({0xF0, 0x9F}), u"\uFFFD\uFFFD", u""},
      {Bytes({0xF3, 0xBF, 0xBF, 0xBF}), u"\uFFFD", u""},  // U+FFFFF is a non-character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(UTF8ToWide(c.bytes)), Hex(c.replaced)) << Hex(c.bytes);
    EXPECT_EQ(Hex(UTF8ToWideSkip(c.bytes)), Hex(c.skipped)) << Hex(c.bytes);
    // Validity is tied to the two decodings: input is valid exactly when replacing and skipping
    // give the same text, which fails as soon as anything was replaced or dropped.
    EXPECT_EQ(IsValidUTF8(c.bytes), c.replaced == c.skipped) << Hex(c.bytes);
  }
}

TEST(Converters, ErrorAndMarkModes) {
  // The U+FFFE non-character between A and B is the one error every mode meets, so ok must come
  // back false in each case.
  const std::string input = Bytes({'A', 0xEF, 0xBF, 0xBE, 'B'});  // U+FFFE in the middle
  const struct {
    BomMode bom;
    int errorMode;
    std::u16string text;
  } cases[] = {
      {BomMode::Drop, 0, u""},
      {BomMode::Write, 0, u"\uFEFF"},
      {BomMode::Drop, 1, u"A"},
      {BomMode::Write, 1, u"\uFEFFA"},
      {BomMode::Drop, 2, u"AB"},
      {BomMode::Drop, 3, u"A\uFFFDB"},
      {BomMode::Drop, 9, u"A\uFFFEB"},
      {BomMode::Drop, -1, u"A\uFFFEB"},
  };
  // The table expects mode 0 to give nothing but a written mark, mode 1 to stop after A, mode 2 to
  // skip the bad character, mode 3 to replace it, and 9 or -1 to copy U+FFFE through.
  for (const auto& c : cases) {
    bool ok = true;
    EXPECT_EQ(Hex(ConvertUTF8ToUTF16(input, {UtfTarget::Utf16, c.bom, c.errorMode}, &ok)), Hex(c.text))
        << "mode " << c.errorMode;
    EXPECT_FALSE(ok);
  }

  // A leading UTF-8 mark is kept by Keep, removed by Drop, and with Write a fresh mark is added in
  // front of the kept one.
  const std::string marked = Bytes({0xEF, 0xBB, 0xBF, 'A'});
  const struct {
    BomMode bom;
    std::u16string text;
  } marks[] = {{BomMode::Keep, u"\uFEFFA"}, {BomMode::Drop, u"A"}, {BomMode::Write, u"\uFEFF\uFEFFA"}};
  for (const auto& m : marks) {
    bool ok = false;
    EXPECT_EQ(Hex(ConvertUTF8ToUTF16(marked, {UtfTarget::Utf16, m.bom, 3}, &ok)), Hex(m.text));
    EXPECT_TRUE(ok);
  }
}

TEST(Converters, TargetsAndSources) {
  const std::u16string pair = u"\U0001F600";
  const std::string pairUtf8 = Bytes({0xF0, 0x9F, 0x98, 0x80});
  const UtfParams utf16{UtfTarget::Utf16, BomMode::Drop, 3};
  const UtfParams swapped{UtfTarget::Utf16Swapped, BomMode::Write, 3};
  const UtfParams ucs2{UtfTarget::Ucs2, BomMode::Drop, 3};
  const UtfParams ucs2Copy{UtfTarget::Ucs2, BomMode::Drop, 7};

  // Swapped output byte-swaps each unit: the written mark FEFF becomes FFFE, D83D becomes 3DD8 and
  // A becomes 4100.
  EXPECT_EQ(ConvertUTF8ToUTF16(pairUtf8 + "A", swapped), (std::u16string{0xFFFE, 0x3DD8, 0x00DE, 0x4100}));
  // UCS-2 cannot hold code points above U+FFFF, so the pair becomes one U+FFFD in mode 3, while
  // mode 7 in ucs2Copy passes it through.
  EXPECT_EQ(ConvertUTF8ToUTF16(pairUtf8, ucs2), u"\uFFFD");  // above U+FFFF
  EXPECT_EQ(ConvertUTF8ToUTF16(pairUtf8, ucs2Copy), pair);
  EXPECT_EQ(ConvertUTF16(pair, ucs2), u"\uFFFD");
  // A UCS-2 source reads each surrogate as a unit of its own, and a lone surrogate is invalid, so
  // the pair gives two replacements.
  EXPECT_EQ(ConvertUTF16(pair, utf16, UtfSource::Ucs2), u"\uFFFD\uFFFD");
  EXPECT_EQ(ConvertUTF16(std::u16string{0x3DD8, 0x00DE, 0x4100}, utf16, UtfSource::Utf16Swapped), pair + u"A");
  // Swapped 0xFEFF reads as U+FFFE, a non-character, so it is replaced even though it sits where a
  // mark could be.
  EXPECT_EQ(ConvertUTF16(std::u16string{0x4100, 0xFEFF}, ucs2, UtfSource::Ucs2Swapped), u"A\uFFFD");

  bool ok = true;
  EXPECT_EQ(ConvertUTF16(std::u16string{u'A', 0xDC00, u'B'}, utf16, UtfSource::Utf16, &ok), u"A\uFFFDB");
  EXPECT_FALSE(ok);
  EXPECT_EQ(ConvertUTF16(pair + u"A", utf16, UtfSource::Utf16, &ok), pair + u"A");
  EXPECT_TRUE(ok);

  EXPECT_EQ(ConvertUTF16ToUTF8(u"\u00E9", {UtfTarget::Utf8, BomMode::Write, 3}), Bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}));
  // Mode 1 stops at the lone high surrogate and keeps only what was converted before it.
  EXPECT_EQ(ConvertUTF16ToUTF8(std::u16string{u'A', 0xD800}, {UtfTarget::Utf8, BomMode::Drop, 1}, UtfSource::Utf16, &ok),
            "A");
  EXPECT_FALSE(ok);
}

// Lone surrogates become EF BF BD, a leading U+FEFF is dropped, and the marked text E701 F800
// keeps one unit.
TEST(WideToUTF8, Table) {
  const struct {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"", ""},
      {u"pass", "pass"},
      {u"\u007F\u0080\u07FF\u0800\uFFFC", Bytes({0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBC})},
      {u"\U0001F600", Bytes({0xF0, 0x9F, 0x98, 0x80})},
      {u"\U0010FFFD", Bytes({0xF4, 0x8F, 0xBF, 0xBD})},
      {u"\uFEFFA", "A"},  // never a mark
      {std::u16string{0xD800, u'B'}, Bytes({0xEF, 0xBF, 0xBD})},
      {std::u16string{u'A', 0xDBFF}, Bytes({'A', 0xEF, 0xBF, 0xBD})},
      {std::u16string{0xE701, 0xF800, u'x', u'y'}, "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(WideToUTF8(c.text)), Hex(c.bytes)) << Hex(c.text);
  EXPECT_EQ(UTF8ToWide(WideToUTF8(u"\u00E9t\u00E9 \u2192 \U0001F600")), u"\u00E9t\u00E9 \u2192 \U0001F600");
}

// ---- Dates ----

class PDFDate : public ::testing::Test {
 protected:
  // Only a TZ that exists is remembered; an empty optional means it was unset and must be unset
  // again.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset makes the C library reread the restored TZ; Zone sets the variable without calling it.
    tzset();
  }
  static void Zone(const char* tz) { setenv("TZ", tz, 1); }

  // Converts a calendar date to std::tm form: years count from 1900 and months from 0, so March
  // 2024 is tm_year 124, tm_mon 2.
  static std::tm Fields(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = 1;  // ignored: the zone rules decide
    return t;
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(PDFDate, NowCarriesTheLocalZone) {
  const struct {
    const char* tz;
    const char* suffix;
  } cases[] = {{"EST5", "-05'00'"}, {"UTC0", "Z"}, {"IST-5:30", "+05'30'"}, {"NST3:30", "-03'30'"},
               {"XYZ-14", "+14'00'"}};
  for (const auto& c : cases) {
    Zone(c.tz);
    const std::string date = PDFDateNow();
    ASSERT_GE(date.size(), 17u);
    EXPECT_EQ(date.substr(0, 2), "D:");
    // D: plus fourteen digits YYYYMMDDHHMMSS ends at index 16, so the zone suffix must start
    // there, as in "D:20240315143005".
    EXPECT_EQ(date.find_first_not_of("0123456789", 2), 16u) << date;
    EXPECT_EQ(date.size(), 16 + std::string(c.suffix).size()) << date;
    EXPECT_TRUE(date.ends_with(c.suffix)) << c.tz << ": " << date;
  }
}

// With isUTC true the fields are UTC and are shifted into the zone: 19:30:05 UTC in EST5 is
// 14:30:05, and 20:45 on 29 February in IST-5:30 becomes 02:15 on 1 March.
TEST_F(PDFDate, GivenTimes) {
  const char* berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
  const struct {
    const char* tz;
    std::tm when;
    bool isUTC;
    const char* text;
  } cases[] = {
      {"EST5", Fields(2024, 3, 15, 14, 30, 5), false, "D:20240315143005-05'00'"},
      {"EST5", Fields(2024, 3, 15, 19, 30, 5), true, "D:20240315143005-05'00'"},
      {"EST5", Fields(2024, 1, 1, 2, 0, 0), true, "D:20231231210000-05'00'"},  // across the year
      {"UTC0", Fields(2024, 3, 15, 14, 30, 5), true, "D:20240315143005Z"},
      {"IST-5:30", Fields(2024, 2, 29, 20, 45, 0), true, "D:20240301021500+05'30'"},
      {berlin, Fields(2024, 1, 10, 12, 0, 0), false, "D:20240110120000+01'00'"},
      {berlin, Fields(2024, 7, 10, 12, 0, 0), false, "D:20240710120000+02'00'"},  // summer time in force then
      {berlin, Fields(2024, 7, 10, 10, 0, 0), true, "D:20240710120000+02'00'"},
      {berlin, Fields(1999, 12, 31, 23, 59, 59), false, "D:19991231235959+01'00'"},
  };
  for (const auto& c : cases) {
    Zone(c.tz);
    EXPECT_EQ(PDFDateOf(c.when, c.isUTC), c.text) << c.tz;
  }
}

struct RealCase {
  double value;
  int decimals;
  const char* text;
};

// Trailing zeros after the point are trimmed, exact binary ties round to even, a negative decimal
// count acts like zero, and a result that rounds to zero never keeps a minus sign.
TEST(FormatReal, TableOfValues) {
  const RealCase cases[] = {
      {612, 4, "612"},
      {100, 4, "100"},  // zeros before the point stay
      {-3, 4, "-3"},
      {0.5, 4, "0.5"},
      {-0.25, 4, "-0.25"},
      {1.23456, 4, "1.2346"},
      {0.00004, 4, "0"},
      {-0.00004, 4, "0"},  // no "-0"
      {0.0001, 4, "0.0001"},
      {-0.0001, 4, "-0.0001"},
      {0.03125, 4, "0.0312"},  // exact tie: to even
      {0.09375, 4, "0.0938"},
      {0.015625, 5, "0.01562"},  // exact ties at other widths
      {0.0078125, 6, "0.007812"},
      {0.00390625, 7, "0.0039062"},
      {0.1, 18, "0.100000000000000006"},  // the double's own error shows
      {1.5, 27, "1.5"},
      {1.5, 28, "1.5"},
      {12.5, 1, "12.5"},
      {0.1, 1, "0.1"},
      {1234567.891, 2, "1234567.89"},
      {2.5, 0, "2"},  // no decimals: nearest integer, ties to even
      {3.5, 0, "4"},
      {-2.5, 0, "-2"},
      {-0.4, 0, "0"},
      {7.6, -2, "8"},
      {100, 0, "100"},
      {0, 4, "0"},
      {-0.0, 4, "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatReal(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
  }
}

// Past the 64-bit range the exact decimal value of the double is written, never garbage or a wrapped integer.
TEST(FormatReal, BeyondSixtyFourBits) {
  const RealCase cases[] = {
      {1e15, 4, "1000000000000000"},
      {-1e15, 4, "-1000000000000000"},
      {1e15 + 0.125, 4, "1000000000000000.125"},
      {9223372036854775808.0, 0, "9223372036854775808"},
      {-9223372036854775808.0, 0, "-9223372036854775808"},
      {1e20, 0, "100000000000000000000"},
      {0.1, 30, "0.100000000000000005551115123126"},
      {0.5, 2000, "0.5"},
      {-0.0, 5000, "0"},  // the power of ten overflows, yet zero stays "0"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatReal(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
  }
  // 1e300 has 301 integer digits and its exact value has no fraction, so no point or decimals
  // follow.
  EXPECT_EQ(FormatReal(1e300, 4).size(), 301u);
}

// NaN and both infinities give "0" whatever the decimal count.
TEST(FormatReal, NonFiniteGivesZero) {
  EXPECT_EQ(FormatReal(std::numeric_limits<double>::quiet_NaN(), 4), "0");
  EXPECT_EQ(FormatReal(std::numeric_limits<double>::infinity(), 4), "0");
  EXPECT_EQ(FormatReal(-std::numeric_limits<double>::infinity(), 0), "0");
}

// Values with more digits than the width are written in full, never cut, and a width of 0 adds no
// padding.
TEST(ZeroPad, Table) {
  const struct {
    int64_t value;
    int width;
    const char* text;
  } cases[] = {
      {1234, 10, "0000001234"}, {0, 5, "00000"},   {123456, 3, "123456"},
      {-1, 5, "00000"},         {65535, 5, "65535"}, {7, 0, "7"},
      {-7, 0, ""},              {-7, -3, ""},        {INT64_MAX, 1, "9223372036854775807"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZeroPad(c.value, c.width), c.text) << c.value << " width " << c.width;
}

// Each entry is a 10-digit offset, space, 5-digit generation, space, kind and a two-character end:
// 10+1+5+1+1+2 = 20 bytes.
TEST(FillTableEntry, Table) {
  const struct {
    uint64_t offset;
    uint32_t generation;
    char kind;
    const char* end;
    const char* text;
  } cases[] = {
      {0, 65535, 'f', " \n", "0000000000 65535 f \n"},  {9, 0, 'n', "\r\n", "0000000009 00000 n\r\n"},
      {99999, 7, 'n', " \n", "0000099999 00007 n \n"},  {100000, 10, 'n', " \n", "0000100000 00010 n \n"},
      {1234567890, 99999, 'n', " \n", "1234567890 99999 n \n"},
      {9999999999, 1, 'n', " \n", "9999999999 00001 n \n"},
  };
  for (const auto& c : cases) {
    // The buffer holds exactly 20 bytes with no room for a NUL, so the check reads it through a
    // sized string_view.
    char line[20];
    FillTableEntry(line, c.offset, c.generation, c.kind, c.end);
    EXPECT_EQ(std::string_view(line, sizeof line), c.text) << c.offset;
  }
}

}  // namespace
}  // namespace pdf
