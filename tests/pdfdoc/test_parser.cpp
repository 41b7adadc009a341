#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pdfdoc/structure.h"

namespace pdf {
namespace {

using namespace std::string_literals;

struct ParseCase {
  std::string input;
  std::string printed;  // ToString of the parsed value
};

class ParseTextTest : public testing::TestWithParam<ParseCase> {};

// `levels` arrays (or dictionaries under /K) inside one another, the innermost empty, as printed.
std::string Nested(int levels, bool dictionaries) {
  TPDFStructure s;
  TPDFObject* inner = dictionaries ? static_cast<TPDFObject*>(s.NewDictionary()) : s.NewEmptyArray();
  for (int i = 1; i < levels; ++i) {
    if (dictionaries) {
      TPDFDictionary* d = s.NewDictionary();
      d->SetValue("K", inner);
      inner = d;
    } else {
      TPDFArray* a = s.NewEmptyArray();
      a->Add(inner);
      inner = a;
    }
  }
  return inner->ToString();
}

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_P(ParseTextTest, PrintsAsExpected) {
  TPDFStructure s;
  const ParseCase& c = GetParam();
  TPDFObject* obj = s.ParseText(c.input);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->ToString(), c.printed) << "input: " << c.input;
  EXPECT_FALSE(obj->IsModified());
}

INSTANTIATE_TEST_SUITE_P(
    Values, ParseTextTest,
    testing::Values(
        // dictionaries and references
        ParseCase{"<< /Type /Page /Parent 3 0 R >>", "<<\n/Type /Page\n/Parent 3 0 R\n>>\n"},
        ParseCase{"<< /A 1 /B >>", "<<\n/A 1\n>>\n"},
        // a stray token where a key belongs is passed over and the entries after it are kept
        ParseCase{"<< /A 1 garbage /B 2 >>", "<<\n/A 1\n/B 2\n>>\n"},
        ParseCase{"<< /BaseFont /AASGAA+Arial,Unicode MS /Subtype /Type0 /ToUnicode 9 0 R >>",
                  "<<\n/BaseFont /AASGAA+Arial,Unicode\n/Subtype /Type0\n/ToUnicode 9 0 R\n>>\n"},
        ParseCase{"<< /X 1 0 R 0 R /Pages 2 0 R >>", "<<\n/X 1 0 R\n/Pages 2 0 R\n>>\n"},
        ParseCase{"<< /A 1 5 0 R (s) [1 /C] << /D 2 >> true /B 2 >>", "<<\n/A 1\n/B 2\n>>\n"},
        ParseCase{"[<< /A 1 } /B 2 >> 3]", "[ <<\n/A 1\n/B 2\n>>\n3 ]"},
        // a dictionary that lost its end stops at the file's next part and at its container's end
        ParseCase{"<< /A 1 endobj 2 0 obj << /B 2 >>", "<<\n/A 1\n>>\n"},
        ParseCase{"<< /A 1 12 0 obj << /B 2 >>", "<<\n/A 1\n>>\n"},
        ParseCase{"<< /Length 5 stream\nabcde", "<<\n/Length 5\n>>\n"},
        ParseCase{"[<< /A 1 ] /B 2", "[ <<\n/A 1\n>>\n]"},
        // stray delimiters where a key belongs are passed over; a "]" only outside an array
        ParseCase{"<< /A 1 ) /B 2 >>", "<<\n/A 1\n/B 2\n>>\n"},
        ParseCase{"<< /MediaBox [0 0 300 200]] /Resources << >> { /Contents 4 0 R >>",
                  "<<\n/MediaBox [ 0 0 300 200 ]\n/Resources <<\n>>\n/Contents 4 0 R\n>>\n"},
        ParseCase{"<< /A << /B 1 ] /C 2 >> /D 3 >>", "<<\n/A <<\n/B 1\n/C 2\n>>\n/D 3\n>>\n"},
        ParseCase{"<< /A 1 /A 2 >>", "<<\n/A 2\n>>\n"},
        ParseCase{"<< /A 1 /B 2 /A 3 >>", "<<\n/A 3\n/B 2\n>>\n"},
        // a value that is none drops its key; the entries after it are kept
        ParseCase{"<< /Trapped Unknown /Title (Kept) >>", "<<\n/Title (Kept)\n>>\n"},
        ParseCase{"<< /A ) /B ] /C } /D { /E > /F R /G + /H 1 >>", "<<\n/H 1\n>>\n"},
        ParseCase{"[<< /A ] /B 2", "[ <<\n>>\n]"},
        // a close of the other kind inside a nested container is a stray when the closes after it fit the
        // containers open better that way; it loses only itself
        ParseCase{"<< /A [ << /B ] /C 1 >> ] /D 2 /Rotate 90 >>",
                  "<<\n/A [ <<\n/C 1\n>>\n]\n/D 2\n/Rotate 90\n>>\n"},
        ParseCase{"<< /A [ >> ] /B 1 /Rotate 90 >>", "<<\n/A [ ]\n/B 1\n/Rotate 90\n>>\n"},
        ParseCase{"<< /A [ 1 [ 2 >> 3 ] (]) /B <<>> ] /R 9 >>",
                  "<<\n/A [ 1 [ 2 3 ] (]) /B <<\n>>\n]\n/R 9\n>>\n"},
        ParseCase{"[1 >> 2]", "[ 1 2 ]"},
        // ... and the enclosing close where they fit as well or better that way
        ParseCase{"<< /K [ << /A 1 ] /B 2 >>", "<<\n/K [ <<\n/A 1\n>>\n]\n/B 2\n>>\n"},
        ParseCase{"<< /K [ 1 >> /Z 9 >>", "<<\n/K [ 1 ]\n>>\n"},
        ParseCase{"[ [ 1 >> 2 ] ", "[ [ 1 2 ] ]"},
        ParseCase{"<< /A endobj /B 2 >>", "<<\n>>\n"},
        // a lone ">" is passed over where a key or an array item belongs
        ParseCase{"<< /Rotate 0 > /Z 9 >>", "<<\n/Rotate 0\n/Z 9\n>>\n"},
        ParseCase{"<< /K [ > 1 ] /Z 9 >>", "<<\n/K [ 1 ]\n/Z 9\n>>\n"},
        ParseCase{"<< /K [ 1 >> /Z 9", "<<\n/K [ 1 ]\n>>\n"},
        ParseCase{"<</A<</B[1 0 R]>>>>", "<<\n/A <<\n/B [ 1 0 R ]\n>>\n>>\n"},
        ParseCase{"<< /A 1", "<<\n/A 1\n>>\n"},
        ParseCase{"<<>>", "<<\n>>\n"},
        // past 256 levels a container reads as empty; its brackets (not those inside its strings or
        // comments) are passed over, so what follows stays at its own level
        ParseCase{"<< /A " + Repeat("[", 258) + "1 (]) <5D> %]\n" + Repeat("]", 258) + " /B 2 >>",
                  "<<\n/A " + Nested(256, false) + "\n/B 2\n>>\n"},
        ParseCase{"[" + Repeat("<< /K ", 300) + "[1]" + Repeat(" >>", 300) + " 5]",
                  "[ " + Nested(256, true) + "\n5 ]"},
        ParseCase{"12 0 obj << >>", "12"},
        ParseCase{"12 0 R", "12 0 R"},
        ParseCase{"1 2.5 R", "1 2 R"},
        ParseCase{"1.0 0 R", "1"},
        ParseCase{"-1 0 R", "-1 0 R"},
        ParseCase{"7 0R", "7 0 R"},
        ParseCase{"[4 +0 R +5 +1 R]", "[ 4 0 R 5 1 R ]"},
        ParseCase{"[1 +0 5]", "[ 1 0 5 ]"},
        // "R" glued to a letter or digit is a word of its own; glued to one other byte that ends the word,
        // it is the keyword whose delimiter a damaged byte replaced
        ParseCase{"[4 0 RG 1]", "[ 4 0 1 ]"},
        ParseCase{"[4 0 R2 1]", "[ 4 0 1 ]"},
        ParseCase{"[4 0 R** 1]", "[ 4 0 1 ]"},
        ParseCase{"<< /Contents 4 0 R* >>", "<<\n/Contents 4 0 R\n>>\n"},
        ParseCase{"<< /Contents 4 0 R*/Rotate 90 /Font 5 0 R\x0B>>",
                  "<<\n/Contents 4 0 R\n/Rotate 90\n/Font 5 0 R\n>>\n"},
        ParseCase{"[4 0 R~ 5 0 R\xA0 6 0 R.]", "[ 4 0 R 5 0 R 6 0 R ]"},
        ParseCase{"4 0 R*", "4 0 R"},
        ParseCase{"[4 0 R]", "[ 4 0 R ]"},
        ParseCase{"[4 0 R}", "[ 4 0 R ]"},
        // arrays
        ParseCase{"[1 2 3]", "[ 1 2 3 ]"},
        ParseCase{"[1 0 R 2 0 R]", "[ 1 0 R 2 0 R ]"},
        ParseCase{"[1 2", "[ 1 2 ]"},
        ParseCase{"[]", "[ ]"},
        ParseCase{"[1.2.3]", "[ 1.2 0.3 ]"},
        ParseCase{"[/A/B(c)<64>]", "[ /A /B (c) <64> ]"},
        // a word that is no value, or a stray ")" or "{", is dropped and the array goes on to its end
        ParseCase{"[1 {2}]", "[ 1 2 ]"},
        ParseCase{"<< /A [1 foo 2] /Z 9 >>", "<<\n/A [ 1 2 ]\n/Z 9\n>>\n"},
        ParseCase{"<< /MediaBox [0 0 300 200 x] /Contents 4 0 R >>",
                  "<<\n/MediaBox [ 0 0 300 200 ]\n/Contents 4 0 R\n>>\n"},
        ParseCase{"[1 ) R 2 0 R]", "[ 1 2 0 R ]"},
        // ... but not past the file's next part
        ParseCase{"<< /A [1 2 endobj 3 0 obj << /B 2 >>", "<<\n/A [ 1 2 ]\n>>\n"},
        // numbers
        ParseCase{".5", "0.5"},
        ParseCase{"-.5", "-0.5"},
        ParseCase{"5.", "5"},
        ParseCase{"-", "0"},
        ParseCase{"12E3", "12000"},
        ParseCase{"1E-2", "0.01"},
        ParseCase{"1e5", "1"},
        ParseCase{"007", "7"},
        ParseCase{"123456789", "123456789"},
        ParseCase{"-2147483648", "-2147483648"},
        // integers past 2^53 keep every digit while they fit in 64 bits
        ParseCase{"[123456789012345678 -9007199254740993 9223372036854775807 -9223372036854775808]",
                  "[ 123456789012345678 -9007199254740993 9223372036854775807 -9223372036854775808 ]"},
        ParseCase{"+123456789012345678", "123456789012345678"},
        // a real prints with four decimals when they give back its value, else with the fewest digits that do
        ParseCase{"1.23456", "1.23456"},
        ParseCase{"[0.01204 0.5 -0.25 3.14159265358979 0.00001 123.4567 1.50000 1.75687]",
                  "[ 0.01204 0.5 -0.25 3.14159265358979 0.00001 123.4567 1.5 1.75687 ]"},
        ParseCase{"[0." + std::string(400, '6') + " 1]", "[ 0.6666666666666666 1 ]"},
        // a leading "+" signs a number
        ParseCase{"[+17 +0 +.5 +123.6 +5.]", "[ 17 0 0.5 123.6 5 ]"},
        ParseCase{"[ +17 7 ]", "[ 17 7 ]"},
        ParseCase{"<< /Rotate +0 /MediaBox [0 0 612 792] >>", "<<\n/Rotate 0\n/MediaBox [ 0 0 612 792 ]\n>>\n"},
        ParseCase{"[1 + 2 +x]", "[ 1 2 ]"},
        ParseCase{"+", "null"},
        // a whole number too large for a 64-bit integer prints as a real
        ParseCase{"[ 12345678901234567890.5 7 ]", "[ 12345678901234567168.0 7 ]"},
        // keywords
        ParseCase{"truex", "null"},
        ParseCase{"[true]", "[ true ]"},
        ParseCase{"true", "true"},
        ParseCase{"false/", "false"},
        ParseCase{"null", "null"},
        // literal strings
        ParseCase{"(a(b)c)", "(a\\(b\\)c)"},
        ParseCase{"(a\\)b)", "(a\\)b)"},
        ParseCase{"(\\101\\102)", "(AB)"},
        ParseCase{"(\\0053)", "(\x05" "3)"},
        ParseCase{"(a\\qb)", "(aqb)"},  // a backslash that starts no escape is dropped
        ParseCase{"(\\q\\c\\8)", "(qc8)"},
        ParseCase{"(line1\r\nline2)", "(line1\\nline2)"},
        ParseCase{"(a\rb)", "(a\\nb)"},
        ParseCase{"(a\\\r\nb)", "(ab)"},
        ParseCase{"(a\\\nb)", "(ab)"},
        ParseCase{"(\\n\\t\\b\\f\\r)", "(\\n\\t\\b\\f\\r)"},
        ParseCase{"(abc", "null"},
        ParseCase{"(\\)", "(\\\\)"},
        // hexadecimal strings
        ParseCase{"<41 42>", "<4142>"},
        ParseCase{"<4142>", "<4142>"},
        ParseCase{"<414>", "<4140>"},
        ParseCase{"<4G>", "<40>"},
        ParseCase{"<<", "<>"},
        ParseCase{"<4142", "<4140>"},
        ParseCase{"<0aff>", "<0AFF>"},
        // names
        ParseCase{"/A#42", "/AB"},
        ParseCase{"/A#4", "/A#234"},
        ParseCase{"/A#XY", "/A#23XY"},
        ParseCase{"/Name}", "/Name"},
        ParseCase{"<< /A /Bar} /B 2 >>", "<<\n/A /Bar\n/B 2\n>>\n"},
        ParseCase{"/A#20B", "/A#20B"},
        ParseCase{"/ 1", "/"},
        ParseCase{"/", "null"},
        // white space and comments
        ParseCase{"%comment\n5", "5"},
        ParseCase{"%a\r%b\n 5", "5"},
        ParseCase{" \t\r\n ", "null"},
        ParseCase{"", "null"},
        ParseCase{")", "null"}));

TEST(ParseObjectAt, ConsumedCountsLeadingSpaceButNotTrailing) {
  struct Case {
    std::string text;
    int64_t start;
    int64_t consumed;
    std::string printed;
  };
  const Case cases[] = {
      {"", 1, 0, "null"},
      {"  42  ", 1, 4, "42"},
      {"1 0 obj\n<< /A 1 >>\nendobj", 8, 11, "<<\n/A 1\n>>\n"},
      {"1 0 obj\n<< /A 1 >>\nendobj", 9, 10, "<<\n/A 1\n>>\n"},
      {"12 0 obj", 1, 2, "12"},
      {"[1 2", 1, 4, "[ 1 2 ]"},
      {"(abc", 1, 0, "null"},
      {"%c\n(x)", 1, 6, "(x)"},
      {"abc", 10, 0, "null"},
      {" ", 1, 0, "null"},
      {"%abc", 1, 3, "null"},  // the last byte is never skipped
  };
  for (const Case& c : cases) {
    TPDFStructure s;
    int64_t consumed = -1;
    TPDFObject* obj = s.ParseObjectAt(c.text, c.start, consumed);
    EXPECT_EQ(consumed, c.consumed) << c.text;
    EXPECT_EQ(obj->ToString(), c.printed) << c.text;
  }
}

TEST(ParseObjectAt, ParsesOutOfALargerBufferWithoutReadingPastIt) {
  // The view ends inside a literal string that continues in the underlying buffer.
  const std::string buffer = "[(abc) (de) 5]";
  TPDFStructure s;
  int64_t consumed = 0;
  TPDFObject* obj = s.ParseObjectAt(std::string_view(buffer).substr(0, 9), 1, consumed);
  EXPECT_EQ(obj->ToString(), "[ (abc) ]");
}

TEST(Parser, NestingPastTheLimitDoesNotExhaustTheStack) {
  TPDFStructure s;
  const std::string deep = std::string(100000, '[') + "1" + std::string(100000, ']');
  int64_t consumed = 0;
  TPDFObject* obj = s.ParseObjectAt(deep, 1, consumed);
  EXPECT_EQ(consumed, static_cast<int64_t>(deep.size()));
  int depth = 0;
  const TPDFObject* cur = obj;
  while (const TPDFArray* a = As<TPDFArray>(cur)) {
    ++depth;
    cur = a->Items(0);
  }
  EXPECT_EQ(depth, 257);     // 256 levels read, then the one past them
  EXPECT_EQ(cur, nullptr);  // ... as an empty array

  // Unterminated: the container past the limit runs to the end of the text.
  EXPECT_EQ(s.ParseObjectAt(Repeat("<</A ", 5000), 1, consumed)->TypeTag, 'D');
  EXPECT_EQ(consumed, 5000 * 5);
}

TEST(Parser, ReferenceListReservesAhead) {
  TPDFStructure s;
  auto* a = As<TPDFArray>(s.ParseText("[1 0 R 2 0 R 3 0 R]"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Count(), 3);
  auto* ref = As<TPDFIndRef>(a->Items(2));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->Number, 3);
  EXPECT_EQ(ref->Generation, 0);
}

TEST(Parser, OutOfRangeReferenceNumbersSaturate) {
  TPDFStructure s;
  auto* d = As<TPDFDictionary>(s.ParseText("<< /P 99999999999 0 R /Type /Page >>"));
  ASSERT_NE(d, nullptr);
  auto* ref = As<TPDFIndRef>(d->GetValue("P"));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->Number, 2147483647);
  EXPECT_EQ(d->TypeName(), "Page");
  EXPECT_EQ(s.ParseText("1E999 0 R")->ToString(), "2147483647 0 R");
  EXPECT_EQ(s.ParseText("1 99999999999 R")->ToString(), "1 0 R");
}

TEST(Parser, ManyKeysKeepFirstPositionOfDuplicates) {
  std::string text = "<<";
  for (int i = 0; i < 100; ++i) text += " /K" + std::to_string(i) + " " + std::to_string(i);
  text += " /K5 500 /K70 700 >>";
  TPDFStructure s;
  auto* d = As<TPDFDictionary>(s.ParseText(text));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Count(), 100);
  EXPECT_EQ(d->IndexOf("K5"), 5);
  EXPECT_EQ(d->GetInteger("K5", -1), 500);
  EXPECT_EQ(d->IndexOf("K70"), 70);
  EXPECT_EQ(d->GetInteger("K70", -1), 700);
}

// Containers inside containers each get their own entries, and a pair replaced by a later equal key is
// held by nothing, so that it can be released.
TEST(Parser, NestedContainersKeepTheirOwnEntries) {
  TPDFStructure s;
  auto* d = As<TPDFDictionary>(s.ParseText("<< /A [ 1 [ 2 3 ] << /B [ 4 ] /B 5 /C 6 >> 7 ] /A 8 /D 9 >>"));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Count(), 2);
  EXPECT_EQ(d->Pair(0).Key->Name, "A");
  EXPECT_EQ(d->GetInteger("A", -1), 8);
  EXPECT_EQ(d->GetInteger("D", -1), 9);
  EXPECT_EQ(d->Pair(0).Key->Holders(), 1);
  // The replaced /A array and the inner dictionary's replaced /B array are held by no container.
  TPDFArray* replaced = nullptr;
  TPDFArray* replacedInner = nullptr;
  for (int32_t i = 0; i < s.ObjectCount(); ++i) {
    if (auto* array = As<TPDFArray>(s.ObjectAt(i))) {
      if (array->Count() == 4) replaced = array;
      if (array->ToString() == "[ 4 ]") replacedInner = array;
    }
  }
  ASSERT_NE(replaced, nullptr);
  ASSERT_NE(replacedInner, nullptr);
  EXPECT_EQ(replaced->ToString(), "[ 1 [ 2 3 ] <<\n/B 5\n/C 6\n>>\n7 ]");
  EXPECT_EQ(replaced->Holders(), 0);
  EXPECT_EQ(replacedInner->Holders(), 0);
  EXPECT_EQ(As<TPDFArray>(replaced->Items(1))->Holders(), 1);
  const int32_t before = s.ObjectCount();
  s.ReleaseObject(replaced);
  EXPECT_EQ(s.ObjectCount(), before - 1);
}

// Whole values too large for a 64-bit integer print in plain decimals with a point, and read back as the
// same double.
TEST(Parser, LargeRealsPrintAsRealsThatReadBack) {
  for (const char* text : {"12345678901234567890.5", "3.4028235E38", "-1E19", "9223372036854775808", "1E300"}) {
    TPDFStructure s;
    const auto* number = As<TPDFNumeric>(s.ParseText(text));
    ASSERT_NE(number, nullptr) << text;
    const std::string printed = number->ToString();
    EXPECT_TRUE(printed.ends_with(".0")) << text << " printed " << printed;
    EXPECT_EQ(printed.find('E'), std::string::npos) << printed;
    const auto* again = As<TPDFNumeric>(s.ParseText(printed));
    ASSERT_NE(again, nullptr) << printed;
    EXPECT_EQ(again->Value, number->Value) << printed;
  }
  TPDFStructure s;
  // Within the 64-bit range an integer keeps its digits.
  EXPECT_EQ(s.ParseText("9223372036854775807")->ToString(), "9223372036854775807");
}

TEST(IsNumberText, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"1.4", true}, {" 1.7 ", true}, {"1.4.1", false}, {"-1", true}, {"1-4", false},
      {"", true},    {"1.4a", false}, {"\t1.3\r\n", true},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(IsNumberText(text), expected) << text;
}

TEST(StrToFloatSimple, Table) {
  const std::pair<std::string, double> cases[] = {
      {"1.5", 1.5}, {"  -2.25", -2.25}, {"--3", -3}, {"4.5x7", 4.5}, {"abc", 0}, {".25", 0.25}, {"", 0},
      {"0." + std::string(400, '3'), 1.0 / 3},  // more fraction digits than a double can scale
      {"-7." + std::string(400, '5') + "x", -7.5555555555555555},
  };
  for (const auto& [text, expected] : cases) EXPECT_DOUBLE_EQ(StrToFloatSimple(text), expected) << text;
}

// The decimal is rounded once, to the double nearest to it: a written value reads back exactly.
TEST(StrToFloatSimple, NearestDouble) {
  for (const char* text : {"1.75687", "39.808325", "3.5668138", "123.4567", "0.01204"}) {
    EXPECT_EQ(StrToFloatSimple(text), std::strtod(text, nullptr)) << text;
  }
  EXPECT_EQ(StrToFloatSimple("1" + std::string(400, '0')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(StrToFloatSimple("0." + std::string(400, '0') + "1"), 0);
  EXPECT_EQ(StrToFloatSimple("."), 0);
  EXPECT_EQ(StrToFloatSimple("nan"), 0);
}

// Short decimals take a shortcut through integer arithmetic; it must find the very double the general
// conversion finds, across the limits of the shortcut and on both sides of them.
TEST(StrToFloatSimple, ShortcutMatchesNearestDouble) {
  std::vector<std::string> texts = {
      "0", "5.", ".5", "0.1", "0.3", "1.0", "9007199254740992", "9007199254740993",
      "9007199254740995", "900719925474099.3", "900719925474099.5", "90071992547409.93", "0.9007199254740993",
      "9223372036854775807", "9223372036854775808", "9999999999999999999", "18446744073709551615",
      "18446744073709551616", "99999999999999999999", "0.0000000000000000000001", "0.00000000000000000000001",
      "1.7976931348623157", "123456789012345678.9", "4503599627370496.5", "4503599627370497.5",
      "0000000000000000000012.5", "1." + std::string(21, '0') + "1", std::string(30, '9') + ".5",
  };
  // Short decimals of every width up to past the shortcut's reach, from a fixed seed.
  std::mt19937_64 random(42);
  for (int n = 0; n < 20000; ++n) {
    const int width = 1 + static_cast<int>(random() % 22);
    std::string digits = std::to_string(random() % 10000000000000000000ULL).substr(0, width);
    const size_t point = random() % (digits.size() + 1);
    digits.insert(point, 1, '.');
    texts.push_back(digits);
  }
  for (const std::string& text : texts) {
    for (const std::string& signedText : {text, "-" + text}) {
      const double expected = std::strtod(signedText.c_str(), nullptr);
      const double got = StrToFloatSimple(signedText);
      EXPECT_EQ(got, expected) << signedText;
      EXPECT_EQ(std::signbit(got), std::signbit(expected)) << signedText;
    }
  }
}

// Plain byte-at-a-time readings of a literal string, to hold the parser's run-at-a-time scans against.
// The ")" closing the string opened by text[0]; npos when the text ends first.
size_t PlainLiteralEnd(std::string_view t) {
  int depth = 1;
  for (size_t j = 1; j < t.size(); ++j) {
    if (t[j] == '\\' && j + 2 < t.size() && (t[j + 1] == '(' || t[j + 1] == ')' || t[j + 1] == '\\')) {
      ++j;
    } else if (t[j] == '(') {
      ++depth;
    } else if (t[j] == ')' && --depth == 0) {
      return j;
    }
  }
  return std::string_view::npos;
}

std::string PlainUnescape(std::string_view t, bool parserRules) {
  std::string out;
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  for (size_t i = 0; i < t.size();) {
    const char c = t[i++];
    if (c == '\r' && parserRules) {
      out += '\n';
      if (i < t.size() && t[i] == '\n') ++i;
    } else if (c != '\\') {
      out += c;
    } else if (i == t.size()) {
      if (parserRules) out += '\\';
    } else if (octal(t[i])) {
      int value = 0;
      for (int k = 0; k < 3 && i < t.size() && octal(t[i]); ++k) value = value * 8 + (t[i++] - '0');
      out += static_cast<char>(value & 0xFF);
    } else {
      const char e = t[i++];
      const std::string_view from = "nrtbf()\\", to = "\n\r\t\b\f()\\";
      if (const size_t k = from.find(e); k != std::string_view::npos) {
        out += to[k];
      } else if (e == '\r') {
        if (i < t.size() && t[i] == '\n') ++i;
      } else if (e != '\n') {
        --i;
      }
    }
  }
  return out;
}

// The literal form of `bytes` written a byte at a time.
std::string PlainLiteralText(std::string_view bytes) {
  std::string out = "(";
  const std::string_view from = "\b\t\n\f\r()\\", to = "btnfr()\\";
  for (const char c : bytes) {
    const size_t k = from.find(c);
    if (k != std::string_view::npos) out += '\\';
    out += k != std::string_view::npos ? to[k] : c;
  }
  return out + ")";
}

// Escapes, brackets and line breaks at every place against the scans' 16-byte blocks and the text's end,
// in strings that close and strings that never do, read and written back.
TEST(Parser, LiteralStringsReadAndWriteAsAPlainByteByByteReading) {
  std::vector<std::string> texts;
  const std::string_view pieces[] = {"\\\\(", "\\\\)", "\\(", "\\)", "\\", "\\\\", "(", ")", "\r\n", "\r",
                                     "\\\r\n", "\\\r", "\\\n", "\\101", "\\7", "\\q", "\n", "\t\b\f"};
  for (std::string_view piece : pieces) {
    for (size_t before = 0; before < 40; ++before) {
      for (std::string_view end : {"", ")", "x)", "xx)", "))", "x"}) {
        texts.push_back("(" + std::string(before, 'a') + std::string(piece) + std::string(end));
      }
    }
  }
  std::mt19937 random(7);
  const std::string_view alphabet = "a\\()\r\n1\t";
  for (int i = 0; i < 3000; ++i) {
    std::string text = "(";
    for (size_t length = random() % 70; length > 0; --length) text += alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    TPDFStructure s;
    int64_t consumed = -1;
    TPDFObject* obj = s.ParseObjectAt(text, 1, consumed);
    const size_t end = PlainLiteralEnd(text);
    if (end == std::string_view::npos) {
      EXPECT_EQ(consumed, 0) << testing::PrintToString(text);
    } else {
      EXPECT_EQ(consumed, static_cast<int64_t>(end + 1)) << testing::PrintToString(text);
      const TPDFString* string = As<TPDFString>(obj);
      ASSERT_NE(string, nullptr) << testing::PrintToString(text);
      EXPECT_EQ(string->Bytes, PlainUnescape(std::string_view(text).substr(1, end - 1), true))
          << testing::PrintToString(text);
      EXPECT_EQ(string->ToString(), PlainLiteralText(string->Bytes)) << testing::PrintToString(text);
    }
    EXPECT_EQ(UnescapeLiteral(text), PlainUnescape(std::string_view(text).substr(1, text.size() - 2), false))
        << testing::PrintToString(text);
  }
}

TEST(UnescapeLiteral, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"(abc)", "abc"},
      {"(a\\nb\\tc\\(d\\)\\\\)", "a\nb\tc(d)\\"},
      {"(\\101\\0053)", "A\x05" "3"},
      {"(\\7)", "\x07"},
      {"(a\\\r\nb)", "ab"},
      {"(a\\\nb)", "ab"},
      {"(a\\qb)", "aqb"},
      {"(a\r\nb)", "a\r\nb"},
      {"(a\\)", "a"},
      {"(\\777)", "\xFF"},
      {"x", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(UnescapeLiteral(text), expected) << text;
}

}  // namespace
}  // namespace pdf
