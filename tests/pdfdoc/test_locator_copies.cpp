// Damaged copies of real files made at test time (Ghostscript and gropdf, each also rewritten by qpdf with
// object streams), for the damage that leaves every object intact but the cross-reference unable to say
// where one stands: runs of table entries overwritten with random bytes, a zeroed 512-byte block in the
// table, an entry pointing at the header of a longer number ending in its own, a file embedded
// uncompressed in an update over a table whose offsets are lost, bytes flipped in a cross-reference
// stream, a file appended after another, a 4 KB block written twice, and an encrypted file's table shifted
// so that its security dictionary's line reads free. Each copy is opened and saved as the repair does; every
// page's text must equal the original's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "pdfdoc/pdflayer.h"
#include "tests/pdfdoc/testfiles.h"
#include "tests/pdfdoc/toolrun.h"

namespace pdf {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ReadFile;
using test::RunCommand;
using test::WriteFile;
using test::PageTexts;
using test::ToolRuns;

// The classic table at the file's last "startxref": where its entries start, and how many there are.
struct Table {
  size_t entries = std::string::npos;
  size_t count = 0;
};

Table LastTable(const std::string& file) {
  Table table;
  const size_t sx = file.rfind("startxref");
  if (sx == std::string::npos) return table;
  const size_t xref = std::stoull(file.substr(file.find_first_of("0123456789", sx)));
  static const std::regex single(R"(^xref\r?\n0 (\d+)\r?\n)");
  std::smatch m;
  const std::string head = file.substr(xref, 40);
  if (!std::regex_search(head, m, single)) return table;
  table.entries = xref + m[0].length();
  table.count = std::stoul(m[1]);
  if (table.entries + 20 * table.count > file.size() || file.compare(table.entries + 17, 1, "f") != 0) return {};
  return table;
}

int64_t EntryOffset(const std::string& file, const Table& table, size_t n) {
  return std::stoll(file.substr(table.entries + 20 * n, 10));
}

// Each damage gives the copy (empty when the source does not suit it) from the source and the other
// source; `original` is the file whose pages the copy must give back.
using Damage = std::function<std::string(const fs::path& source, const fs::path& other, fs::path& original)>;

std::string RandomEntryRuns(const fs::path& source, const fs::path&, fs::path& original, size_t run) {
  original = source;
  std::string file = ReadFile(source);
  const Table table = LastTable(file);
  if (table.count < run + 3) return {};
  std::mt19937 random(static_cast<uint32_t>(run));
  for (size_t i = 0; i < 20 * run; ++i) file[table.entries + 40 + i] = static_cast<char>(random() % 256);
  return file;
}

std::string ZeroedBlock(const fs::path& source, const fs::path&, fs::path& original, size_t at) {
  original = source;
  std::string file = ReadFile(source);
  const Table table = LastTable(file);
  if (table.entries == std::string::npos || 20 * table.count < at + 512 + 20) return {};
  std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(table.entries + at), 512, '\0');
  return file;
}

std::string OffsetIntoALongerNumber(const fs::path& source, const fs::path&, fs::path& original, bool inside) {
  original = source;
  std::string file = ReadFile(source);
  const Table table = LastTable(file);
  size_t changed = 0;
  for (size_t n = 1; n < table.count; ++n) {
    const std::string digits = std::to_string(n);
    for (size_t m = n + 1; m < table.count; ++m) {
      const std::string longer = std::to_string(m);
      if (!longer.ends_with(digits) || file[table.entries + 20 * n + 17] != 'n' ||
          file[table.entries + 20 * m + 17] != 'n')
        continue;
      const int64_t at = EntryOffset(file, table, m) + (inside ? longer.size() - digits.size() : 0);
      char line[16];
      std::snprintf(line, sizeof line, "%010lld", static_cast<long long>(at));
      file.replace(table.entries + 20 * n, 10, line);
      ++changed;
      break;
    }
  }
  return changed ? file : std::string();
}

std::string EmbeddedFile(const fs::path& source, const fs::path& other, fs::path& original) {
  original = source;
  std::string file = ReadFile(source);
  const Table table = LastTable(file);
  if (table.entries == std::string::npos) return {};
  // Every offset of the table lost ...
  for (size_t n = 1; n < table.count; ++n) {
    if (file[table.entries + 20 * n + 17] == 'n') file.replace(table.entries + 20 * n, 10, "0000000000");
  }
  // ... and an update attaching the other file, uncompressed, with headers of the same numbers.
  const std::string embedded = ReadFile(other);
  const size_t sx = file.rfind("startxref");
  const std::string prev = std::to_string(std::stoll(file.substr(file.find_first_of("0123456789", sx))));
  const std::string number = std::to_string(table.count);
  static const std::regex root(R"(/Root\s*(\d+ \d+ R))");
  std::smatch m;
  if (!std::regex_search(file, m, root)) return {};
  const std::string rootRef = m[1];
  file += "\n";
  const size_t at = file.size();
  file += number + " 0 obj\n<< /Type /EmbeddedFile /Length " + std::to_string(embedded.size()) + " >>\nstream\n" +
          embedded + "\nendstream\nendobj\n";
  const size_t xref = file.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
  file += "xref\n" + number + " 1\n" + entry + "trailer\n<< /Size " + std::to_string(table.count + 1) + " /Root " +
          rootRef + " /Prev " + prev + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

std::string FlippedXRefStream(const fs::path& source, const fs::path&, fs::path& original) {
  original = source;
  std::string file = ReadFile(source);
  const size_t type = file.rfind("/XRef");
  if (type == std::string::npos) return {};
  const size_t data = file.find("stream", type);
  const size_t end = file.find("endstream", data);
  if (data == std::string::npos || end == std::string::npos || end < data + 40) return {};
  const size_t start = file.find('\n', data) + 1;
  for (size_t i = start + 10; i < end - 4; i += (end - start) / 5) file[i] = static_cast<char>(file[i] ^ 0x5a);
  return file;
}

// The 4 KB block ending at 4096 * `k` written twice, as a copy gone wrong leaves it: the objects cut by
// the block's end are whole 4 KB further on.
std::string BlockWrittenTwice(const fs::path& source, const fs::path&, fs::path& original, size_t k) {
  original = source;
  std::string file = ReadFile(source);
  constexpr size_t kBlock = 4096;
  const size_t end = kBlock * k;
  const size_t sx = file.rfind("startxref");
  if (sx == std::string::npos) return {};
  const size_t lastSection = std::stoull(file.substr(file.find_first_of("0123456789", sx)));
  if (lastSection <= end + kBlock) return {};
  file.insert(end, file.substr(end - kBlock, kBlock));
  return file;
}

std::string AppendedAfterAnother(const fs::path& source, const fs::path& other, fs::path& original) {
  original = source;
  const std::string file = ReadFile(source);
  if (file.find("/XRef") == std::string::npos) return {};
  return ReadFile(other) + file;
}

// The file encrypted with RC4-40 and an empty user password, then its table shifted: a line lost in the
// middle and a free line added at the end, which falls on the security dictionary (written last).
std::string EncryptedTableShifted(const fs::path& source, const fs::path&, fs::path& original) {
  original = source;
  const fs::path encrypted = source.parent_path() / (source.stem().string() + "_rc4.pdf");
  if (!ToolRuns("qpdf --allow-weak-crypto --encrypt '' owner 40 -- " + Quote(source) + " " + Quote(encrypted))) return {};
  std::string file = ReadFile(encrypted);
  const Table table = LastTable(file);
  static const std::regex encrypt(R"(/Encrypt\s*(\d+) 0 R)");
  std::smatch m;
  if (table.entries == std::string::npos || table.count < 6 || !std::regex_search(file, m, encrypt) ||
      std::stoul(m[1]) != table.count - 1) {
    return {};
  }
  const size_t lost = table.entries + 20 * (table.count / 2);
  if (file[lost + 17] != 'n') return {};
  file.insert(table.entries + 20 * table.count, "0000000000 00000 f \n");
  file.erase(lost, 20);
  return file;
}

struct Named {
  std::string name;
  Damage make;
  bool streamed;  // applies to the sources with object streams, else to the classic ones
};

std::vector<Named> Damages() {
  using namespace std::placeholders;
  std::vector<Named> damages;
  for (size_t run : {2, 9, 40})
    damages.push_back({"random_entries_" + std::to_string(run), std::bind(RandomEntryRuns, _1, _2, _3, run), false});
  for (size_t at : {0, 250, 613}) {
    damages.push_back({"zeroed_block_at_" + std::to_string(at), std::bind(ZeroedBlock, _1, _2, _3, at), false});
  }
  damages.push_back({"offset_on_longer_number", std::bind(OffsetIntoALongerNumber, _1, _2, _3, false), false});
  damages.push_back({"offset_inside_longer_number", std::bind(OffsetIntoALongerNumber, _1, _2, _3, true), false});
  damages.push_back({"embedded_file", EmbeddedFile, false});
  damages.push_back({"encrypted_table_shifted", EncryptedTableShifted, false});
  damages.push_back({"flipped_xref_stream", FlippedXRefStream, true});
  damages.push_back({"appended_after_another", AppendedAfterAnother, true});
  for (size_t k : {1, 2, 3}) {
    const std::string name = "block_" + std::to_string(k) + "_written_twice";
    damages.push_back({name, std::bind(BlockWrittenTwice, _1, _2, _3, k), false});
    damages.push_back({name, std::bind(BlockWrittenTwice, _1, _2, _3, k), true});
  }
  return damages;
}

class LocatorCopies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = test::FreshTempDir("pdfdoc_locator");
    if (!ToolRuns("qpdf --version") || !ToolRuns("pdftotext -v") || !ToolRuns("groff -v")) return;
    // Enough pages for tables of more than 512 bytes.
    std::string text = ".TL\nA sample of many pages\n";
    for (int page = 1; page <= 14; ++page) {
      text += ".PP\nPage " + std::to_string(page) + " holds the word w" + std::to_string(page * 7919) + ".\n.bp\n";
    }
    WriteFile(dir_ / "text.ms", text);
    if (ToolRuns("command -v ps2pdf") && ToolRuns("groff -ms -Tps " + Quote(dir_ / "text.ms") + " > " +
                                          Quote(dir_ / "text.ps") + " && ps2pdf " + Quote(dir_ / "text.ps") + " " +
                                          Quote(dir_ / "ghostscript.pdf"))) {
      classic_.push_back(dir_ / "ghostscript.pdf");
    }
    if (ToolRuns("groff -ms -Tpdf " + Quote(dir_ / "text.ms") + " > " + Quote(dir_ / "gropdf.pdf"))) {
      classic_.push_back(dir_ / "gropdf.pdf");
    }
    for (const fs::path& source : classic_) {
      const fs::path streamed = dir_ / (source.stem().string() + "_objstm.pdf");
      if (ToolRuns("qpdf --object-streams=generate " + Quote(source) + " " + Quote(streamed))) streamed_.push_back(streamed);
    }
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  void SetUp() override {
    if (classic_.size() < 2) GTEST_SKIP() << "no sources (qpdf, pdftotext, groff or ps2pdf missing)";
    PDLLibraryEntry(0, 1, 0);
  }

  static fs::path dir_;
  static std::vector<fs::path> classic_;
  static std::vector<fs::path> streamed_;
};

fs::path LocatorCopies::dir_;
std::vector<fs::path> LocatorCopies::classic_;
std::vector<fs::path> LocatorCopies::streamed_;

TEST_F(LocatorCopies, EveryPageKeepsItsText) {
  size_t made = 0;
  for (const Named& damage : Damages()) {
    const std::vector<fs::path>& sources = damage.streamed ? streamed_ : classic_;
    for (size_t i = 0; i < sources.size(); ++i) {
      const fs::path& source = sources[i];
      const fs::path& other = classic_[(i + 1) % classic_.size()];
      const std::string name = source.stem().string() + "_" + damage.name;
      SCOPED_TRACE(name);
      fs::path originalPath;
      const std::string damaged = damage.make(source, other, originalPath);
      if (damaged.empty()) continue;
      ++made;
      const fs::path input = dir_ / (name + ".pdf");
      const fs::path output = dir_ / (name + "_saved.pdf");
      WriteFile(input, damaged);

      const InstanceID id = PDLCreateInstance();
      const bool written = PDLOpenFile(id, input.u16string().c_str(), u"") == 1 &&
                           PDLSaveToFile(id, output.u16string().c_str()) == 1;
      PDLReleaseInstance(id);
      if (!written) {
        ADD_FAILURE() << "not opened and saved";
        continue;
      }
      const std::vector<std::string> want = PageTexts(originalPath);
      const std::vector<std::string> got = PageTexts(output);
      EXPECT_EQ(got.size(), want.size());
      size_t equal = 0;
      for (size_t page = 0; page < std::min(want.size(), got.size()); ++page) {
        EXPECT_EQ(got[page], want[page]) << "page " << page + 1;
        equal += got[page] == want[page];
      }
      std::cout << "[ result   ] " << name << ": " << equal << " of " << want.size() << " pages\n";
    }
  }
  EXPECT_GT(made, 0u);
}

// A pdfTeX font program whose dictionary loses its end and its "stream" keyword to a zeroed block that
// stops at a "<" in its data, with no ">" left before the next font's dictionary: read as far as a
// parser goes, its dictionary runs on into the next font, whose program it must not take.
TEST(LocatorCopiesOfFonts, DataBehindAnotherHeaderStaysThatObjects) {
  for (const char* tool : {"pdftex -version", "qpdf --version", "pdftotext -v"})
    if (!ToolRuns(tool)) GTEST_SKIP() << tool << " makes and checks the files";
  const fs::path dir = test::FreshTempDir("pdfdoc_fontcut");
  WriteFile(dir / "fonts.tex",
            "\\pdfoutput=1 \\nopagenumbers\n"
            "\\def\\page#1{Page #1: {\\bf bold words}, {\\it italic words}, {\\tt typewriter} text.\\par\\vfill\\eject}\n"
            "\\page{one}\\page{two}\\page{three}\n\\bye\n");
  ASSERT_TRUE(ToolRuns("cd " + Quote(dir) + " && pdftex -interaction=batchmode fonts.tex"));
  const std::string original = ReadFile(dir / "fonts.pdf");
  std::vector<std::pair<size_t, int>> headers;
  static const std::regex header(R"((\d+) 0 obj)");
  for (auto it = std::sregex_iterator(original.begin(), original.end(), header); it != std::sregex_iterator(); ++it) {
    const auto at = static_cast<size_t>(it->position());
    if (at == 0 || std::isdigit(static_cast<unsigned char>(original[at - 1]))) continue;
    headers.emplace_back(at, std::stoi((*it)[1]));
  }
  auto isFont = [&](size_t at) { return original.substr(at, 200).find("/Length2") != std::string::npos; };
  std::string damaged;
  int font = 0;
  int next = 0;
  for (size_t i = 0; i + 1 < headers.size() && damaged.empty(); ++i) {
    const auto [at, number] = headers[i];
    const size_t end = headers[i + 1].first;
    if (!isFont(at) || !isFont(end)) continue;
    const size_t data = original.find("stream", at) + 7;
    const size_t lt = original.rfind('<', end);
    if (lt == std::string::npos || lt < data || original.find('>', lt) < original.find(">>", end)) continue;
    const size_t from = original.find("/Length ", at) + 9;
    damaged = original;
    std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(from), damaged.begin() + static_cast<std::ptrdiff_t>(lt), '\0');
    font = number;
    next = headers[i + 1].second;
  }
  if (damaged.empty()) GTEST_SKIP() << "no font program of this pdfTeX suits the damage";
  WriteFile(dir / "damaged.pdf", damaged);
  PDLLibraryEntry(0, 1, 0);
  const InstanceID id = PDLCreateInstance();
  const fs::path output = dir / "saved.pdf";
  const bool written = PDLOpenFile(id, (dir / "damaged.pdf").u16string().c_str(), u"") == 1 &&
                       PDLSaveToFile(id, output.u16string().c_str()) == 1;
  PDLReleaseInstance(id);
  ASSERT_TRUE(written);
  EXPECT_EQ(PageTexts(output), PageTexts(dir / "fonts.pdf"));
  auto data = [](const fs::path& file, int number) {
    return RunCommand("qpdf --show-object=" + std::to_string(number) + " --raw-stream-data " + Quote(file) + " 2>/dev/null");
  };
  const std::string nextData = data(dir / "fonts.pdf", next);
  ASSERT_FALSE(nextData.empty());
  EXPECT_NE(data(output, font), nextData) << "object " << font << " holds " << next << "'s data";
  EXPECT_EQ(data(output, next), nextData);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace pdf
