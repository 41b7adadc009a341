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
  b.XRefTable().Trailer("/Size 15 /Root 1 0 R").StartXRef(b.At("xref"));
  return b.str();
}

// Page count from pdfinfo and page object numbers from qpdf ("page 3: 12 0 R").
struct ToolPages {
  int count = -1;
  std::vector<int32_t> objects;
};

ToolPages AskTools(const fs::path& file) {
  ToolPages pages;
  std::istringstream info(RunCommand("pdfinfo " + Quote(file) + " 2>/dev/null"));
  for (std::string line; std::getline(info, line);) {
    if (line.starts_with("Pages:")) pages.count = std::stoi(line.substr(6));
  }
  std::istringstream shown(RunCommand("qpdf --show-pages " + Quote(file) + " 2>/dev/null"));
  for (std::string line; std::getline(shown, line);) {
    const size_t colon = line.find(": ");
    if (line.starts_with("page ") && colon != std::string::npos)
      pages.objects.push_back(std::stoi(line.substr(colon + 2)));
  }
  return pages;
}

void ExpectSamePages(const fs::path& file) {
  const ToolPages theirs = AskTools(file);
  ASSERT_GT(theirs.count, 0) << "pdfinfo could not read the file";
  ASSERT_EQ(theirs.objects.size(), static_cast<size_t>(theirs.count));

  std::ifstream in(file, std::ios::binary);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromStream(in, u""), 0);
  TPDFPageTree& tree = *doc.PageTree;
  ASSERT_EQ(tree.PageCount(), theirs.count);
  const int64_t size = doc.Trailer->GetInteger("Size", 0);
  for (int32_t n = 1; n <= theirs.count; ++n) {
    TPDFDictionary* page = tree.FindPage(n);
    ASSERT_NE(page, nullptr) << "page " << n;
    EXPECT_EQ(tree.CurrentRefNumber, theirs.objects[n - 1]) << "page " << n;
    EXPECT_EQ(page->TypeName(), "Page") << "page " << n;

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
  RunCommand(std::string("qpdf ") + GetParam() + " " + Quote(source) + " " + Quote(file) + " 2>&1", &ok);
  ASSERT_TRUE(ok);
  ExpectSamePages(file);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

INSTANTIATE_TEST_SUITE_P(Written, QpdfPages,
                         ::testing::Values("--object-streams=disable", "--object-streams=generate",
                                           "--linearize"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase_if(name,
                                         [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                           return name;
                         });

// The tools take most of the time: files are checked on a few threads, each with its own document.
constexpr unsigned kCheckingThreads = 4;

TEST(SystemPdfs, MatchTheTools) {
  if (!ToolsPresent()) GTEST_SKIP() << "qpdf or pdfinfo is not installed";
  const std::vector<fs::path> files = test::PdfsUnder("/usr/share/doc");
  if (files.empty()) GTEST_SKIP() << "no PDF under /usr/share/doc";
  for (const fs::path& file : files) std::cout << "[ checking ] " << file.string() << "\n";

  std::atomic<size_t> next = 0;
  auto work = [&](unsigned thread) {
    const fs::path unpacked = fs::temp_directory_path() / ("pdfdoc_system_" + std::to_string(::getpid()) +
                                                           "_" + std::to_string(thread) + ".pdf");
    for (size_t i = next++; i < files.size(); i = next++) {
      const fs::path& file = files[i];
      SCOPED_TRACE(file.string());
      fs::path input = file;
      if (file.extension() == ".gz") {
        bool ok = false;
        RunCommand("gzip -dc " + Quote(file) + " > " + Quote(unpacked), &ok);
        EXPECT_TRUE(ok);
        if (!ok) continue;
        input = unpacked;
      }
      ExpectSamePages(input);
    }
    std::error_code ignored;
    fs::remove(unpacked, ignored);
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kCheckingThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace pdf
