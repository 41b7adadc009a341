// Files written by an independent PDF tool (qpdf): a plain one, one with object streams and a
// cross-reference stream, and a linearized one. Every object the tool lists must be reachable by number
// and hold the value the tool reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pdfdoc/document.h"
#include "pdfdoc/object.h"
#include "tests/pdfdoc/pdfbuilder.h"
#include "tests/pdfdoc/samplepdf.h"
#include "tests/pdfdoc/testfiles.h"
#include "tests/pdfdoc/toolrun.h"

namespace pdf {
namespace {

namespace fs = std::filesystem;

using test::Quote;
using test::RunCommand;

using test::SourceFile;

// Values compared by meaning: dictionary keys as a set (the tool sorts them), numbers by value, strings by
// their bytes. Where `a` is a stream it is compared by its dictionary, the tool showing only that.
bool SameValue(TPDFObject* a, TPDFObject* b, std::string& why, const std::string& path = "") {
  if (auto* stream = As<TPDFStream>(a)) a = stream->Dictionary();
  if (!a || !b || a->TypeTag != b->TypeTag) {
    why = path + ": " + (a ? a->ToString() : "<none>") + " vs " + (b ? b->ToString() : "<none>");
    return false;
  }
  if (auto* da = As<TPDFDictionary>(a)) {
    auto* db = As<TPDFDictionary>(b);
    if (da->Count() != db->Count()) {
      why = path + ": " + da->ToString() + " vs " + db->ToString();
      return false;
    }
    for (int32_t i = 0; i < da->Count(); ++i) {
      const TPDFPair pair = da->Pair(i);
      // Selecting page 1 on load may append a content stream of its own.
      if (da->TypeName() == "Page" && pair.Key->Name == "Contents") continue;
      if (!SameValue(pair.Value, db->GetValue(pair.Key->Name), why, path + "/" + pair.Key->Name)) return false;
    }
    return true;
  }
  if (auto* aa = As<TPDFArray>(a)) {
    auto* ab = As<TPDFArray>(b);
    if (aa->Count() != ab->Count()) {
      why = path + ": " + aa->ToString() + " vs " + ab->ToString();
      return false;
    }
    for (int32_t i = 0; i < aa->Count(); ++i) {
      if (!SameValue(aa->Items(i), ab->Items(i), why, path + "[" + std::to_string(i) + "]")) return false;
    }
    return true;
  }
  bool same = true;
  if (auto* na = As<TPDFNumeric>(a)) same = std::fabs(na->Value - As<TPDFNumeric>(b)->Value) < 1e-6;
  if (auto* sa = As<TPDFString>(a)) same = sa->Value() == As<TPDFString>(b)->Value();
  if (auto* ra = As<TPDFIndRef>(a)) {
    same = ra->Number == As<TPDFIndRef>(b)->Number && ra->Generation == As<TPDFIndRef>(b)->Generation;
  }
  if (As<TPDFName>(a) || As<TPDFBoolean>(a)) same = a->ToString() == b->ToString();
  if (!same) why = path + ": " + a->ToString() + " vs " + b->ToString();
  return same;
}

class QpdfFiles : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!test::QpdfAvailable()) GTEST_SKIP() << "qpdf is not installed";
    dir_ = test::FreshTempDir("pdfdoc_qpdf", GetParam());
    source_ = dir_ / "source.pdf";
    test::WriteFile(source_, SourceFile());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  fs::path source_;
};

TEST_P(QpdfFiles, EveryObjectIsReachableWithItsValue) {
  const fs::path file = dir_ / "out.pdf";
  bool ok = false;
  RunCommand(std::string("qpdf ") + GetParam() + " " + Quote(source_) + " " + Quote(file) + " 2>&1", &ok);
  ASSERT_TRUE(ok);

  std::ifstream in(file, std::ios::binary);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromStream(in, u""), 0);
  EXPECT_FALSE(doc.Rebuilt);
  TPDFDictionary* root = doc.PagesRoot();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->TypeName(), "Pages");
  EXPECT_EQ(doc.PageCount(), 3);
  EXPECT_EQ(doc.GetInfo("Author"), u"J\u00f6");

  // "1/0: uncompressed; offset = 15" or "5/0: compressed; stream = 1, index = 0".
  const std::string xref = RunCommand("qpdf --show-xref " + Quote(file));
  std::istringstream lines(RunCommand("qpdf --show-xref " + Quote(file)));
  int listed = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t slash = line.find('/');
    const size_t colon = line.find(": ");
    if (slash == std::string::npos || colon == std::string::npos) continue;
    const int32_t number = std::stoi(line.substr(0, slash));
    const bool compressed = line.compare(colon + 2, 10, "compressed") == 0;
    ++listed;
    TPDFIndObj* object = doc.FindObject(number);
    ASSERT_TRUE(object) << "object " << number;
    EXPECT_EQ(object->Compressed, compressed) << "object " << number;
    TPDFObject* value = object->Value();
    ASSERT_TRUE(value) << "object " << number;
    EXPECT_FALSE(object->Damaged) << "object " << number;
    if (doc.Linearized && As<TPDFDictionary>(value) && As<TPDFDictionary>(value)->Count() == 0) {
      continue;  // the linearization dictionary, emptied on load
    }

    TPDFStructure theirs;
    std::string shown = RunCommand("qpdf --show-object=" + std::to_string(number) + " " + Quote(file));
    // A stream is shown as "Object is stream.  Dictionary:" and its dictionary.
    if (shown.starts_with("Object is stream")) shown.erase(0, shown.find("<<"));
    std::string why;
    EXPECT_TRUE(SameValue(value, theirs.ParseText(shown), why)) << "object " << number << why;
    if (auto* stream = As<TPDFStream>(value)) {
      const std::string data =
          RunCommand("qpdf --show-object=" + std::to_string(number) + " --raw-stream-data " + Quote(file));
      EXPECT_EQ(stream->Data, data) << "stream data of object " << number;
    }
  }
  EXPECT_GE(listed, 12);
  EXPECT_EQ(doc.Linearized, std::string(GetParam()) == "--linearize");
}

INSTANTIATE_TEST_SUITE_P(Written, QpdfFiles,
                         ::testing::Values("--object-streams=disable", "--object-streams=generate", "--linearize"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name.erase(std::remove_if(name.begin(), name.end(),
                                                     [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }),
                                      name.end());
                           return name;
                         });

}  // namespace
}  // namespace pdf
