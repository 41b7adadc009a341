/*
 * Exercises the raw analyser, which scans a file's bytes for "number generation obj" headers and
 * for the dictionary after the last "trailer" keyword, together with the helpers FindLast,
 * TLiteralStrings and InName. Each test hands a text to Analyse or to a helper and compares the
 * result with expectations worked out by hand. FoundIn turns the analyser's per-index accessors
 * into Found records so that a whole result is checked in one comparison, and PrintTo lets gtest
 * print those records on failure. Every case uses a fresh analyser, except the one that checks
 * that a second Analyse replaces the first one's results.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pdfbuilder.h"
#include "pdfdoc/rawanalyser.h"

namespace pdf {
namespace {

// One reported header; the defaulted equality lets whole vectors of them be compared with
// EXPECT_EQ.
struct Found {
  int32_t number;
  int32_t generation;
  int64_t offset;
  bool operator==(const Found&) const = default;
};

// Reads indexes 0 up to Count through the Number, Generation and Offset accessors, in the
// analyser's order, which the repeated-object case shows to be file order.
std::vector<Found> FoundIn(const TPDFRawAnalyser& a) {
  std::vector<Found> out;
  for (int32_t i = 0; i < a.Count; ++i) out.push_back({a.Number(i), a.Generation(i), a.Offset(i)});
  return out;
}

// gtest finds this overload by argument-dependent lookup in this namespace and prints each record
// as "(number generation @offset)".
void PrintTo(const Found& f, std::ostream* os) {
  *os << "(" << f.number << " " << f.generation << " @" << f.offset << ")";
}

struct HeaderCase {
  const char* name;
  std::string file;
  std::vector<Found> expected;
};

// Offsets count from the file's first byte: a header after "%PDF\n", which is five bytes, is at 5.
// A header at offset 0 is not reported, while " 1 0 obj" is found at 1. Numbers beyond int32, such
// as 99999999999 or 2147483648, come back as -1 and -1 with the offset kept.
TEST(RawAnalyser, FindsObjectHeaders) {
  // Sixty newlines put the first header of the repeated-object case at offset 60; each "N 0
  // obj\n(x)\nendobj\n" after it is 19 bytes, hence 79 and 98.
  const std::string pad(60, '\n');
  // The white-space case passes a length of 12 so that the NUL after "x" stays in the text and
  // separates "5", at offset 2, from what comes before it. With 43 spaces the window case is
  // exactly 50 bytes, so the newline in front of "1" lies inside the window; 44 spaces make the
  // window start at "1" itself. Stream data is scanned as well: " 2 0 obj" inside it is reported
  // at 37.
  const std::vector<HeaderCase> cases = {
      {"plain", "%PDF\n12 0 obj\n<< >>\nendobj\n", {{12, 0, 5}}},
      {"blanks and line break", "%PDF\n7   3\r\nobj<<>>", {{7, 3, 5}}},
      {"every white space byte",
       std::string("x\0"
                   "5\t\f2\x20\r\nobj",
                   12),
       {{5, 2, 2}}},
      {"endobj is no header", "%PDF\nendobj\n", {}},
      {"generation against obj", "%PDF\n12 0obj\n", {}},
      {"letter in front of number", "%PDF\nx12 0 obj\n", {}},
      {"only one number", "%PDF\n 12 obj\n", {}},
      {"number at file start", "1 0 obj\n", {}},
      {"short file, window from 0", " 1 0 obj", {{1, 0, 1}}},
      {"cut before obj ends", "%PDF\n1 0 ob", {}},
      {"number too large", "%PDF\n99999999999 2147483648 obj\n", {{-1, -1, 5}}},
      {"leading zeros", "%PDF\n007 00 obj\n", {{7, 0, 5}}},
      // The header must lie in the 50 bytes that end with "obj".
      {"header beyond window", "\n1" + std::string(44, ' ') + "0 obj", {}},
      {"header just inside window", "\n1" + std::string(43, ' ') + "0 obj", {{1, 0, 1}}},
      {"repeated object, file order",
       pad + "4 0 obj\n(a)\nendobj\n" + "3 0 obj\n(b)\nendobj\n" + "4 0 obj\n(c)\nendobj\n",
       {{4, 0, 60}, {3, 0, 79}, {4, 0, 98}}},
      {"header text inside stream data",
       "%PDF\n1 0 obj\n<< /Length 9 >>\nstream\n 2 0 obj\nendstream",
       {{1, 0, 5}, {2, 0, 37}}},
  };
  // Each case gets a fresh analyser, and Count is checked on its own because FoundIn trusts it as
  // its loop bound.
  for (const auto& c : cases) {
    TPDFRawAnalyser a;
    a.Analyse(c.file);
    EXPECT_EQ(FoundIn(a), c.expected) << c.name;
    EXPECT_EQ(a.Count, static_cast<int32_t>(c.expected.size())) << c.name;
  }
}

TEST(RawAnalyser, TrailerTextIsFromTheLastTrailer) {
  // The keyword may lie far from its dictionary: 2047 blanks between "trailer" and "<<" still
  // yield the dictionary, because the 2048-byte limit counts from "<<".
  const std::string far = "trailer\n" + std::string(2047, ' ') + "<< /Size 1 >>";
  // The text runs from "<<" to the first ">>" after it, so a nested dictionary cuts it short, as
  // in the third case. A file without the keyword, a dictionary without ">>", or one that only
  // comes before "trailer" gives "". "<<" plus 2044 blanks plus ">>" is 2048 bytes and is found;
  // one more blank makes 2049 bytes and is not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"trailer\n<< /Size 3 >>\nstartxref", "<< /Size 3 >>"},
      {"trailer << /Size 3 >> trailer\n<</Size 9/Root 1 0 R>>", "<</Size 9/Root 1 0 R>>"},
      {"trailer\n<< /Size 3 /Info << /A 1 >> /Root 1 0 R >>", "<< /Size 3 /Info << /A 1 >>"},
      {"%PDF no keyword << /Size 3 >>", ""},
      {"trailer\n<< /Size 3", ""},
      {"<< /Size 3 >> trailer", ""},
      // ">>" must lie within the 2048 bytes read from "<<".
      {"trailer\n<<" + std::string(2044, ' ') + ">>", "<<" + std::string(2044, ' ') + ">>"},
      {"trailer\n<<" + std::string(2045, ' ') + ">>", ""},
      {far, "<< /Size 1 >>"},
  };
  for (const auto& [file, expected] : cases) {
    TPDFRawAnalyser a;
    a.Analyse(file);
    EXPECT_EQ(a.TrailerText, expected) << file.substr(0, 60);
  }
}

// FindLast stands in for std::string_view::rfind where whole files are searched from the end: it gives
// the same position for every text, keyword and starting point, the edges included.
TEST(RawAnalyser, FindLastGivesWhatRfindGives) {
  // The texts include the empty one, repeats of a key and near misses, so both found positions and
  // npos results are compared.
  const std::vector<std::string_view> texts = {"", "t", "trailer", "xtrailer trailer", "trailertrailer",
                                               "%%EO %%EOF %%E", "startxre", "aaaa"};
  const std::vector<std::string_view> keys = {"", "t", "trailer", "%%EOF", "%%E", "startxref", "aa"};
  for (const std::string_view text : texts) {
    for (const std::string_view key : keys) {
      // from runs to one past the text's size, so starting points beyond the end are compared as
      // well.
      for (size_t from = 0; from <= text.size() + 1; ++from) {
        EXPECT_EQ(FindLast(text, key, from), text.rfind(key, from)) << text << " / " << key << " from " << from;
      }
      // Without a starting point, both functions search the whole text.
      EXPECT_EQ(FindLast(text, key), text.rfind(key)) << text << " / " << key;
    }
  }
}

TEST(RawAnalyser, LogCountsCandidatesAndObjects) {
  TPDFRawAnalyser a;
  // There are five "o" bytes, one each in "obj", "(o)" and "endobj" and two in "Root", so bytes
  // inside strings are counted too; only one "obj" token is counted, so the "obj" that ends
  // "endobj" does not count. Each log line ends in CR LF.
  a.Analyse("%PDF\n1 0 obj\n<< /Root (o) >>\nendobj\n");
  EXPECT_EQ(a.Log,
            "5 \"o\" characters in the file\r\n"
            "Object (1 0 obj) found at 5\r\n"
            "1 \"obj\" tokens in the file\r\n");
}

TEST(RawAnalyser, AccessorsGiveZeroOutOfRange) {
  TPDFRawAnalyser a;
  a.Analyse("%PDF\n3 1 obj\n");
  EXPECT_EQ(a.Number(0), 3);
  // -1 below the range, 1 equal to Count and 1000 far beyond it all give 0 from every accessor.
  for (int32_t i : {-1, 1, 1000}) {
    EXPECT_EQ(a.Number(i), 0);
    EXPECT_EQ(a.Generation(i), 0);
    EXPECT_EQ(a.Offset(i), 0);
  }
}

TEST(RawAnalyser, SecondAnalysisReplacesResults) {
  TPDFRawAnalyser a;
  // The first analysis finds one header and a trailer; the second must leave Count, Numbers and
  // TrailerText empty instead of keeping them.
  a.Analyse("%PDF\n3 1 obj\ntrailer <<>>");
  a.Analyse("%PDF\n");
  EXPECT_EQ(a.Count, 0);
  EXPECT_TRUE(a.Numbers.empty());
  EXPECT_EQ(a.TrailerText, "");
}

TEST(RawAnalyser, BuiltFileYieldsItsObjects) {
  test::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>").Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.XRefTable().Trailer("/Size 3 /Root 1 0 R").StartXRef(b.At("xref"));
  TPDFRawAnalyser a;
  a.Analyse(b.str());
  // The expected offsets come from the builder itself, so the test does not depend on the
  // builder's layout.
  EXPECT_EQ(FoundIn(a), (std::vector<Found>{{1, 0, b.Offset(1)}, {2, 0, b.Offset(2)}}));
  // The trailer text shows that the builder wraps the given entries in "<< " and " >>".
  EXPECT_EQ(a.TrailerText, "<< /Size 3 /Root 1 0 R >>");
}

}  // namespace
}  // namespace pdf

namespace pdf {
namespace {

// Where the string opening at the first "(" of `text` closes (-1: it lost its ")"), read as the first
// string of an object.
int64_t CloseOfFirstString(const std::string& text) {
  // Close takes the index of the opening parenthesis and returns the index of the matching ")", or
  // -1.
  TLiteralStrings strings(text);
  int64_t objectEnd = -1;
  return strings.Close(static_cast<int64_t>(text.find('(')), objectEnd);
}

// Each case's string, also with so much filler inside it that its close is found through the table of
// the whole file's parentheses: both ways read it alike.
TEST(LiteralStrings, CloseWhereParenthesesBalanceUnlessTheStringLostItsClose) {
  struct Case {
    const char* name;
    std::string before;  // up to where filler may go, inside the string
    std::string after;  // the string's close is its last ")"
    bool closes;
  };
  // A later object whose stream data holds a lone ")" between control bytes; that ")" must not
  // close the lost string.
  const std::string later = "\nendobj\n5 0 obj\n<< /Length 3 >>\nstream\n\x01)\x02\nendstream\nendobj\n";
  // In the closing cases the string ends on the last ")" of `after`, even with keywords, headers,
  // nesting or escapes inside it. In the others, the only ")" that would balance lies in a later
  // object, in stream data or past an "endobj", and Close gives -1.
  const Case cases[] = {
      {"words and a header", "1 0 obj << /T (see 4 0 obj ", "here endobj) >>\nendobj\n", true},
      {"a whole object, CR-only lines", "1 0 obj << /T (x\rendobj\r4 0 obj\r<< /A 1 >>", "\rendobj\r) >>\rendobj\r", true},
      {"nesting and escapes", "1 0 obj << /T (a (b \\) \\\\ c", " \\( d) e) >>\nendobj\n", true},
      {"an object quoted, its own stream after it", "1 0 obj << /T (q endobj 2 0 obj << >>",
       " endobj) /Length 1 >>\nstream\nx\nendstream\nendobj\n", true},
      {"never balanced", "1 0 obj << /T (lost ", " >>\nendobj\n2 0 obj (x)\nendobj\n", false},
      {"balanced by a later stream's data", "1 0 obj << /T (lost ", " >>" + later, false},
      {"balanced by a later object that never ends", "1 0 obj << /T (lost ", " >>\nendobj\n2 0 obj << /T (x)) >>\n3 0 obj\n",
       false},
      {"balanced past an object's end, then a word that only begins like \"stream\"", "1 0 obj (lost ",
       " endobj\n2 0 obj)\nsXXXXX\n", false},
  };
  for (const Case& c : cases) {
    // 70,000 bytes of filler go inside the string, between `before` and `after`, and both lengths
    // must give the same answer.
    for (const size_t filler : {size_t{0}, size_t{70'000}}) {
      SCOPED_TRACE(std::string(c.name) + (filler ? ", long" : ""));
      const std::string text = c.before + std::string(filler, 'x') + c.after;
      const int64_t close = CloseOfFirstString(text);
      if (!c.closes) {
        EXPECT_EQ(close, -1);
        continue;
      }
      // For the first case without filler, the close is at the size of `before` plus the index of
      // the last ")" in `after`.
      EXPECT_EQ(close, static_cast<int64_t>(c.before.size() + filler + c.after.rfind(')')));
    }
  }
  // A "(" a backslash escapes, met outside strings, closes with the parentheses open around it.
  for (const size_t filler : {size_t{0}, size_t{70'000}}) {
    // Without filler the text is "()\(a (b) c)": the first string closes at 1, the escaped "("
    // sits at 3, and its close is the last byte, at 11.
    const std::string text = "(" + std::string(filler, 'x') + ")\\(a (b) c)";
    TLiteralStrings strings(text);
    int64_t objectEnd = -1;
    strings.Close(0, objectEnd);  // the first string, long or short
    // The index of "\\(" plus one is the "(" itself, just past the backslash.
    EXPECT_EQ(strings.Close(static_cast<int64_t>(text.find("\\(")) + 1, objectEnd), static_cast<int64_t>(text.size()) - 1);
  }
}

TEST(LiteralStrings, KeywordsInNamesAreNames) {
  const std::string text = "<< /endobj 1 /X /endstream /Y#20endobj >> endobj";
  // The first "endobj" is inside "/endobj", and the index of "#20endobj" plus 3 points at the
  // "endobj" after the escape, still within the name /Y#20endobj; only the final "endobj", after
  // ">> ", stands outside a name.
  EXPECT_TRUE(InName(text, static_cast<int64_t>(text.find("endobj"))));
  EXPECT_TRUE(InName(text, static_cast<int64_t>(text.find("endstream"))));
  EXPECT_TRUE(InName(text, static_cast<int64_t>(text.find("#20endobj")) + 3));
  EXPECT_FALSE(InName(text, static_cast<int64_t>(text.rfind("endobj"))));
}

}  // namespace
}  // namespace pdf
