/*
 * Tests for TPDFXRefReader, which finds the last startxref, reads cross-reference tables and
 * streams through bounded reads, and follows their Prev and XRefStm links. Attach routes the
 * reader's OnEntry, OnTrailer and OnSection callbacks into a Reports record, so each test compares
 * what was reported and in what order. Read copies the load order: FindStartXRef first, then
 * ReadSection at that offset, or at an offset the test gives. PdfBuilder writes each file and
 * records the offsets of objects and marks, so expected offsets are derived from the built text.
 * One test loads a whole document through TPDFDocument instead.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pdfbuilder.h"
#include "pdfdoc/document.h"
#include "pdfdoc/object.h"
#include "pdfdoc/filters.h"
#include "pdfdoc/xrefreader.h"

namespace pdf {
namespace {

using test::PackXRefRows;
using test::PdfBuilder;
using test::XRefLine;

// One reported entry, with fields in the callback's order. In table lines, second holds the
// ten-digit field and third the five-digit field. The defaulted == lets EXPECT_EQ compare whole
// vectors.
struct Entry {
  int32_t number;
  int32_t third;
  int64_t second;
  char kind;
  bool operator==(const Entry&) const = default;
};

// gtest calls this to print an Entry in failure messages, instead of dumping its raw bytes.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "(" << e.number << " " << e.third << " " << e.second << " '" << e.kind << "')";
}

// Everything a reader reports, in order.
struct Reports {
  // Entries in the order OnEntry delivered them, across every section that was read.
  std::vector<Entry> entries;
  std::vector<std::string> trailers;
  // Section offsets in report order. A failed section is reported a second time as its negation,
  // for example {9, -9}.
  std::vector<int64_t> sections;
  // The bool that ReadSection returned for the whole chain.
  bool ok = false;

  // Numbers only, for tests that check the order of entries but not their offsets.
  std::vector<int32_t> Numbers() const {
    std::vector<int32_t> out;
    for (const auto& e : entries) out.push_back(e.number);
    return out;
  }
};

// The lambdas capture out by reference, so out must outlive every callback the reader makes.
void Attach(TPDFXRefReader& r, Reports& out) {
  r.OnEntry = [&out](int32_t n, int32_t third, int64_t second, char kind) {
    out.entries.push_back({n, third, second, kind});
  };
  r.OnTrailer = [&out](std::string_view text) { out.trailers.emplace_back(text); };
  r.OnSection = [&out](int64_t offset) { out.sections.push_back(offset); };
}

// The load road: FindStartXRef, then ReadSection there (or at `offset`).
Reports Read(std::string_view file, std::optional<int64_t> offset = std::nullopt) {
  Reports out;
  TPDFXRefReader r(file);
  Attach(r, out);
  // An explicit offset skips FindStartXRef, so a test can start the read at a misplaced position.
  out.ok = r.ReadSection(offset ? *offset : r.FindStartXRef());
  return out;
}

// Three small objects; the caller adds the cross-reference part.
PdfBuilder ThreeObjects() {
  // Catalog, page tree and one page. The builder keeps each object's offset for the expected
  // entries.
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
  return b;
}

std::vector<Entry> ThreeObjectEntries(const PdfBuilder& b) {
  // What XRefTable() writes for ThreeObjects: the free head entry 0 with generation 65535, then
  // each object's real offset with generation 0.
  return {{0, 65535, 0, 'f'}, {1, 0, b.Offset(1), 'n'}, {2, 0, b.Offset(2), 'n'}, {3, 0, b.Offset(3), 'n'}};
}

// --- FindStartXRef ---------------------------------------------------------------------------------

TEST(FindStartXRef, ReadsTheNumberAfterTheLastStartXRef) {
  // Runs of 3000 bytes test that the search reaches past trailing junk and back over a long gap
  // before the marker.
  const std::string junk(3000, 'j');
  // File text paired with the expected result. Unreadable or missing numbers give 0, and a
  // negative number is returned as it stands. In the NUL case the literal is split so that "\0" is
  // not read as an octal escape together with the "77" after it. The length 17 stops one byte
  // short of the 18 characters, so that file ends in "%%EO".
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"startxref\n123\n%%EOF\n", 123},
      {"startxref\r\n123\r\n%%EOF\r\n", 123},
      {"startxref\n123 % comment\n%%EOF", 123},
      {"startxref\n123\n456\n%%EOF", 456},  // the last line wins
      {std::string("startxref\0"
                   "77\0%%EOF",
                   17),
       77},
      {"startxref\n\n\n  88  \n\n%%EOF", 88},
      {"startxref\n12x\n%%EOF", 0},
      {"startxref\n%%EOF", 0},
      {"startxref\n-5\n%%EOF", -5},
      {"startxref\n1\n%%EOF\nstartxref\n2\n%%EOF\n", 2},        // incremental update: the last section
      {"startxref\n1\n%%EOF\n" + junk, 1},                      // junk after the end marker
      {"startxref\n9" + std::string(3000, '\n') + "%%EOF", 9},  // keyword far before the marker
      {"startxref\n9\n   \n%%EOF", 0},                          // a blank last line reads as 0
      {"startxref\n1\n%%EOF\nstartxref\n2\n", 1},  // a last section without its marker is not used
      // A cut end marker: the last "%%E" ends the search area.
      {"startxref\n123\n%%EO", 123},
      {"startxref\n123\n%%E", 123},
      {"startxref\n1\n%%EOF\nstartxref\n123\n%%E", 123},
      {"startxref\n123%%EO", 123},
      {"no keyword\n%%EOF", 0},
      {"startxref\n5\n", 0},
      {"", 0},
  };
  // Only the first 50 bytes are printed on failure, because some cases are thousands of bytes
  // long.
  for (const auto& [file, expected] : cases) {
    TPDFXRefReader r(file);
    EXPECT_EQ(r.FindStartXRef(), expected) << file.substr(0, 50);
  }
}

// --- ReadAt ----------------------------------------------------------------------------------------

TEST(XRefReadAt, CutsAtTheFileAndStartsAtZeroForNegativePositions) {
  // ReadAt takes a length, then a position. Reads are clipped at the file end. A negative position
  // starts at 0 and keeps the length, so (3, -5) gives "012". A zero or negative length, a
  // position at the end, or the largest int64 position all give "".
  TPDFXRefReader r("0123456789");
  EXPECT_EQ(r.ReadAt(3, 2), "234");
  EXPECT_EQ(r.ReadAt(30, 8), "89");
  EXPECT_EQ(r.ReadAt(3, -5), "012");
  EXPECT_EQ(r.ReadAt(3, 10), "");
  EXPECT_EQ(r.ReadAt(0, 2), "");
  EXPECT_EQ(r.ReadAt(-1, 2), "");
  EXPECT_EQ(r.ReadAt(3, std::numeric_limits<int64_t>::max()), "");
  // BaseOffset is added to every position. (3, 2) reads from 6, giving "678". (2, -6) gives -2,
  // which is clamped to 0, giving "01".
  r.BaseOffset = 4;
  EXPECT_EQ(r.ReadAt(3, 2), "678");
  EXPECT_EQ(r.ReadAt(2, -6), "01");
}

// --- Classic tables --------------------------------------------------------------------------------

TEST(XRefTable, IntactFileReportsEntriesTrailerAndSection) {
  PdfBuilder b = ThreeObjects();
  b.XRefTable().Trailer("/Size 4 /Root 1 0 R").StartXRef(b.At("xref"));
  const Reports r = Read(b.str());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.entries, ThreeObjectEntries(b));
  ASSERT_EQ(r.trailers.size(), 1u);
  // The trailer text is reported as the builder laid out the dictionary, from "<<" through ">>"
  // and its line end.
  EXPECT_EQ(r.trailers[0], "<<\n/Size 4\n/Root 1 0 R\n>>\n");
  EXPECT_EQ(r.sections, std::vector<int64_t>{b.At("xref")});
}

// For -26, the window starts 36 bytes before "xref" and ends 4 bytes after its start, so the
// keyword still fits. For +10, the window starts exactly on the keyword. For +11, it starts one
// byte past the keyword and misses it.
TEST(XRefTable, SectionIsFoundNearAWrongOffset) {
  PdfBuilder b = ThreeObjects();
  b.XRefTable().Trailer("/Size 4").StartXRef(0);
  const int64_t x = b.At("xref");
  // The keyword window runs from 10 bytes before the offset over 40 bytes.
  for (int64_t delta : {-26, -3, 5, 10}) {
    const Reports r = Read(b.str(), x + delta);
    EXPECT_TRUE(r.ok) << delta;
    EXPECT_EQ(r.entries, ThreeObjectEntries(b)) << delta;
    EXPECT_EQ(r.sections, std::vector<int64_t>{x + delta}) << delta;
  }
  // Too far off: nothing is reported but the offset, which is withdrawn again.
  const Reports r = Read(b.str(), x + 11);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.entries.empty());
  // The failing offset is reported first and then withdrawn as its negation.
  EXPECT_EQ(r.sections, (std::vector<int64_t>{x + 11, -(x + 11)}));
}

TEST(XRefTable, PaddingBeforeTheSectionIsSkippedByRetries) {
  // startxref points at the start of the padding, so the reader must retry forward past runs of
  // NUL or newline bytes.
  for (size_t run : {100, 3000, 20000}) {
    for (char pad : {'\0', '\n'}) {
      PdfBuilder b = ThreeObjects();
      b.Mark("pad").Raw(std::string(run, pad)).XRefTable().Trailer("/Size 4").StartXRef(b.At("pad"));
      const Reports r = Read(b.str());
      EXPECT_TRUE(r.ok) << run;
      EXPECT_EQ(r.entries, ThreeObjectEntries(b)) << run;
    }
  }
  // Beyond what the ten retries read.
  PdfBuilder b = ThreeObjects();
  b.Mark("pad").Raw(std::string(21000, '\0')).XRefTable().Trailer("/Size 4").StartXRef(b.At("pad"));
  EXPECT_FALSE(Read(b.str()).ok);
}

TEST(XRefTable, StartXRefKeywordIsNoTable) {
  PdfBuilder b = ThreeObjects();
  b.XRefTable().Trailer("/Size 4").Mark("sx").StartXRef(0);
  // sx + 3 lands inside the word "startxref", on text that contains "xref". That position must not
  // be taken for a table keyword.
  const Reports r = Read(b.str(), b.At("sx") + 3);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.entries.empty());
}

TEST(XRefTable, EntryLayoutsAndSubsections) {
  struct Case {
    const char* name;
    std::string table;
    std::vector<Entry> expected;
  };
  const std::vector<Case> cases = {
      {"19-byte entries",
       "0 2\n0000000000 65535 f\n0000000017 00000 n\n",
       {{0, 65535, 0, 'f'}, {1, 0, 17, 'n'}}},
      {"CR LF entries",
       "0 2\r\n0000000000 65535 f\r\n0000000017 00001 n\r\n",
       {{0, 65535, 0, 'f'}, {1, 1, 17, 'n'}}},
      {"three-byte line ends",
       "0 2\n0000000000 65535 f \r\n0000000017 00000 n \r\n",
       {{0, 65535, 0, 'f'}, {1, 0, 17, 'n'}}},
      {"empty lines between entries",
       "0 2\n0000000000 65535 f \n\n\r\n0000000017 00000 n \n",
       {{0, 65535, 0, 'f'}, {1, 0, 17, 'n'}}},
      {"header one too high",
       "1 3\n0000000000 65535 f \n0000000017 00000 n \n0000000042 00000 n \n",
       {{0, 65535, 0, 'f'}, {1, 0, 17, 'n'}, {2, 0, 42, 'n'}}},
      {"first 1 with a real first entry", "1 1\n0000000017 00000 n \n", {{1, 0, 17, 'n'}}},
      {"two subsections",
       "0 1\n0000000000 65535 f \n3 2\n0000000017 00000 n \n0000000042 00002 n \n",
       {{0, 65535, 0, 'f'}, {3, 0, 17, 'n'}, {4, 2, 42, 'n'}}},
      {"shifted numbering",
       "2 2\n0000000017 00000 n \n0000000042 00000 n \n",
       {{2, 0, 17, 'n'}, {3, 0, 42, 'n'}}},
      // Lines that are not clean entries are unknown, and the entries after them stay in step.
      {"damaged line",
       "0 3\n0000000000 65535 f \n00000x0017 0000? n \n0000000042 00000 n \n",
       {{0, 65535, 0, 'f'}, {1, 0, 0, ' '}, {2, 0, 42, 'n'}}},
      {"damaged kind on a line that still reads as an entry",
       "0 3\n0000000000 65535 f \n000000568\xc6 00000 \x91 \n0000000042 0\xcf" "000 \x01 \n",
       {{0, 65535, 0, 'f'}, {1, 0, 0, ' '}, {2, 0, 0, ' '}}},
      {"random bytes over a run of entries, digits in their line-end places",
       "0 5\n0000000000 65535 f \n0000000017 00000 n \n7\x91" "3a 88 0\x02\xff" "1 f2n5 4\n93\n\x004 z12 0  \x7f 9n 03 "
       "5\n0000000099 00001 n \n",
       {{0, 65535, 0, 'f'}, {1, 0, 17, 'n'}, {2, 0, 0, ' '}, {3, 0, 0, ' '}, {4, 1, 99, 'n'}}},
      {"a zeroed block cutting entries short",
       "0 5\n0000000000 65535 f \n0000000017 00000 n \n" + std::string(35, '\0') +
       "0 n \n0000000099 00001 n \n",
       {{0, 65535, 0, 'f'}, {1, 0, 17, 'n'}, {2, 0, 0, ' '}, {3, 0, 0, ' '}, {4, 1, 99, 'n'}}},
      {"damaged line ends",
       "0 4\n0000000000 65535 f\xdf\n0000000017 00000 n \xf5"
       "0000000042 00000 n\x01\x02\n0000000099 00001 n \n",
       {{0, 65535, 0, 'f'}, {1, 0, 17, 'n'}, {2, 0, 42, 'n'}, {3, 1, 99, 'n'}}},
      {"damaged kind on a line that is no entry",
       "0 2\n0000000000 65535 f \n0000xx0042 0x0x0 \x01 \n",
       {{0, 65535, 0, 'f'}, {1, 0, 0, ' '}}},
      {"comment ends the subsections", "% no table\n", {}},
      {"no count", "0\n", {}},
  };
  for (const auto& c : cases) {
    // "%PDF-1.4\n" is 9 bytes, so offset 9 is the "xref" keyword in every case.
    const std::string file = "%PDF-1.4\nxref\n" + c.table + "trailer\n<< /Size 3 >>\n";
    const Reports r = Read(file, 9);
    // Even damaged or empty subsections leave the section readable, as long as the trailer
    // follows.
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.entries, c.expected) << c.name;
    EXPECT_EQ(r.trailers.size(), 1u) << c.name;
  }
}

TEST(XRefTable, CountsThatDoNotMatchTheirLines) {
  // Objects 1..7, so that lines read past a count can be checked against the headers they lead to.
  PdfBuilder b;
  for (int32_t n = 1; n <= 7; ++n) b.Obj(n, "<< /N " + std::to_string(n) + " >>");
  // A 20-byte in-use line holding object n's true offset, so any misnumbered report shows up as a
  // wrong offset.
  auto line = [&](int32_t n) { return XRefLine(b.Offset(n), 0, 'n'); };
  const std::string head = XRefLine(0, 65535, 'f');
  // Erases the second-to-last byte of the 20-byte line, which leaves a 19-byte line.
  auto lf = [](std::string l) { return l.erase(l.size() - 2, 1); };  // a 19-byte line
  struct Case {
    const char* name;
    std::string table;
    std::vector<int32_t> numbers;
    // The value EntriesLost must have after the read.
    bool lost;
  };
  const std::vector<Case> cases = {
      {"empty first subsection", "0 0\n5 1\n" + line(5) + "7 1\n" + line(7), {5, 7}, false},
      {"empty subsection in the middle", "0 2\n" + head + line(1) + "6 0\n7 1\n" + line(7), {0, 1, 7}, false},
      {"empty subsection last", "0 2\n" + head + line(1) + "6 0\n", {0, 1}, false},
      {"count damaged to 0", "0 1\n" + head + "5 0\n" + line(5) + line(6), {0, 5, 6}, false},
      {"count one too low", "0 7\n" + head + line(1) + line(2) + line(3) + line(4) + line(5) + line(6) + line(7),
       {0, 1, 2, 3, 4, 5, 6, 7}, false},
      {"lost header: the lines follow their objects' numbers", "0 2\n" + head + line(1) + line(6) + line(7),
       {0, 1, 6, 7}, false},
      {"count too high runs into the next header", "0 4\n" + head + line(1) + line(2) + "6 2\n" + line(6) + line(7),
       {0, 1, 2, 6, 7}, true},
      {"19-byte single entry before the trailer", lf(head) + "5 1\n" + lf(line(5)), {0, 5}, false},
  };
  for (const auto& c : cases) {
    PdfBuilder f = b;
    // Every case but the last starts with its own header; the last has "0 1" in front of it.
    const std::string table = c.table.starts_with("0000") ? "0 1\n" + c.table : c.table;
    f.Mark("xref").Raw("xref\n" + table).Trailer("/Size 8").StartXRef(f.At("xref"));
    Reports r;
    TPDFXRefReader reader(f.str());
    Attach(reader, r);
    EXPECT_TRUE(reader.ReadSection(reader.FindStartXRef())) << c.name;
    EXPECT_EQ(r.Numbers(), c.numbers) << c.name;
    // Only the count that runs into the next header should set EntriesLost. The other mismatches
    // are recovered without loss.
    EXPECT_EQ(reader.EntriesLost, c.lost) << c.name;
    // Every in-use entry must carry the offset of the object with its own number, which proves the
    // lines were renumbered correctly.
    for (const Entry& e : r.entries) {
      if (e.kind == 'n') {
        EXPECT_EQ(e.second, b.Offset(e.number)) << c.name << " " << e.number;
      }
    }
  }
  // A line past the count whose offset leads to no header is its number's, unknown; an object's
  // "12 0 obj" where the trailer should be is no empty subsection.
  PdfBuilder f = b;
  // XRefLine(3, 0, 'n') points at offset 3, where no object header starts, so the extra line is
  // reported as entry 1 of unknown kind.
  f.Mark("xref").Raw("xref\n0 1\n" + head + XRefLine(3, 0, 'n') + "12 0 obj\n<< >>\nendobj\n");
  f.Trailer("/Size 8").StartXRef(f.At("xref"));
  const Reports r = Read(f.str());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.entries, (std::vector<Entry>{{0, 65535, 0, 'f'}, {1, 0, 0, ' '}}));
}

// This test goes through the full document load, so it checks that the damaged newest table still
// wins over the three older ones for object 4.
TEST(XRefTable, DamagedCountsInTheNewestUpdateKeepItsObjects) {
  // Four revisions, each replacing the page; the newest table's subsection counts are damaged.
  for (const std::string_view damage : {"count 0", "empty subsection first"}) {
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>").Obj(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    b.Obj(3, "<< >>").Obj(4, "<< /Type /Page /Parent 2 0 R /Revision 1 >>");
    b.XRefTable().Trailer("/Size 5 /Root 1 0 R");
    int64_t prev = b.At("xref");
    b.StartXRef(prev);
    for (int revision = 2; revision <= 4; ++revision) {
      b.Obj(4, "<< /Type /Page /Parent 2 0 R /Revision " + std::to_string(revision) + " >>");
      const std::string mark = "rev" + std::to_string(revision);
      const std::string head = "0 1\n" + XRefLine(0, 65535, 'f');
      const std::string line = XRefLine(b.Offset(4), 0, 'n');
      // Revisions 2 and 3 write clean tables. Revision 4 writes one of two damaged variants:
      // either "4 0" followed by a line anyway, or an empty "0 0" header followed by "4 1".
      const std::string table = revision < 4            ? head + "4 1\n" + line
                                : damage == "count 0" ? head + "4 0\n" + line
                                                        : "0 0\n4 1\n" + line;
      b.Mark(mark).Raw("xref\n" + table);
      b.Trailer("/Size 5 /Root 1 0 R /Prev " + std::to_string(prev)).StartXRef(b.At(mark));
      prev = b.At(mark);
    }
    TPDFDocument doc;
    std::istringstream in(b.str());
    // The test requires LoadFromStream to return 0 for every damage variant.
    ASSERT_EQ(doc.LoadFromStream(in, u""), 0) << damage;
    TPDFIndObj* page = doc.FindObject(4);
    // If object 4 is missing or is not a dictionary, dict stays null and the ASSERT stops this
    // case.
    auto* dict = page ? As<TPDFDictionary>(page->Value()) : nullptr;
    ASSERT_TRUE(dict) << damage;
    EXPECT_EQ(dict->GetInteger("Revision", 0), 4) << damage;
  }
}

TEST(XRefTable, HeaderClaimingMoreEntriesThanTheFileHoldsStopsAtItsEnd) {
  // The claimed entries run into the trailer: the subsection ends there, the trailer is read, and the
  // reader says that entries were lost.
  for (const char* header : {"0 1000000", "0 2147483647", "2147483640 100"}) {
    const std::string file = std::string("%PDF-1.4\nxref\n") + header +
                             "\n0000000000 65535 f \n0000000017 00000 n \ntrailer\n<< /Size 2 >>\n";
    Reports r;
    TPDFXRefReader reader(file);
    Attach(reader, r);
    EXPECT_TRUE(reader.ReadSection(9)) << header;
    EXPECT_TRUE(reader.EntriesLost) << header;
    ASSERT_EQ(r.entries.size(), 2u) << header;
    // Entry values are checked only for the headers that start at 0.
    if (header[0] == '0') {
      EXPECT_EQ(r.entries[1], (Entry{1, 0, 17, 'n'})) << header;
    }
    EXPECT_EQ(r.trailers.size(), 1u) << header;
  }
  // A table holding what it claims loses nothing.
  TPDFXRefReader intact("%PDF-1.4\nxref\n0 2\n0000000000 65535 f \n0000000017 00000 n \ntrailer\n<< /Size 2 >>\n");
  EXPECT_TRUE(intact.ReadSection(9));
  EXPECT_FALSE(intact.EntriesLost);
}

TEST(XRefTable, TrailerNeedsItsDictionary) {
  const std::string table = "%PDF-1.4\nxref\n0 1\n0000000000 65535 f \n";
  // A trailer longer than the first window is read by a later attempt.
  const std::string longTrailer = "trailer\n<< /Size 1 /Pad (" + std::string(5000, 'a') + ") >>\n";
  EXPECT_TRUE(Read(table + longTrailer, 9).ok);
  const std::vector<std::string> failing = {
      "",                                                                 // no trailer at all
      "trailer\n/Size 1\n",                                               // no dictionary
      "trailer\n(x) << /Size 1 >>\n",                                     // not a dictionary first
      "trailer\n<< /Size 1 /Pad (" + std::string(20000, 'a') + ") >>\n",  // beyond five attempts
  };
  for (const auto& tail : failing) {
    const Reports r = Read(table + tail, 9);
    EXPECT_FALSE(r.ok) << tail.substr(0, 30);
    // Every failing trailer withdraws its section, so the offset 9 comes back as -9.
    EXPECT_EQ(r.sections, (std::vector<int64_t>{9, -9})) << tail.substr(0, 30);
  }
}

TEST(XRefTable, PrevChainIsReadNewestFirst) {
  PdfBuilder b = ThreeObjects();
  b.XRefTable().Trailer("/Size 4 /Root 1 0 R");
  const int64_t older = b.At("xref");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Changed true >>");
  // The newer section lists only entry 0 and object 2, which was rewritten with /Changed.
  b.Mark("newer").Raw("xref\n0 1\n" + XRefLine(0, 65535, 'f') + "2 1\n" + XRefLine(b.Offset(2), 0, 'n'));
  b.Trailer("/Size 4 /Root 1 0 R /Prev " + std::to_string(older)).StartXRef(b.At("newer"));
  const Reports r = Read(b.str());
  EXPECT_TRUE(r.ok);
  // The newer section's entries come first, so object 2 is reported twice, and its first report
  // carries the new offset.
  EXPECT_EQ(r.Numbers(), (std::vector<int32_t>{0, 2, 0, 1, 2, 3}));
  EXPECT_EQ(r.entries[1].second, b.Offset(2));
  // Only the sections that are followed are reported, newest first. The older section is reached
  // through /Prev.
  EXPECT_EQ(r.sections, (std::vector<int64_t>{b.At("newer"), older}));
  ASSERT_EQ(r.trailers.size(), 2u);
  EXPECT_NE(r.trailers[0].find("/Prev"), std::string::npos);
}

TEST(XRefTable, PrevLoopsEndWithFalse) {
  // Prev pointing at the section itself.
  {
    PdfBuilder b = ThreeObjects();
    b.XRefTable();
    // /Prev equals the section's own offset. Its entries are still reported once before the loop
    // is detected and the section is withdrawn.
    b.Trailer("/Size 4 /Prev " + std::to_string(b.At("xref"))).StartXRef(b.At("xref"));
    const Reports r = Read(b.str());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.entries, ThreeObjectEntries(b));
    EXPECT_EQ(r.sections, (std::vector<int64_t>{b.At("xref"), -b.At("xref")}));
  }
  // Two sections pointing at each other (the second one's offset is known after it is written, so the
  // first one's Prev is padded to the same width).
  {
    PdfBuilder b = ThreeObjects();
    const std::string section = "xref\n0 1\n" + XRefLine(0, 65535, 'f');
    b.Mark("a").Raw(section).Trailer("/Size 4 /Prev 0000000000");
    const int64_t a = b.At("a");
    b.Mark("b").Raw(section).Trailer("/Size 4 /Prev " + std::to_string(a));
    std::string file = b.str();
    const std::string bText = std::to_string(b.At("b"));
    // Adding 6 skips "/Prev " to the ten zeros. Adding 10 - size right-aligns b's offset inside
    // them. With an offset of 312, for example, the zeros become "0000000312", and the file length
    // stays the same.
    file.replace(file.find("/Prev 0000000000") + 6 + 10 - bText.size(), bText.size(), bText);
    const Reports r = Read(file, b.At("b"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.Numbers(), (std::vector<int32_t>{0, 0}));  // each section read once
  }
}

TEST(XRefTable, LongChainWithABrokenEndIsReadOnce) {
  // Every section follows its Prev; the oldest points nowhere. Each section is read once, however
  // often the trailer attempts of newer sections ask for it again.
  PdfBuilder b;
  // 999999 lies past the end of this file, so the oldest section's /Prev leads nowhere.
  int64_t prev = 999999;
  for (int i = 0; i < 40; ++i) {
    b.Mark("s").Raw("xref\n0 1\n" + XRefLine(0, 65535, 'f')).Trailer("/Size 1 /Prev " + std::to_string(prev));
    prev = b.At("s");
  }
  b.StartXRef(prev);
  const Reports r = Read(b.str());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.entries.size(), 40u);
  // 200 equals 40 sections times five trailer attempts each.
  EXPECT_EQ(r.trailers.size(), 200u);  // each trailer once per attempt
}

TEST(XRefTable, ChainsOfAnyLengthReadWithoutExhaustingTheStack) {
  // Each new section's /Prev points at the previous mark "s". At("s") returns the latest position,
  // which becomes startxref.
  auto chain = [](int sections) {
    PdfBuilder b;
    b.Mark("s").Raw("xref\n0 1\n" + XRefLine(0, 65535, 'f')).Trailer("/Size 1");
    for (int i = 1; i < sections; ++i) {
      const int64_t prev = b.At("s");
      b.Mark("s")
          .Raw("xref\n0 1\n" + XRefLine(0, 65535, 'f'))
          .Trailer("/Size 1 /Prev " + std::to_string(prev));
    }
    return b.StartXRef(b.At("s")).str();
  };
  EXPECT_TRUE(Read(chain(200)).ok);
  const Reports deep = Read(chain(50000));
  EXPECT_TRUE(deep.ok);
  // With 50000 sections, every one is reported exactly once, entry and section alike, even though
  // the chain is deep.
  EXPECT_EQ(deep.sections.size(), 50000u);
  EXPECT_EQ(deep.entries.size(), 50000u);
}

TEST(XRefTable, NegativeStartXRefReportsNoSection) {
  PdfBuilder b = ThreeObjects();
  b.XRefTable().Trailer("/Size 4").StartXRef(-500);
  const Reports r = Read(b.str());
  // A negative start is refused before any section is reported. A positive wrong offset, by
  // contrast, is reported and then withdrawn.
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.sections.empty());
}

// --- Cross-reference streams -----------------------------------------------------------------------

// An xref stream object `number` whose dictionary holds "/Type /XRef" and `entries`.
PdfBuilder& XRefStream(PdfBuilder& b, int32_t number, const std::string& entries, std::string_view data) {
  // The callers' `entries` go after "/Type /XRef", and `data` becomes the stream body.
  return b.StreamObj(number, "/Type /XRef " + entries, data);
}

TEST(XRefStream, WidthsAndIndexVariants) {
  struct Case {
    const char* name;
    std::string entries;
    std::string data;
    std::vector<Entry> expected;
  };
  // Rows are packed as {type, field 2, field 3}. Type 0 gives 'f' with field 3 in third, type 1
  // gives 'n' with field 2 in second, and type 2 gives 'c' with both fields. /Index pairs list
  // first numbers and counts: [0 3 10 2] numbers the rows 0, 1, 2, 10, 11.
  const std::vector<Case> cases = {
      {"W 1 2 1, no Index",
       "/Size 3 /W [1 2 1]",
       PackXRefRows({1, 2, 1}, {{0, 0, 255}, {1, 300, 0}, {2, 9, 4}}),
       {{0, 255, 0, 'f'}, {1, 0, 300, 'n'}, {2, 4, 9, 'c'}}},
      {"Index ranges",
       "/Size 12 /W [1 2 1] /Index [0 3 10 2]",
       PackXRefRows({1, 2, 1}, {{0, 0, 0}, {1, 10, 0}, {1, 20, 0}, {1, 30, 0}, {1, 40, 1}}),
       {{0, 0, 0, 'f'}, {1, 0, 10, 'n'}, {2, 0, 20, 'n'}, {10, 0, 30, 'n'}, {11, 1, 40, 'n'}}},
      {"odd Index item ignored",
       "/Size 9 /W [1 1 1] /Index [5 1 7]",
       PackXRefRows({1, 1, 1}, {{1, 9, 0}}),
       {{5, 0, 9, 'n'}}},
      {"type width 0 means in use",
       "/Size 2 /W [0 2 1]",
       PackXRefRows({0, 2, 1}, {{0, 17, 0}, {0, 40, 2}}),
       {{0, 0, 17, 'n'}, {1, 2, 40, 'n'}}},
      {"generation width 0",
       "/Size 1 /W [1 3 0]",
       PackXRefRows({1, 3, 0}, {{1, 70000, 0}}),
       {{0, 0, 70000, 'n'}}},
      {"unknown type",
       "/Size 2 /W [1 1 1]",
       PackXRefRows({1, 1, 1}, {{7, 5, 5}, {1, 6, 0}}),
       {{0, 0, 0, ' '}, {1, 0, 6, 'n'}}},
      {"eight-byte field",
       "/Size 1 /W [1 8 1]",
       PackXRefRows({1, 8, 1}, {{1, 0x0102030405060708, 3}}),
       {{0, 3, 0x0102030405060708, 'n'}}},
      // A width above 8 reads nothing; the next field starts where it should have started.
      {"too wide field", "/Size 1 /W [1 9 1]", PackXRefRows({1, 0, 1}, {{1, 0, 4}}), {{0, 4, 0, 'n'}}},
      {"non-number width", "/Size 1 /W [1 /X 1]", PackXRefRows({1, 0, 1}, {{2, 0, 4}}), {{0, 4, 0, 'c'}}},
      // Fields are read only while the data cover a whole entry.
      {"data shorter than Size",
       "/Size 10 /W [1 2 1]",
       PackXRefRows({1, 2, 1}, {{1, 5, 0}, {1, 6, 0}}) + "\x01",
       {{0, 0, 5, 'n'}, {1, 0, 6, 'n'}}},
      {"huge Index count",
       "/Size 1 /W [1 2 1] /Index [0 2000000000]",
       PackXRefRows({1, 2, 1}, {{1, 5, 0}}),
       {{0, 0, 5, 'n'}}},
      {"all widths 0", "/Size 1000000 /W [0 0 0]", "", {}},
      {"no W", "/Size 2", PackXRefRows({1, 2, 1}, {{1, 5, 0}}), {}},
      {"W too short", "/Size 2 /W [1 2]", PackXRefRows({1, 2, 1}, {{1, 5, 0}}), {}},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    XRefStream(b, 20, c.entries, c.data);
    // Each case is read at the stream object's own offset. Even cases that report no entries must
    // still report the dictionary as a trailer, along with the section.
    const Reports r = Read(b.str(), b.Offset(20));
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.entries, c.expected) << c.name;
    EXPECT_EQ(r.trailers.size(), 1u) << c.name;
    EXPECT_EQ(r.sections, std::vector<int64_t>{b.Offset(20)}) << c.name;
  }
}

TEST(XRefStream, DictionaryMustBeAnXRefWithASize) {
  // The dictionaries tried are the wrong /Type, no /Type, and a /Size that is a string and not an
  // integer. Each one fails without reporting any entry or trailer.
  for (const std::string entries :
       {"/Type /ObjStm /Size 1 /W [1 1 1]", "/W [1 1 1]", "/Type /XRef /Size (1) /W [1 1 1]"}) {
    PdfBuilder b;
    b.StreamObj(20, entries, PackXRefRows({1, 1, 1}, {{1, 5, 0}}));
    const Reports r = Read(b.str(), b.Offset(20));
    EXPECT_FALSE(r.ok) << entries;
    EXPECT_TRUE(r.entries.empty()) << entries;
    EXPECT_TRUE(r.trailers.empty()) << entries;
  }
}

TEST(XRefStream, WithoutDataTheTrailerIsReportedAndPrevFollowed) {
  PdfBuilder b = ThreeObjects();
  b.XRefTable().Trailer("/Size 4");
  const std::string prev = " /Prev " + std::to_string(b.At("xref"));
  const std::string rows = PackXRefRows({1, 2, 1}, {{1, 5, 0}});
  // Length as a reference; no line end after "stream"; no "stream" keyword at all.
  b.Mark("ref").Obj(
      20, "<< /Type /XRef /Size 4 /W [1 2 1] /Length 21 0 R" + prev + " >>\nstream\n" + rows + "\nendstream");
  b.Mark("eol").Obj(
      21, "<< /Type /XRef /Size 4 /W [1 2 1] /Length 4" + prev + " >>\nstream " + rows + "\nendstream");
  b.Mark("none").Obj(22, "<< /Type /XRef /Size 4 /W [1 2 1] /Length 4" + prev + " >>\n");
  for (const char* mark : {"ref", "eol", "none"}) {
    const Reports r = Read(b.str(), b.At(mark));
    EXPECT_TRUE(r.ok) << mark;
    EXPECT_EQ(r.entries, ThreeObjectEntries(b)) << mark;
    EXPECT_EQ(r.trailers.size(), 2u) << mark;
  }
}

TEST(XRefStream, CompressedDataWithPngPredictor) {
  // Two rows of type 2 share stream 9 at indexes 0 and 1. After decoding, these give 'c' entries 3
  // and 4.
  const std::vector<std::array<int64_t, 3>> rows = {
      {0, 0, 255}, {1, 15, 0}, {1, 300, 0}, {2, 9, 0}, {2, 9, 1}};
  const std::string raw = PackXRefRows({1, 2, 1}, rows);
  // PNG "Up" rows of 4 bytes: each byte stored as the difference to the byte above.
  std::string predicted;
  for (size_t row = 0; row < rows.size(); ++row) {
    // The filter type byte 2 selects the PNG "Up" filter for each row. Predictor 12 and Columns 4
    // tell the reader to undo it after inflating.
    predicted += '\x02';
    for (size_t i = 0; i < 4; ++i)
      predicted += static_cast<char>(raw[row * 4 + i] - (row == 0 ? 0 : raw[(row - 1) * 4 + i]));
  }
  PdfBuilder b;
  XRefStream(b, 9, "/Size 5 /W [1 2 1] /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>",
             FlateCompress(predicted));
  const Reports r = Read(b.str(), b.Offset(9));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.entries,
            (std::vector<Entry>{
                {0, 255, 0, 'f'}, {1, 0, 15, 'n'}, {2, 0, 300, 'n'}, {3, 0, 9, 'c'}, {4, 1, 9, 'c'}}));
}

TEST(XRefStream, LargeDictionaryIsReadWithAGrowingWindow) {
  PdfBuilder b;
  // The 50000-byte /Pad makes the dictionary far longer than one read window, so the window must
  // grow before ">>" is found.
  XRefStream(b, 3, "/Size 1 /W [1 2 1] /Pad (" + std::string(50000, 'p') + ")",
             PackXRefRows({1, 2, 1}, {{1, 7, 0}}));
  const Reports r = Read(b.str(), b.Offset(3));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.entries, (std::vector<Entry>{{0, 0, 7, 'n'}}));
}

TEST(XRefStream, OwnEntryHoldingItsNumberGetsTheDataPosition) {
  // Object 12 is the stream itself; its entry claims offset 12, where the file holds something else.
  const std::string rows = PackXRefRows({1, 2, 1}, {{1, 12, 0}, {1, 9, 0}});
  PdfBuilder b;
  XRefStream(b, 12, "/Size 14 /W [1 2 1] /Index [12 2]", rows);
  const std::string file = b.str();
  const Reports r = Read(file, b.Offset(12));
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].number, 12);
  // The replacement offset is the position just after "stream\n", which is where the stream's data
  // start.
  EXPECT_EQ(r.entries[0].second, static_cast<int64_t>(file.find("stream\n") + 7));
  EXPECT_EQ(r.entries[1], (Entry{13, 0, 9, 'n'}));  // another number keeps its offset

  // When the bytes at offset 12 do spell 12, the entry is kept as it stands.
  PdfBuilder c("%PDF-1.5\n%x\n12 0 obj\n(first)\nendobj\n");
  XRefStream(c, 12, "/Size 14 /W [1 2 1] /Index [12 2]", rows);
  const Reports k = Read(c.str(), c.Offset(12));
  ASSERT_EQ(k.entries.size(), 2u);
  EXPECT_EQ(k.entries[0].second, 12);
}

TEST(XRefStream, HybridFileReadsTableThenStreamThenPrev) {
  PdfBuilder b = ThreeObjects();
  b.XRefTable().Trailer("/Size 4 /Root 1 0 R");
  const int64_t older = b.At("xref");
  // Object 6 is the stream that /XRefStm points at. Its rows give the compressed entries 7 and 8.
  XRefStream(b, 6, "/Size 9 /W [1 1 1] /Index [7 2]", PackXRefRows({1, 1, 1}, {{2, 4, 0}, {2, 4, 1}}));
  b.Mark("table").Raw("xref\n0 1\n" + XRefLine(0, 65535, 'f'));
  b.Trailer("/Size 9 /Root 1 0 R /XRefStm " + std::to_string(b.Offset(6)) + " /Prev " +
            std::to_string(older));
  b.StartXRef(b.At("table"));

  TPDFXRefReader reader(b.str());
  Reports r;
  Attach(reader, r);
  ASSERT_TRUE(reader.ReadSection(reader.FindStartXRef()));
  // The read order is: the table's own entries, then the /XRefStm stream's entries, then the older
  // table reached through /Prev.
  EXPECT_EQ(r.Numbers(), (std::vector<int32_t>{0, 7, 8, 0, 1, 2, 3}));
  EXPECT_EQ(r.entries[1], (Entry{7, 0, 4, 'c'}));
  EXPECT_EQ(r.sections, (std::vector<int64_t>{b.At("table"), b.Offset(6), older}));
  ASSERT_EQ(r.trailers.size(), 3u);
  EXPECT_NE(r.trailers[0].find("/XRefStm"), std::string::npos);
  EXPECT_NE(r.trailers[1].find("/XRef"), std::string::npos);
  // The flags record that an /XRefStm key was seen and that a cross-reference stream was actually
  // read.
  EXPECT_TRUE(reader.XRefStmSeen);
  EXPECT_TRUE(reader.XRefStreamRead);
}

TEST(XRefStream, XRefStmPointingBackAtItsTableDoesNotFailTheTable) {
  PdfBuilder b = ThreeObjects();
  b.XRefTable();
  // /XRefStm names the table's own offset, where no stream lies. The table's result is still true.
  b.Trailer("/Size 4 /XRefStm " + std::to_string(b.At("xref"))).StartXRef(b.At("xref"));
  const Reports r = Read(b.str());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.entries, ThreeObjectEntries(b));
}

TEST(XRefStream, StreamPrevEqualToTheLastFollowedEndsTheChain) {
  PdfBuilder b;
  XRefStream(b, 7, "/Size 1 /W [1 1 1] /Prev 7", PackXRefRows({1, 1, 1}, {{1, 5, 0}}));
  TPDFXRefReader reader(b.str());
  Reports r;
  Attach(reader, r);
  // LastPrev is set to 7 before the read. The stream's /Prev 7 then matches it, so the chain ends
  // with false.
  reader.LastPrev = 7;
  EXPECT_FALSE(reader.ReadSection(b.Offset(7)));
  // The stream's own entry and its trailer are still reported, even though the chain ends with
  // false.
  EXPECT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.trailers.size(), 1u);
}

}  // namespace
}  // namespace pdf
