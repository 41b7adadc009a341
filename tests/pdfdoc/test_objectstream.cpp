// Object streams whose First does not lead to their objects: the objects are found from the header's
// pairs and the data, both by the locator itself and through the whole document layer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/filters.h"
#include "pdfdoc/indobj_p.h"
#include "pdfdoc/object.h"
#include "pdfdoc/objectstream.h"
#include "pdfdoc/pdflayer.h"
#include "pdfdoc/structure.h"
#include "tests/pdfdoc/samplepdf.h"
#include "tests/pdfdoc/testfiles.h"
#include "tests/pdfdoc/toolrun.h"

namespace pdf {
namespace {

// Header "10 0 11 N 12 M " and three objects back to back.
std::string Packed(const std::vector<std::string>& objects, std::string& header) {
  std::string texts;
  header.clear();
  for (size_t i = 0; i < objects.size(); ++i) {
    header += std::to_string(10 + i) + " " + std::to_string(texts.size()) + " ";
    texts += objects[i];
  }
  return header + texts;
}

TEST(ObjectStreamFirst, FoundFromThePairsAndTheData) {
  std::string header, arrayHeader;
  const std::string dicts = Packed({"<</Type/Page>>", "<</A[1 2]>>\n", "<</B(x)>>"}, header);
  const auto first = static_cast<int64_t>(header.size());
  const std::string arrays = Packed({"[/PDF/Text]", "[1 0 R]", "42"}, arrayHeader);
  const auto arraysFirst = static_cast<int64_t>(arrayHeader.size());
  struct Case {
    const char* name;
    std::string data;
    int64_t stated, count, expected;
  };
  const Case cases[] = {
      {"right", dicts, first, 3, first},
      {"two bytes long", dicts, first + 2, 3, first},
      {"two bytes short", dicts, first - 2, 3, first},
      {"one byte long", dicts, first + 1, 3, first},
      {"missing", dicts, 0, 3, first},
      {"count unknown, one byte short", dicts, first - 1, 0, first},
      {"arrays one byte long", arrays, arraysFirst + 1, 3, arraysFirst},
      {"cut inside the last object", dicts.substr(0, dicts.size() - 4), first + 2, 3, first},
      // Nothing near the stated First leads to the objects: it stands.
      {"offsets that fit nowhere", header + std::string(40, 'x'), first + 1, 3, first + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LocateObjectStreamFirst(c.data, c.stated, c.count).First, c.expected);
  }
  // A header read past a First that fell short still yields every pair.
  const TObjectStreamStart start = LocateObjectStreamFirst(dicts, first - 2, 3);
  EXPECT_EQ(dicts.substr(0, static_cast<size_t>(start.HeaderEnd)), header.substr(0, header.size() - 1));
}

TEST(ObjectStreamFirst, ValueEnds) {
  EXPECT_EQ(ObjectValueEnd(R"(<</A<</B(a\)c)>>>>x)", 0), 18);
  EXPECT_EQ(ObjectValueEnd("true ", 0), 4);
  EXPECT_EQ(ObjectValueEnd("Type/Page", 0), -1);
  EXPECT_EQ(ObjectValueEnd(" 12 0 R /X", 0), 7);
  // The reference keyword reads as the parser reads it: a damaged delimiter goes with it, a glued word does not.
  EXPECT_EQ(ObjectValueEnd(" 12 0 R* /X", 0), 8);
  EXPECT_EQ(ObjectValueEnd("12 0 RG 1", 0), 2);
  EXPECT_EQ(ObjectValueEnd("[1 2", 0), -1);
  EXPECT_EQ(ObjectValueEnd("<</A(x>>", 0), -1);
}

// Headers as the parser reads "[ header ]", plain digits or not; values parsed on the way are freed again.
TEST(ObjectStreamHeader, ReadAsTheParserReadsIt) {
  using P = TObjectStreamPair;
  struct Case {
    const char* text;
    int64_t maxPairs, items;
    std::vector<P> pairs;
  };
  const Case cases[] = {
      {"10 0 11 18\n12\r25 ", 5, 6, {{0, 10, P::kInteger, true}, {18, 11, P::kInteger, true}, {25, 12, P::kInteger, true}}},
      {"10 0 11 18 12", 5, 5, {{0, 10, P::kInteger, true}, {18, 11, P::kInteger, true}}},
      {"10 0 11 18 12 25", 1, 6, {{0, 10, P::kInteger, true}}},
      {"007 0", 1, 2, {{0, 7, P::kInteger, true}}},
      {"", 3, 0, {}},
      // Longer tokens, reals, signs, comments, references and other values go through the parser.
      {"123456789 2.5 9999999999 3.6", 2, 4, {{2, 123456789, P::kInteger, true}, {4, 0, P::kWideInteger, true}}},
      {"-4 +7 % 1 1\n5 6", 2, 4, {{7, -4, P::kInteger, true}, {6, 5, P::kInteger, true}}},
      {"10 0 R 11 18", 2, 3, {{11, 0, P::kOther, true}}},
      {"/A 0 10 (x) 11 [1 2]", 3, 6, {{0, 0, P::kOther, true}, {0, 10, P::kInteger, false}, {0, 11, P::kInteger, false}}},
      {"10 0 ] 11 18", 2, 2, {{0, 10, P::kInteger, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TPDFStructure structure;
    const TObjectStreamHeader header = ReadObjectStreamHeader(structure, c.text, c.maxPairs);
    EXPECT_EQ(header.ItemCount, c.items);
    ASSERT_EQ(header.Pairs.size(), c.pairs.size());
    for (size_t k = 0; k < c.pairs.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(header.Pairs[k].Number, c.pairs[k].Number);
      EXPECT_EQ(header.Pairs[k].NumberKind, c.pairs[k].NumberKind);
      EXPECT_EQ(header.Pairs[k].Offset, c.pairs[k].Offset);
      EXPECT_EQ(header.Pairs[k].OffsetNumeric, c.pairs[k].OffsetNumeric);
    }
    EXPECT_EQ(structure.ObjectCount(), 0);
  }
}

// A prefix decodes to the first bytes of the whole decoded data, also from cut or damaged Flate data and
// through filters it cannot stop early.
TEST(ObjectStreamHeader, DecodedDataPrefixIsTheStartOfTheData) {
  std::string plain;
  for (int i = 0; i < 4000; ++i) plain += std::to_string(i * 7) + " ";
  const std::string packed = FlateCompress(plain);
  std::string damaged = packed;
  damaged[damaged.size() / 2] ^= 0x55;
  TPDFStructure structure;
  struct Case {
    const char* name;
    std::string data;
    const char* filters;
  };
  const Case cases[] = {
      {"flate", packed, "/Filter /FlateDecode"},
      {"flate cut", packed.substr(0, packed.size() / 3), "/Filter /Fl"},
      {"flate damaged", damaged, "/Filter /FlateDecode"},
      {"no zlib header", plain, "/Filter /FlateDecode"},
      {"predictor", packed, "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >>"},
      {"two filters", ASCII85Encode(packed) + "~>", "/Filter [/ASCII85Decode /FlateDecode]"},
      {"none", plain, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* dict = As<TPDFDictionary>(structure.ParseText(std::string("<< ") + c.filters + " >>"));
    ASSERT_NE(dict, nullptr);
    TPDFStream* stream = structure.NewStreamFrom(c.data, dict);
    const std::string whole = stream->DecodedData();
    for (const size_t limit : {size_t{1}, size_t{100}, whole.size() / 2, whole.size(), whole.size() + 5}) {
      EXPECT_EQ(DecodedDataPrefix(*stream, limit), whole.substr(0, limit)) << limit;
    }
  }
}

// Pairs of PackedFile's objects: in the order of their data, and listed otherwise.
constexpr const char* kInOrder = "10 0 11 18 12 25 ";
constexpr const char* kFirstTwoSwapped = "11 18 10 0 12 25 ";
constexpr const char* kReversed = "12 25 11 18 10 0 ";

// An object stream 4 holding objects 10, 11, 12 ("<< /Name (ten) >> [ 11 ] (twelve)") with the pairs
// `header`, its First moved by `shift`, its data cut to `keep` bytes (all when negative), stored without
// a filter.
std::string PackedFile(int shift, int keep = -1, const std::string& header = kInOrder) {
  std::string data = header + "<< /Name (ten) >> [ 11 ] (twelve)";
  if (keep >= 0) data.resize(static_cast<size_t>(keep));
  return "%PDF-1.5\n4 0 obj\n<< /Type /ObjStm /N 3 /First " + std::to_string(int(header.size()) + shift) +
         " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

// The document layer's objects of a stream as the stream gives them (placed by hand at their indexes),
// in the order of the pairs.
std::vector<std::string> StreamedTexts(const std::string& file, const std::string& header = kInOrder) {
  TPDFDocument doc;
  doc.FileData = file;
  auto add = [&](int32_t number, int64_t offset) {
    auto object = std::make_unique<TPDFIndObj>(&doc);
    object->Number = number;
    object->Offset = offset;
    object->Span = static_cast<int64_t>(file.size()) - offset;
    object->LoadMode = doc.LoadMode;
    doc.Objects.push_back(std::move(object));
    doc.RebuildNumberIndex();
    return doc.Objects.back().get();
  };
  add(4, 9);
  std::vector<std::string> texts;
  std::istringstream pairs(header);
  for (int32_t index = 0, number, offset; index < 3 && pairs >> number >> offset; ++index) {
    TPDFIndObj* object = add(number, 0);
    object->Compressed = true;
    object->StreamNumber = 4;
    object->StreamIndex = index;
    TPDFObject* value = object->Value();
    texts.push_back(value ? value->ToString() : "<none>");
  }
  return texts;
}

TEST(ObjectStreamFirst, DocumentObjectsOfShiftedOrCutStreams) {
  const std::vector<std::string> all = {"<<\n/Name (ten)\n>>\n", "[ 11 ]", "(twelve)"};
  EXPECT_EQ(StreamedTexts(PackedFile(0)), all);
  EXPECT_EQ(StreamedTexts(PackedFile(2)), all);
  EXPECT_EQ(StreamedTexts(PackedFile(-2)), all);
  // Cut inside object 11: object 10 is whole, 11 and 12 are not served.
  EXPECT_EQ(StreamedTexts(PackedFile(0, 38)), (std::vector<std::string>{all[0], "null", "null"}));
  // Pairs listed in another order than the data: each object still ends where the next in the data
  // begins, also when First is off and when the data are cut.
  for (const int shift : {0, 2}) {
    EXPECT_EQ(StreamedTexts(PackedFile(shift, -1, kFirstTwoSwapped), kFirstTwoSwapped),
              (std::vector<std::string>{all[1], all[0], all[2]}));
    EXPECT_EQ(StreamedTexts(PackedFile(shift, -1, kReversed), kReversed),
              (std::vector<std::string>{all[2], all[1], all[0]}));
  }
  EXPECT_EQ(StreamedTexts(PackedFile(0, 38, kReversed), kReversed),
            (std::vector<std::string>{"null", "null", all[0]}));
}

// Real files with object streams made by qpdf, each stream's First then moved by a few bytes: the
// document layer reads every page with its text.
TEST(ObjectStreamFirst, DocumentLayerReadsShiftedStreams) {
  if (!test::QpdfAvailable() || test::RunCommand("command -v pdftotext").empty()) GTEST_SKIP() << "qpdf and pdftotext";
  const auto dir = test::FreshTempDir("pdfdoc_objstm_first");
  test::WriteFile(dir / "source.pdf", test::SourceFile());
  bool ok = false;
  test::RunCommand("qpdf --object-streams=generate " + test::Quote(dir / "source.pdf") + " " +
                       test::Quote(dir / "streams.pdf"),
                   &ok);
  ASSERT_TRUE(ok);
  const std::string streams = test::ReadFile(dir / "streams.pdf");
  const std::string expected = test::RunCommand("pdftotext -q " + test::Quote(dir / "source.pdf") + " -");
  ASSERT_NE(expected.find("First page"), std::string::npos);
  PDLLibraryEntry(0, 1, 0);
  for (const int shift : {-2, -1, 1, 2}) {
    SCOPED_TRACE(shift);
    std::string damaged = streams;
    int changed = 0;
    for (size_t at = damaged.find("/First "); at != std::string::npos; at = damaged.find("/First ", at + 1)) {
      const size_t value = at + 7;
      const size_t end = damaged.find_first_not_of("0123456789", value);
      const int first = std::stoi(damaged.substr(value, end - value));
      const std::string moved = std::to_string(first + shift);
      if (moved.size() != end - value) continue;  // keep every offset of the file as it was
      damaged.replace(value, end - value, moved);
      ++changed;
    }
    ASSERT_GT(changed, 0);
    test::WriteFile(dir / "damaged.pdf", damaged);
    const InstanceID id = PDLCreateInstance();
    const bool saved = PDLOpenFile(id, (dir / "damaged.pdf").u16string().c_str(), u"") == 1 &&
                       PDLSaveToFile(id, (dir / "saved.pdf").u16string().c_str()) == 1;
    const int32_t pages = PDLPageCount(id);
    PDLReleaseInstance(id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(test::RunCommand("pdftotext -q " + test::Quote(dir / "saved.pdf") + " -"), expected);
  }
}

}  // namespace
}  // namespace pdf
