// Damaged copies of real files, made at test time from files of several producers: a classic table with
// digits changed in its offsets, one with bits flipped in its entries, an incremental update whose Prev
// leads nowhere, an object stream whose Type is damaged, and a pages root whose Count is far above its
// pages. Each copy is opened, counted and saved through the flat interface, as the repair does. The damage
// leaves every object intact, so every page's text must equal the original's, every reference of the saved
// file must lead to an object of the kind the original had under that number, and qpdf must find nothing
// wrong with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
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

// What qpdf reads from a file: each object's kind ("stream", "dict", "array", a scalar's kind, with the
// "Type" of a dictionary or stream), and the numbers every reference names.
struct ObjectKinds {
  std::map<int32_t, std::string> kinds;
  std::set<int32_t> references;
};

ObjectKinds ReadObjectKinds(const fs::path& file) {
  ObjectKinds result;
  std::istringstream json(RunCommand("qpdf --json=2 --json-key=qpdf " + Quote(file) + " 2>/dev/null"));
  static const std::regex objectKey(R"re(^( *)"obj:(\d+) \d+ R": \{$)re");
  static const std::regex reference(R"re("(\d+) \d+ R")re");
  static const std::regex typeEntry(R"re(^( *)"/Type": "(/[^"]*)")re");
  int32_t current = -1;
  size_t typeIndent = 0;
  std::string line;
  std::smatch m;
  while (std::getline(json, line)) {
    if (std::regex_match(line, m, objectKey)) {
      current = std::stoi(m[2]);
      result.kinds[current].clear();
      typeIndent = m[1].length();
      continue;
    }
    for (auto it = std::sregex_iterator(line.begin(), line.end(), reference); it != std::sregex_iterator(); ++it)
      result.references.insert(std::stoi((*it)[1]));
    if (current < 0) continue;
    std::string& kind = result.kinds[current];
    if (kind.empty()) {
      if (line.find("\"stream\": {") != std::string::npos) {
        kind = "stream";
        typeIndent += 6;
      } else if (line.find("\"value\": {") != std::string::npos) {
        kind = "dict";
        typeIndent += 4;
      } else if (line.find("\"value\": [") != std::string::npos) {
        kind = "array";
      } else if (const size_t at = line.find("\"value\": "); at != std::string::npos) {
        const std::string value = line.substr(at + 9);
        kind = value.starts_with("\"/") ? "name" : value.starts_with("\"") ? "string or reference" : value;
      }
    } else if (std::regex_search(line, m, typeEntry) && static_cast<size_t>(m[1].length()) == typeIndent &&
               kind.find(' ') == std::string::npos) {
      kind += " " + m[2].str();
    }
  }
  return result;
}

struct Original {
  std::vector<std::string> pages;
  ObjectKinds objects;
};

Original Describe(const fs::path& file) { return {PageTexts(file), ReadObjectKinds(file)}; }

// The file's last cross-reference section as classic table lines: the byte offset of each in-use entry.
std::vector<size_t> InUseEntryLines(const std::string& file) {
  std::vector<size_t> lines;
  const size_t sx = file.rfind("startxref");
  if (sx == std::string::npos) return lines;
  const size_t xref = std::stoull(file.substr(file.find_first_of("0123456789", sx)));
  if (xref >= file.size() || file.compare(xref, 4, "xref") != 0) return lines;
  size_t p = file.find_first_of("0123456789", xref);
  static const std::regex subsection(R"(^(\d+) (\d+)[ \r\n])");
  std::smatch m;
  while (p < file.size()) {
    const std::string head = file.substr(p, 32);
    if (!std::regex_search(head, m, subsection)) break;
    const int32_t count = std::stoi(m[2]);
    p = file.find_first_of("0123456789", p + m[0].length());
    for (int32_t i = 0; i < count && p + 20 <= file.size(); ++i, p += 20) {
      if (file[p + 17] == 'n' && std::stoll(file.substr(p, 10)) > 0) lines.push_back(p);
    }
    p = file.find_first_not_of(" \r\n", p);
  }
  return lines;
}

// The last "/Key N G R" of the file, or empty.
std::string LastReference(const std::string& file, const std::string& key) {
  const std::regex pattern("/" + key + R"(\s*(\d+ \d+ R))");
  std::string found;
  for (auto it = std::sregex_iterator(file.begin(), file.end(), pattern); it != std::sregex_iterator(); ++it)
    found = (*it)[1];
  return found;
}

int64_t StartXRef(const std::string& file) {
  const size_t sx = file.rfind("startxref");
  return sx == std::string::npos ? -1 : std::stoll(file.substr(file.find_first_of("0123456789", sx)));
}

int32_t LastSize(const std::string& file) {
  static const std::regex size(R"(/Size\s+(\d+))");
  int32_t found = 0;
  for (auto it = std::sregex_iterator(file.begin(), file.end(), size); it != std::sregex_iterator(); ++it)
    found = std::stoi((*it)[1]);
  return found;
}

// An incremental update that gives object `number` the text `body`, with a trailer naming `prev`.
std::string Update(const std::string& file, int32_t number, const std::string& body, int64_t prev) {
  std::string out = file + "\n";
  const size_t at = out.size();
  out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  const size_t xref = out.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
  const int64_t newSize = std::max<int64_t>(LastSize(file), number + 1);
  out += "xref\n0 1\n0000000000 65535 f \n" + std::to_string(number) + " 1\n" + entry;
  out += "trailer\n<< /Size " + std::to_string(newSize) + " /Root " + LastReference(file, "Root") +
         " /Prev " + std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A source file and the copy damaged from it; the copy is empty when the source does not suit the damage.
struct Damage {
  const char* name;
  std::function<std::string(const fs::path& source, const fs::path& work, fs::path& original)> make;
};

std::string ChangedOffsetDigits(const fs::path& source, const fs::path&, fs::path& original) {
  original = source;
  std::string file = ReadFile(source);
  const std::vector<size_t> lines = InUseEntryLines(file);
  if (lines.size() < 4) return {};
  // Every third entry points some hundreds of bytes away from its object ...
  for (size_t i = 1; i < lines.size(); i += 3) {
    char& digit = file[lines[i] + 7];
    digit = static_cast<char>('0' + (digit - '0' + 5) % 10);
  }
  // ... and one points exactly at another object's header.
  file.replace(lines[0], 10, file.substr(lines[2], 10));
  return file;
}

std::string FlippedEntryBits(const fs::path& source, const fs::path&, fs::path& original) {
  original = source;
  std::string file = ReadFile(source);
  const std::vector<size_t> lines = InUseEntryLines(file);
  if (lines.size() < 4) return {};
  // A flipped low bit turns a digit into another digit, so the table still reads: in the offsets' tens and
  // ten-thousands, and in the generations.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i % 4 == 3) continue;
    const size_t at = lines[i] + (i % 4 == 0 ? 8 : i % 4 == 1 ? 5 : 15);
    file[at] = static_cast<char>(file[at] ^ 1);
  }
  return file;
}

std::string WrongPrev(const fs::path& source, const fs::path&, fs::path& original) {
  original = source;
  const std::string file = ReadFile(source);
  const int64_t startxref = StartXRef(file);
  if (startxref < 0 || LastReference(file, "Root").empty()) return {};
  // The update adds an object nothing refers to; its Prev leads into the middle of the file.
  return Update(file, LastSize(file), "<< /Producer (update) >>", startxref / 2);
}

std::string DamagedObjectStreamType(const fs::path& source, const fs::path& work, fs::path& original) {
  original = work / "objstm.pdf";
  if (!ToolRuns("qpdf --object-streams=generate " + Quote(source) + " " + Quote(original))) return {};
  std::string file = ReadFile(original);
  size_t changed = 0;
  for (size_t at = file.find("/ObjStm"); at != std::string::npos; at = file.find("/ObjStm", at)) {
    file[at + 6] = 'X';
    ++changed;
  }
  return changed ? file : std::string();
}

std::string HugeRootCount(const fs::path& source, const fs::path&, fs::path& original) {
  original = source;
  const std::string file = ReadFile(source);
  auto show = [&](const std::string& what) {
    return RunCommand("qpdf --show-object=" + what + " " + Quote(source) + " 2>/dev/null");
  };
  std::smatch m;
  const std::string trailer = show("trailer");
  static const std::regex root(R"(/Root (\d+) \d+ R)");
  static const std::regex pages(R"(/Pages (\d+) \d+ R)");
  if (!std::regex_search(trailer, m, root)) return {};
  const std::string catalog = show(m[1]);
  if (!std::regex_search(catalog, m, pages)) return {};
  const int32_t number = std::stoi(m[1]);
  std::string node = show(m[1]);
  static const std::regex count(R"(/Count \d+)");
  if (!std::regex_search(node, count)) return {};
  node = std::regex_replace(node, count, "/Count 9999999999");
  return Update(file, number, node, StartXRef(file));
}

const Damage kDamages[] = {
    {"offset_digits", ChangedOffsetDigits},
    {"flipped_entry_bits", FlippedEntryBits},
    {"wrong_prev", WrongPrev},
    {"objstm_type", DamagedObjectStreamType},
    {"huge_root_count", HugeRootCount},
};

class DamagedCopies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = test::FreshTempDir("pdfdoc_damaged");
    if (!ToolRuns("qpdf --version") || !ToolRuns("pdftotext -v")) return;
    const std::string text =
        ".TL\nA sample of three pages\n.PP\nThe first page holds alpha and a list of words.\n.bp\n.PP\n"
        "The second page holds beta.\n.bp\n.PP\nThe third page holds gamma.\n";
    WriteFile(dir_ / "text.ms", text);
    // Ghostscript and gropdf, made here; and two installed files, one as it is and one rewritten by qpdf.
    if (ToolRuns("groff -v") && ToolRuns("command -v ps2pdf") &&
        ToolRuns("groff -ms -Tps " + Quote(dir_ / "text.ms") + " > " + Quote(dir_ / "text.ps") + " && ps2pdf " +
                 Quote(dir_ / "text.ps") + " " + Quote(dir_ / "ghostscript.pdf"))) {
      sources_.push_back(dir_ / "ghostscript.pdf");
    }
    if (ToolRuns("groff -ms -Tpdf " + Quote(dir_ / "text.ms") + " > " + Quote(dir_ / "gropdf.pdf"))) {
      sources_.push_back(dir_ / "gropdf.pdf");
    }
    std::optional<fs::path> classic;
    std::optional<fs::path> other;
    for (const fs::path& path : test::PdfsUnder("/usr/share/doc")) {
      if (path.extension() != ".pdf" || fs::file_size(path) > 300'000) continue;
      const bool hasTable = !InUseEntryLines(ReadFile(path)).empty();
      if (hasTable && !classic) classic = path;
      if (!hasTable && !other) other = path;
    }
    if (classic) sources_.push_back(*classic);
    if (other && ToolRuns("qpdf --object-streams=disable " + Quote(*other) + " " + Quote(dir_ / "qpdf.pdf"))) {
      sources_.push_back(dir_ / "qpdf.pdf");
    }
    // Only sources that read cleanly themselves say anything about the repair.
    std::erase_if(sources_, [](const fs::path& source) {
      bool ok = false;
      const std::string check = RunCommand("qpdf --check " + Quote(source) + " 2>&1", &ok);
      return !ok || check.find("WARNING") != std::string::npos || PageTexts(source).empty();
    });
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  void SetUp() override {
    if (sources_.empty()) GTEST_SKIP() << "no source file (qpdf, pdftotext, groff or installed PDFs missing)";
    PDLLibraryEntry(0, 1, 0);
  }

  static fs::path dir_;
  static std::vector<fs::path> sources_;
};

fs::path DamagedCopies::dir_;
std::vector<fs::path> DamagedCopies::sources_;

TEST_F(DamagedCopies, RepairKeepsEveryPageAndObject) {
  size_t repaired = 0;
  for (const fs::path& source : sources_) {
    for (const Damage& damage : kDamages) {
      const std::string name = source.stem().string() + "_" + damage.name;
      SCOPED_TRACE(name + " from " + source.string());
      fs::path originalPath;
      const std::string damaged = damage.make(source, dir_, originalPath);
      if (damaged.empty()) continue;
      const fs::path input = dir_ / (name + ".pdf");
      const fs::path output = dir_ / (name + "_saved.pdf");
      WriteFile(input, damaged);
      const Original original = Describe(originalPath);

      const InstanceID id = PDLCreateInstance();
      const bool written = PDLOpenFile(id, input.u16string().c_str(), u"") == 1 &&
                         PDLSaveToFile(id, output.u16string().c_str()) == 1;
      const int32_t count = PDLPageCount(id);
      PDLReleaseInstance(id);
      if (!written) {
        ADD_FAILURE() << "not opened and saved";
        continue;
      }
      ++repaired;
      EXPECT_EQ(count, static_cast<int32_t>(original.pages.size()));

      const std::vector<std::string> pages = PageTexts(output);
      EXPECT_EQ(pages.size(), original.pages.size());
      for (size_t i = 0; i < std::min(pages.size(), original.pages.size()); ++i) {
        EXPECT_EQ(pages[i], original.pages[i]) << "page " << i + 1;
      }

      const ObjectKinds saved = ReadObjectKinds(output);
      for (int32_t number : saved.references) {
        const auto was = original.objects.kinds.find(number);
        if (was == original.objects.kinds.end()) continue;  // a new object, or nothing in the original either
        const auto is = saved.kinds.find(number);
        EXPECT_EQ(is == saved.kinds.end() ? "<missing>" : is->second, was->second) << "object " << number;
      }

      bool checked = false;
      const std::string check = RunCommand("qpdf --check " + Quote(output) + " 2>&1", &checked);
      EXPECT_TRUE(checked) << check;
      EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
      EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
      std::cout << "[ result   ] " << name << ": " << pages.size() << " pages\n";
    }
  }
  EXPECT_GT(repaired, 0u);
}

}  // namespace
}  // namespace pdf
