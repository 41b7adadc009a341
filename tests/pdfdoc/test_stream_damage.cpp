// Real files whose content streams lost their "endstream" or their "Length": copies damaged at test time,
// every content stream of every page the same way, from the built sample and a few of the smaller PDF
// files installed under /usr/share/doc. Each copy is opened and saved; the saved file must show the text and
// the look of every page as the undamaged file does, and check clean under qpdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <sstream>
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

// Installed files tried besides the sample (those that do not suit are skipped).
constexpr size_t kInstalledFiles = 4;
// Pages compared as images: enough to see every damage, few enough to stay quick.
constexpr int kRenderedPages = 3;

struct Source {
  std::string name;  // test name
  std::string path;  // empty for the built sample
};

void PrintTo(const Source& s, std::ostream* out) { *out << s.name; }

std::vector<Source> Sources() {
  std::vector<Source> sources{{"sample", ""}};
  std::vector<fs::path> files = test::PdfsUnder("/usr/share/doc");
  std::error_code error;
  std::stable_sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) {
    return fs::file_size(a, error) < fs::file_size(b, error);
  });
  // Spread over the smaller part of the sizes: the smallest are mostly logos without any text.
  std::vector<fs::path> chosen;
  for (size_t i = 0; i < kInstalledFiles && !files.empty(); ++i) {
    const fs::path& file = files[i * files.size() / (kInstalledFiles * 3)];
    if (std::find(chosen.begin(), chosen.end(), file) == chosen.end()) chosen.push_back(file);
  }
  for (const fs::path& file : chosen) {
    std::string name = file.lexically_relative("/usr/share/doc").string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                    '_');
    sources.push_back({name, file.string()});
  }
  return sources;
}

// One content stream object in a file written by qpdf: "N 0 obj\n<< ... /Length L ... >>\nstream\n".
struct StreamPlace {
  size_t lengthKey = 0;    // at "/Length"
  size_t lengthValue = 0;  // at its value
  size_t lengthEnd = 0;    // after the value
  size_t endstream = 0;    // at the "endstream" after the data
};

// Same-length edits, so that the cross-reference table still fits the damaged copy.
void Overwrite(std::string& bytes, size_t at, std::string_view with) { bytes.replace(at, with.size(), with); }

struct Damage {
  const char* name;
  std::function<void(std::string&, const StreamPlace&)> apply;
};

const Damage kDamages[] = {
    {"endstream overwritten", [](std::string& b, const StreamPlace& s) { Overwrite(b, s.endstream, std::string(9, '\0')); }},
    {"endstream misspelled", [](std::string& b, const StreamPlace& s) { Overwrite(b, s.endstream, "enxstream"); }},
    {"Length missing",
     [](std::string& b, const StreamPlace& s) { Overwrite(b, s.lengthKey, std::string(s.lengthEnd - s.lengthKey, ' ')); }},
    {"Length not a number",
     [](std::string& b, const StreamPlace& s) {
       Overwrite(b, s.lengthValue, "(" + std::string(s.lengthEnd - s.lengthValue - 2, ' ') + ")");
     }},
    {"Length misspelled", [](std::string& b, const StreamPlace& s) { Overwrite(b, s.lengthKey, "/Qength"); }},
    {"Length misspelled and endstream misspelled",
     [](std::string& b, const StreamPlace& s) {
       Overwrite(b, s.lengthKey, "/Qength");
       Overwrite(b, s.endstream, "enxstream");
     }},
};

class StreamDamage : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    for (const char* tool : {"qpdf --version", "pdftotext -v 2>&1", "pdftoppm -v 2>&1"}) {
      bool ok = false;
      RunCommand(tool, &ok);
      if (!ok) GTEST_SKIP() << "needs qpdf, pdftotext and pdftoppm";
    }
    dir_ = test::FreshTempDir("pdfdoc_streamdamage", GetParam().name);
    PDLLibraryEntry(0, 1, 0);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The source rewritten by qpdf with every object plain and the stream data as they were; empty when
  // the source is unusable here (unreadable or not clean).
  std::string Prepare(const fs::path& out) {
    const Source& source = GetParam();
    fs::path original = dir_ / "original.pdf";
    bool ok = false;
    if (source.path.empty()) {
      test::WriteFile(original, test::SourceFile());
    } else if (source.path.ends_with(".gz")) {
      RunCommand("gzip -dc " + Quote(source.path) + " > " + Quote(original), &ok);
      if (!ok) return {};
    } else {
      original = source.path;
    }
    RunCommand("qpdf --object-streams=disable --stream-data=preserve " + Quote(original) + " " + Quote(out) +
                   " >/dev/null 2>&1",
               &ok);
    if (!ok || !ChecksClean(out)) return {};
    return test::ReadFile(out);
  }

  static bool ChecksClean(const fs::path& file) {
    bool ok = false;
    const std::string check = RunCommand("qpdf --check " + Quote(file) + " 2>&1", &ok);
    return ok && check.find("No syntax or stream encoding errors") != std::string::npos &&
           check.find("WARNING") == std::string::npos;
  }

  // The text of every page, pages separated by form feeds.
  static std::string Text(const fs::path& file) {
    return RunCommand("pdftotext -q -layout " + Quote(file) + " - 2>/dev/null");
  }

  // The first pages rendered at a low resolution, as one byte string.
  std::string Look(const fs::path& file, const std::string& prefix) {
    RunCommand("pdftoppm -q -r 12 -gray -l " + std::to_string(kRenderedPages) + " " + Quote(file) + " " +
               Quote(dir_ / prefix) + " 2>/dev/null");
    std::string look;
    for (const fs::path& page : PagesRendered(prefix)) look += test::ReadFile(page) + '\f';
    return look;
  }
  std::vector<fs::path> PagesRendered(const std::string& prefix) {
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().starts_with(prefix + "-")) pages.push_back(entry.path());
    }
    std::sort(pages.begin(), pages.end());
    return pages;
  }

  fs::path dir_;
};

// Content stream numbers of every page, from qpdf's page listing.
std::vector<std::string> ContentStreams(const fs::path& file) {
  std::vector<std::string> numbers;
  std::istringstream pages(RunCommand("qpdf --show-pages " + Quote(file) + " 2>/dev/null"));
  bool inContent = false;
  for (std::string line; std::getline(pages, line);) {
    if (line.starts_with("  content:")) {
      inContent = true;
    } else if (inContent && line.starts_with("    ") && line.ends_with(" R")) {
      const std::string number = line.substr(4, line.find(' ', 4) - 4);
      if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
    } else {
      inContent = false;
    }
  }
  return numbers;
}

// Where a stream object's Length and "endstream" stand; false when the object is not laid out as expected.
bool Locate(const std::string& bytes, const std::string& number, StreamPlace& place) {
  const size_t object = bytes.find("\n" + number + " 0 obj\n");
  if (object == std::string::npos) return false;
  const size_t stream = bytes.find(">>\nstream\n", object);
  place.lengthKey = bytes.find("/Length ", object);
  if (stream == std::string::npos || place.lengthKey == std::string::npos || place.lengthKey > stream) return false;
  place.lengthValue = place.lengthKey + 8;
  place.lengthEnd = bytes.find_first_not_of("0123456789", place.lengthValue);
  if (place.lengthEnd - place.lengthValue < 2 || bytes.compare(place.lengthEnd, 3, " 0 R") == 0) return false;
  const size_t length = std::stoul(bytes.substr(place.lengthValue, place.lengthEnd - place.lengthValue));
  // qpdf adds a line end before "endstream" only when the data do not end with one.
  place.endstream = stream + 10 + length;
  if (bytes.compare(place.endstream, 1, "\n") == 0) ++place.endstream;
  return bytes.compare(place.endstream, 9, "endstream") == 0;
}

TEST_P(StreamDamage, EveryPageKeepsItsTextAndLook) {
  const fs::path source = dir_ / "source.pdf";
  const std::string bytes = Prepare(source);
  if (bytes.empty()) GTEST_SKIP() << "the file does not suit (unreadable or not clean)";
  std::vector<StreamPlace> places;
  for (const std::string& number : ContentStreams(source)) {
    StreamPlace place;
    ASSERT_TRUE(Locate(bytes, number, place)) << "content stream " << number;
    places.push_back(place);
  }
  ASSERT_FALSE(places.empty());
  const std::string text = Text(source);
  const std::string look = Look(source, "source");
  ASSERT_FALSE(look.empty());

  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    std::string damaged = bytes;
    for (const StreamPlace& place : places) damage.apply(damaged, place);
    const fs::path input = dir_ / "damaged.pdf";
    const fs::path output = dir_ / "saved.pdf";
    test::WriteFile(input, damaged);

    const InstanceID id = PDLCreateInstance();
    ASSERT_EQ(PDLOpenFile(id, input.u16string().c_str(), u""), 1);
    ASSERT_EQ(PDLSaveToFile(id, output.u16string().c_str()), 1);
    PDLReleaseInstance(id);

    EXPECT_EQ(Text(output), text);
    EXPECT_EQ(Look(output, "saved"), look);
    EXPECT_TRUE(ChecksClean(output)) << RunCommand("qpdf --check " + Quote(output) + " 2>&1");
    for (const fs::path& page : PagesRendered("saved")) fs::remove(page);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, StreamDamage, ::testing::ValuesIn(Sources()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pdf
