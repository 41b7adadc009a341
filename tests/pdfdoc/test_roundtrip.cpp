// Real files through the flat interface: every PDF under /usr/share/doc, and files qpdf makes at test
// time (object streams, linearized, encrypted with an empty user password). Each is opened, counted and
// saved; `qpdf --check` must find nothing in the saved file that it does not find in the original (a
// content stream the original already got wrong draws the same warning), and pdfinfo must count the same
// pages in it as in the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "pdfdoc/pdflayer.h"
#include "tests/pdfdoc/samplepdf.h"
#include "tests/pdfdoc/testfiles.h"
#include "tests/pdfdoc/toolrun.h"

namespace pdf {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::RunCommand;

struct Case {
  std::string name;    // test name
  std::string source;  // a file, or empty for a built sample
  std::string qpdf;    // options qpdf rewrites the source with first, or empty
  std::string (*sample)() = test::SourceFile;
};

// A page whose content stream holds a TeX literal that no PDF reader can parse: the checking tool warns
// about the original already.
std::string TexLiteralSample() {
  test::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  b.StreamObj(4, "", "BT /F1 12 Tf 72 700 Td (Hi) Tj ET\n<<##1>>\n");
  b.XRefTable().Trailer("/Size 5 /Root 1 0 R").StartXRef(b.At("xref"));
  return b.str();
}

// Info and outline strings with a backslash before a byte that starts no escape, which readers drop: an
// author written "\\Contents" and a UTF-16 title "ch" whose "c" is written "\\c".
std::string EscapesSample() {
  test::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.Obj(5, "<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>");
  static const char kOutlineItem[] = "<< /Title (\xFE\xFF\0\\c\0h) /Parent 5 0 R /Dest [3 0 R /Fit] >>";
  b.Obj(6, std::string_view(kOutlineItem, sizeof kOutlineItem - 1));
  b.Obj(7, "<< /Author (\\Contents) >>");
  b.XRefTable().Trailer("/Size 8 /Root 1 0 R /Info 7 0 R").StartXRef(b.At("xref"));
  return b.str();
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string TestName(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                  '_');
  return text;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const std::vector<fs::path> docs = test::PdfsUnder("/usr/share/doc");
  std::set<std::string> taken;
  for (const fs::path& doc : docs) {
    // Names that differ only in punctuation ("a+.pdf", "a-.pdf") map to one test name: number the later ones.
    const std::string base = TestName(doc.lexically_relative("/usr/share/doc").string());
    std::string name = base;
    for (int n = 2; !taken.insert(name).second; ++n) name = base + "_" + std::to_string(n);
    cases.push_back({name, doc.string(), ""});
  }
  const struct {
    const char* name;
    const char* options;
  } rewrites[] = {
      {"objstm", "--object-streams=generate"},
      {"linearized", "--linearize"},
      {"rc4_128", "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --"},
      {"aes128", "--encrypt '' owner 128 --use-aes=y --"},
      {"aes256", "--encrypt '' owner 256 --"},
  };
  cases.push_back({"sample_tex_literal", "", "", TexLiteralSample});
  cases.push_back({"sample_escapes", "", "", EscapesSample});
  for (const auto& rewrite : rewrites) {
    cases.push_back({std::string("sample_") + rewrite.name, "", rewrite.options});
    if (!docs.empty()) {
      cases.push_back({TestName(docs.front().filename().string()) + "_" + rewrite.name, docs.front().string(),
                       rewrite.options});
    }
  }
  return cases;
}


using Fields = std::map<std::string, std::string>;

std::string Field(const Fields& fields, const std::string& name) {
  const auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

// The outline's titles in order, as qpdf reads them (JSON-escaped).
std::vector<std::string> OutlineTitles(const fs::path& file) {
  const std::string json = RunCommand("qpdf --json=2 --json-key=outlines " + Quote(file) + " 2>/dev/null");
  static const std::regex title(R"re("title": "((?:[^"\\]|\\.)*)")re");
  std::vector<std::string> titles;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), title); it != std::sregex_iterator(); ++it)
    titles.push_back((*it)[1]);
  return titles;
}

class RoundTrip : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!test::QpdfAvailable()) GTEST_SKIP() << "qpdf is not installed";
    if (!test::PdfinfoAvailable()) GTEST_SKIP() << "pdfinfo is not installed";
    dir_ = test::FreshTempDir("pdfdoc_roundtrip", GetParam().name);
    PDLLibraryEntry(0, 1, 0);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The file the case opens: the source (unpacked when gzipped, built when empty), rewritten by qpdf.
  fs::path Input() {
    const Case& c = GetParam();
    fs::path file = dir_ / "source.pdf";
    bool ok = false;
    if (c.source.empty()) {
      test::WriteFile(file, c.sample());
    } else if (c.source.ends_with(".gz")) {
      RunCommand("gzip -dc " + Quote(c.source) + " > " + Quote(file), &ok);
      if (!ok) return {};
    } else {
      file = c.source;
    }
    if (c.qpdf.empty()) return file;
    const fs::path rewritten = dir_ / "input.pdf";
    RunCommand("qpdf " + c.qpdf + " " + Quote(file) + " " + Quote(rewritten) + " 2>&1", &ok);
    return ok ? rewritten : fs::path();
  }

  fs::path dir_;
};

// The messages of `qpdf --check` about a file, without the file's name and the place in it (numbers and
// offsets change with the save).
std::vector<std::string> CheckFindings(const std::string& check, const fs::path& file) {
  std::vector<std::string> found;
  size_t at = 0;
  while (at < check.size()) {
    const size_t end = std::min(check.find('\n', at), check.size());
    std::string line = check.substr(at, end - at);
    at = end + 1;
    if (line.rfind("WARNING: ", 0) != 0) continue;
    line.erase(0, 9);
    if (line.rfind(file.string(), 0) == 0) line.erase(0, file.string().size());
    if (const size_t place = line.find("): "); place != std::string::npos) line.erase(0, place + 3);
    found.push_back(line);
  }
  return found;
}

TEST_P(RoundTrip, SavedFileChecksAsTheOriginalWithTheSamePages) {
  const fs::path input = Input();
  ASSERT_FALSE(input.empty()) << "could not prepare the input";
  const std::optional<Fields> info = test::PdfinfoFields(input);
  if (!info || Field(*info, "Pages").empty()) GTEST_SKIP() << "pdfinfo cannot read " << input << " either";
  const int pages = std::stoi(Field(*info, "Pages"));

  const InstanceID id = PDLCreateInstance();
  ASSERT_EQ(PDLOpenFile(id, input.u16string().c_str(), u""), 1);
  EXPECT_EQ(PDLPageCount(id), pages);
  const fs::path output = dir_ / "saved.pdf";
  ASSERT_EQ(PDLSaveToFile(id, output.u16string().c_str()), 1);
  EXPECT_EQ(PDLReleaseInstance(id), 1);

  bool checked = false;
  const std::string check = RunCommand("qpdf --check " + Quote(output) + " 2>&1", &checked);
  EXPECT_TRUE(checked) << check;
  const std::string originalCheck = RunCommand("qpdf --check " + Quote(input) + " 2>&1");
  const char* const kClean = "No syntax or stream encoding errors";
  if (originalCheck.find(kClean) != std::string::npos) {
    EXPECT_NE(check.find(kClean), std::string::npos) << check;
  }
  const std::vector<std::string> known = CheckFindings(originalCheck, input);
  for (const std::string& finding : CheckFindings(check, output)) {
    EXPECT_NE(std::find(known.begin(), known.end(), finding), known.end())
        << "a warning the original does not draw: " << finding << "\n" << check;
  }
  // The pages, the document information and the outline's titles survive the trip, strings also where
  // they were decrypted and encrypted again. The save sets its own modification date.
  const Fields saved = test::PdfinfoFields(output).value_or(Fields());
  for (const char* name : {"Pages", "Title", "Subject", "Keywords", "Author", "Creator", "Producer", "CreationDate"})
    EXPECT_EQ(Field(saved, name), Field(*info, name)) << name;
  EXPECT_EQ(OutlineTitles(output), OutlineTitles(input));
  std::cout << "[ result   ] " << GetParam().name << ": " << pages << " pages\n";
}

INSTANTIATE_TEST_SUITE_P(Files, RoundTrip, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pdf
