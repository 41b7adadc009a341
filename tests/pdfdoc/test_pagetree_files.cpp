// Page trees of real files: ones written at test time by qpdf (plain, with object streams, linearized) and
// every PDF found under /usr/share/doc. The page count must be pdfinfo's, and page n must be the object
// qpdf lists as page n; every page can be selected and ends in its marker stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/object.h"
#include "pdfdoc/pagetree.h"
#include "pdfdoc/pdflayer.h"
#include "tests/pdfdoc/pdfbuilder.h"
#include "tests/pdfdoc/testfiles.h"
#include "tests/pdfdoc/toolrun.h"

namespace pdf {
namespace {

namespace fs = std::filesystem;

using test::Quote;
using test::RunCommand;

bool ToolsPresent() { return test::QpdfAvailable() && test::PdfinfoAvailable(); }

// Seven pages under three levels; pages without Contents, with one stream and with an array; the page
// size inherited from the root.
std::string SourceFile() {
  test::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Reading kids depth first gives the page order 11, 12, 6, 7, 8, 9, 10, so page 3 is object 6;
  // the node counts 2, then 2 + 1 = 3, 3 and the single page 10 add up to the root's 7.
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 10 0 R] /Count 7 /MediaBox [0 0 612 792] >>");
  b.Obj(3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 3 >>");
  b.Obj(4, "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R 9 0 R] /Count 3 >>");
  b.Obj(5, "<< /Type /Pages /Parent 3 0 R /Kids [11 0 R 12 0 R] /Count 2 >>");
  b.Obj(6, "<< /Type /Page /Parent 3 0 R /Contents 13 0 R >>");
  b.Obj(7, "<< /Type /Page /Parent 4 0 R /Contents [13 0 R 14 0 R] >>");
  b.Obj(8, "<< /Type /Page /Parent 4 0 R >>");
  b.Obj(9, "<< /Type /Page /Parent 4 0 R /Contents 14 0 R /MediaBox [0 0 300 300] >>");
  b.Obj(10, "<< /Type /Page /Parent 2 0 R /Contents 13 0 R /Rotate 90 >>");
  b.Obj(11, "<< /Type /Page /Parent 5 0 R /Contents 14 0 R >>");
  b.Obj(12, "<< /Type /Page /Parent 5 0 R /Contents 13 0 R >>");
  b.StreamObj(13, "", "0 0 1 rg 10 10 100 100 re f");
  b.StreamObj(14, "", "1 0 0 rg 50 50 20 20 re f");
  // /Size 15 covers object numbers 0 through 14, and startxref is given the offset the builder
  // reports for "xref", so the table is written before the trailer.
  b.XRefTable().Trailer("/Size 15 /Root 1 0 R").StartXRef(b.At("xref"));
  return b.str();
}

// Page count from pdfinfo and page object numbers from qpdf ("page 3: 12 0 R").
struct ToolPages {
  // Starts at -1 so that a file where pdfinfo prints no "Pages:" line fails the ASSERT_GT in
  // ExpectSamePages instead of passing as an empty document.
  int count = -1;
  std::vector<int32_t> objects;
};

ToolPages AskTools(const fs::path& file) {
  ToolPages pages;
  std::istringstream info(RunCommand("pdfinfo " + Quote(file) + " 2>/dev/null"));
  for (std::string line; std::getline(info, line);) {
    // "Pages:" is six characters long; std::stoi skips the padding that follows, so "Pages:
    // 7" gives 7.
    if (line.starts_with("Pages:")) pages.count = std::stoi(line.substr(6));
  }
  std::istringstream shown(RunCommand("qpdf --show-pages " + Quote(file) + " 2>/dev/null"));
  for (std::string line; std::getline(shown, line);) {
    // For "page 3: 12 0 R" the colon is at index 6, the text from index 8 is "12 0 R", and
    // std::stoi stops at the space, giving 12; lines not starting with "page " are ignored.
    const size_t colon = line.find(": ");
    if (line.starts_with("page ") && colon != std::string::npos)
      pages.objects.push_back(std::stoi(line.substr(colon + 2)));
  }
  return pages;
}

void ExpectSamePages(const fs::path& file) {
  const ToolPages theirs = AskTools(file);
  ASSERT_GT(theirs.count, 0) << "pdfinfo could not read the file";
  // One listed object per counted page; this also keeps theirs.objects[n - 1] below in range.
  ASSERT_EQ(theirs.objects.size(), static_cast<size_t>(theirs.count));

  std::ifstream in(file, std::ios::binary);
  TPDFDocument doc;
  // A return of 0 is taken as a successful load; the empty string is passed as the password.
  ASSERT_EQ(doc.LoadFromStream(in, u""), 0);
  TPDFPageTree& tree = *doc.PageTree;
  ASSERT_EQ(tree.PageCount(), theirs.count);
  // Read before any page is selected, so the check after the loop compares the trailer's Size
  // against its value on load.
  const int64_t size = doc.Trailer->GetInteger("Size", 0);
  for (int32_t n = 1; n <= theirs.count; ++n) {
    TPDFDictionary* page = tree.FindPage(n);
    ASSERT_NE(page, nullptr) << "page " << n;
    // After FindPage, CurrentRefNumber must hold the found page's object number; qpdf's list is
    // indexed from 0 while pages count from 1.
    EXPECT_EQ(tree.CurrentRefNumber, theirs.objects[n - 1]) << "page " << n;
    EXPECT_EQ(page->TypeName(), "Page") << "page " << n;

    // Selecting must make the same dictionary current and prepare its content, and the last
    // content stream must carry the /LC name iSDL.
    tree.SelectPage(n);
    EXPECT_EQ(tree.SelectedPage, page) << "page " << n;
    ASSERT_TRUE(tree.ContentReady) << "page " << n;
    const auto* mark = As<TPDFName>(tree.ContentStreams.back()->Dictionary()->GetValue("LC"));
    EXPECT_TRUE(mark && mark->Name == "iSDL") << "page " << n;
  }
  EXPECT_EQ(doc.Trailer->GetInteger("Size", 0), size + theirs.count - 1) << "one marker stream per page";
}

class QpdfPages : public ::testing::TestWithParam<const char*> {};

TEST_P(QpdfPages, MatchTheTools) {
  if (!ToolsPresent()) GTEST_SKIP() << "qpdf or pdfinfo is not installed";
  const fs::path dir = test::FreshTempDir("pdfdoc_pages");
  const fs::path source = dir / "source.pdf";
  const fs::path file = dir / "out.pdf";
  test::WriteFile(source, SourceFile());
  bool ok = false;
  // The qpdf flag from the test parameter rewrites the built file; ok reports whether the command
  // succeeded, and 2>&1 keeps qpdf's errors off the console.
  RunCommand(std::string("qpdf ") + GetParam() + " " + Quote(source) + " " + Quote(file) + " 2>&1", &ok);
  ASSERT_TRUE(ok);
  ExpectSamePages(file);
  // The error_code overload keeps a failed cleanup from throwing.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

INSTANTIATE_TEST_SUITE_P(Written, QpdfPages,
                         ::testing::Values("--object-streams=disable", "--object-streams=generate",
                                           "--linearize"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "--object-streams=disable" becomes "objectstreamsdisable"; the
                           // unsigned char cast keeps std::isalnum defined for negative chars.
                           std::string name = info.param;
                           std::erase_if(name,
                                         [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                           return name;
                         });

// A document whose pages root (object 2) has the entries `root`; pages 3, 4 and 5 show "Page 3" .. "Page 5"
// with their fonts on the root.
std::string DamagedTree(const std::string& root, const std::vector<std::pair<int32_t, std::string>>& more = {}) {
  test::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages " + root +
               " /MediaBox [0 0 200 200] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
               "/BaseFont /Helvetica >> >> >> >>");
  for (int32_t n = 3; n <= 5; ++n) {
    // Pages 3, 4 and 5 draw from streams 13, 14 and 15. Object numbers 6 to 9 exist only when
    // `more` supplies them, so a kid such as 9 0 R can point to nothing.
    b.Obj(n, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(n + 10) + " 0 R >>");
    b.StreamObj(n + 10, "", "BT /F1 12 Tf 20 100 Td (Page " + std::to_string(n) + ") Tj ET");
  }
  for (const auto& [number, body] : more) b.Obj(number, body);
  b.XRefTable().Trailer("/Size 20 /Root 1 0 R").StartXRef(b.At("xref"));
  return b.str();
}

struct SavedTreeCase {
  const char* name;
  std::string file;
  std::vector<std::string> pages;  // each page's text in the saved file, "" for a blank page
};

// Trees that readers show in full but whose counts or kids are unusual: the layer's save counts the pages
// as they do, and pdfinfo and pdftotext then find every page, in its place.
TEST(SavedTrees, ReadersShowEveryCountedPage) {
  bool pdftotext = false;
  RunCommand("pdftotext -v >/dev/null 2>&1", &pdftotext);
  if (!ToolsPresent() || !pdftotext) GTEST_SKIP() << "qpdf, pdfinfo or pdftotext is not installed";
  // The direct kid reuses stream 14, the content of page 4, so it reads "Page 4" even where object
  // 4 is not listed.
  const std::string direct = "<< /Parent 2 0 R /Contents 14 0 R >>";
  // Expected pages follow the kids in order, whatever /Count says. A root count of 0 still yields
  // two pages, the untyped node with /Count 0 still adds pages 4 and 5, and the missing object 9
  // becomes a blank page. The node that lists the root again adds no pages through that kid.
  const SavedTreeCase cases[] = {
      {"root count 0", DamagedTree("/Kids [3 0 R 4 0 R] /Count 0"), {"Page 3", "Page 4"}},
      {"negative root count", DamagedTree("/Kids [3 0 R 4 0 R] /Count -1"), {"Page 3", "Page 4"}},
      {"no root count", DamagedTree("/Kids [3 0 R 4 0 R]"), {"Page 3", "Page 4"}},
      {"root count a string", DamagedTree("/Kids [3 0 R 4 0 R] /Count (2)"), {"Page 3", "Page 4"}},
      {"direct untyped kid", DamagedTree("/Kids [3 0 R " + direct + " 5 0 R] /Count 2"), {"Page 3", "Page 4", "Page 5"}},
      {"kid listed twice", DamagedTree("/Kids [3 0 R 3 0 R 4 0 R] /Count 2"), {"Page 3", "Page 3", "Page 4"}},
      {"untyped node counting none",
       DamagedTree("/Kids [3 0 R 6 0 R] /Count 1", {{6, "<< /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 0 >>"}}),
       {"Page 3", "Page 4", "Page 5"}},
      {"kid leading nowhere", DamagedTree("/Kids [3 0 R 9 0 R 4 0 R] /Count 3"), {"Page 3", "", "Page 4"}},
      {"node listing its own parent",
       DamagedTree("/Kids [6 0 R] /Count 5", {{6, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 2 0 R 4 0 R] >>"}}),
       {"Page 3", "Page 4"}},
  };
  const fs::path dir = test::FreshTempDir("pdfdoc_saved_trees");
  // The library is entered once, before any instance is created in the loop.
  PDLLibraryEntry(0, 1, 0);
  for (const SavedTreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir / "in.pdf";
    const fs::path output = dir / "out.pdf";
    test::WriteFile(input, c.file);
    const InstanceID id = PDLCreateInstance();
    // Both calls return 1 on success; the page count is taken from the same instance after saving.
    ASSERT_EQ(PDLOpenFile(id, input.u16string().c_str(), u""), 1);
    ASSERT_EQ(PDLSaveToFile(id, output.u16string().c_str()), 1);
    EXPECT_EQ(PDLPageCount(id), static_cast<int32_t>(c.pages.size()));
    PDLReleaseInstance(id);
    EXPECT_EQ(AskTools(output).count, static_cast<int>(c.pages.size()));
    std::vector<std::string> texts;
    // pdftotext prints just page n to stdout. All white space is removed from its output and every
    // space from the expected text, so "Page 3" is compared as "Page3" and a blank page as "".
    for (size_t n = 1; n <= c.pages.size(); ++n) {
      std::string text = RunCommand("pdftotext -q -f " + std::to_string(n) + " -l " + std::to_string(n) + " " +
                                    Quote(output) + " - 2>/dev/null");
      std::erase_if(text, [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); });
      texts.push_back(text);
    }
    std::vector<std::string> expected = c.pages;
    for (std::string& text : expected) std::erase(text, ' ');
    EXPECT_EQ(texts, expected);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// The tools take most of the time: files are checked on a few threads, each with its own document.
constexpr unsigned kCheckingThreads = 4;

TEST(SystemPdfs, MatchTheTools) {
  if (!ToolsPresent()) GTEST_SKIP() << "qpdf or pdfinfo is not installed";
  const std::vector<fs::path> files = test::PdfsUnder("/usr/share/doc");
  if (files.empty()) GTEST_SKIP() << "no PDF under /usr/share/doc";
  for (const fs::path& file : files) std::cout << "[ checking ] " << file.string() << "\n";

  // Each thread claims the next unchecked index with next++, so each file is checked by exactly
  // one thread and a thread stops once its claimed index passes the end of the list.
  std::atomic<size_t> next = 0;
  auto work = [&](unsigned thread) {
    // The process id and thread number make each thread's unpacking path its own, so neither other
    // threads nor another test run overwrite it.
    const fs::path unpacked = fs::temp_directory_path() / ("pdfdoc_system_" + std::to_string(::getpid()) +
                                                           "_" + std::to_string(thread) + ".pdf");
    for (size_t i = next++; i < files.size(); i = next++) {
      const fs::path& file = files[i];
      SCOPED_TRACE(file.string());
      fs::path input = file;
      // Compressed files are unpacked into that path and checked there; a failed unpack is
      // recorded and the file is passed over.
      if (file.extension() == ".gz") {
        bool ok = false;
        RunCommand("gzip -dc " + Quote(file) + " > " + Quote(unpacked), &ok);
        EXPECT_TRUE(ok);
        if (!ok) continue;
        input = unpacked;
      }
      // An ASSERT failing inside ExpectSamePages returns only from that call, so the thread goes
      // on to the next file.
      ExpectSamePages(input);
    }
    std::error_code ignored;
    // The unpacked file is reused for each compressed file and removed once the thread runs out of
    // work.
    fs::remove(unpacked, ignored);
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kCheckingThreads; ++t) threads.emplace_back(work, t);
  // Joining before the test returns is needed because work holds files and next by reference.
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace pdf
