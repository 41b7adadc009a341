// Loading indirect objects from the file bytes and from object streams.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pdfdoc/document.h"
#include "pdfdoc/filters.h"
#include "pdfdoc/indobj_p.h"
#include "pdfdoc/object.h"
#include "pdfdoc/objectstream.h"
#include "pdfdoc/rawanalyser.h"
#include "pdfdoc/rawindex.h"

namespace pdf {
namespace {

// A document over hand-written bytes whose objects are placed by hand, so that offsets can be wrong on
// purpose.
class Fixture {
 public:
  explicit Fixture(std::string bytes) { doc.FileData = std::move(bytes); }

  TPDFIndObj* Add(int32_t number, int64_t offset, int32_t generation = 0) {
    auto object = std::make_unique<TPDFIndObj>(&doc);
    object->Number = number;
    object->Generation = generation;
    object->Offset = offset;
    object->Span = static_cast<int64_t>(doc.FileData.size()) - offset;
    object->LoadMode = doc.LoadMode;
    doc.Objects.push_back(std::move(object));
    doc.RebuildNumberIndex();
    return doc.Objects.back().get();
  }
  TPDFIndObj* AddCompressed(int32_t number, int32_t streamNumber, int32_t index) {
    TPDFIndObj* object = Add(number, 0);
    object->Compressed = true;
    object->StreamNumber = streamNumber;
    object->StreamIndex = index;
    return object;
  }
  int64_t Find(std::string_view what) const { return static_cast<int64_t>(doc.FileData.find(what)); }

  TPDFDocument doc;
};

std::string Text(TPDFObject* value) { return value ? value->ToString() : "<none>"; }

TEST(FileScanIndex, RememberedStretchesGiveThePlainSearchResults) {
  // Long stretches without digits or keywords between a few of each, queried in random order.
  std::string data;
  for (int i = 0; i < 20; ++i) {
    data += std::string(static_cast<size_t>(50 + 37 * i), 'x') + (i % 3 ? "stream" : "endobj") + "7.5";
  }
  std::mt19937 random(1);
  detail::FileScanIndex index(data);
  std::uniform_int_distribution<int64_t> position(0, static_cast<int64_t>(data.size()) + 3);
  for (int i = 0; i < 5000; ++i) {
    const int64_t p = position(random);
    int64_t number = p;
    while (number < static_cast<int64_t>(data.size()) && !detail::IsNumberChar(data[static_cast<size_t>(number)])) {
      ++number;
    }
    ASSERT_EQ(index.NextNumberStart(p), std::min<int64_t>(number, static_cast<int64_t>(data.size()))) << p;
    for (std::string_view keyword : {"stream", "endobj"}) {
      const size_t plain = p > static_cast<int64_t>(data.size()) ? std::string::npos
                                                                 : data.find(keyword, static_cast<size_t>(p));
      ASSERT_EQ(index.Find(keyword, p), plain == std::string::npos ? -1 : static_cast<int64_t>(plain))
          << keyword << " from " << p;
    }
  }
}

TEST(IndObjHeader, FoundNearTheRecordedOffset) {
  const std::string prefix = "%PDF-1.4\n% some padding text here\n";
  const std::string file = prefix + "12 0 obj\n<< /A 1 >>\nendobj\n";
  const auto at = static_cast<int64_t>(prefix.size());
  struct Case {
    const char* name;
    int64_t offset;
    bool damaged;
  };
  const Case cases[] = {
      {"exact", at, false},
      {"one byte into the number", at + 1, false},  // reading starts one byte early
      {"before, only white space between", at - 1, false},
      {"three bytes too high", at + 3, false},  // a retry starts up to six bytes earlier
      {"five bytes too high", at + 5, false},
      // No start near the offset reads the header: the copy found by the raw scan is taken instead.
      {"well inside the value", at + 14, false},
  };
  for (const Case& c : cases) {
    Fixture f(file);
    TPDFIndObj* object = f.Add(12, c.offset);
    TPDFObject* value = object->Value();
    EXPECT_EQ(object->Damaged, c.damaged) << c.name;
    if (c.damaged) {
      EXPECT_TRUE(As<TPDFNull>(value)) << c.name;
    } else {
      EXPECT_EQ(Text(value), "<<\n/A 1\n>>\n") << c.name;
      EXPECT_TRUE(value->HasObjectNumber);
      EXPECT_EQ(value->ObjectNumber, 12);
    }
  }
}

TEST(IndObjHeader, WrongKeywordIsDamaged) {
  for (const char* body : {"7 0 objx (x)\nendobj\n", "7 0 ob (x)\n"}) {
    Fixture f(std::string("%PDF-1.4\n") + body);
    TPDFIndObj* object = f.Add(7, 9);
    EXPECT_TRUE(As<TPDFNull>(object->Value())) << body;
    EXPECT_TRUE(object->Damaged) << body;
  }
}

TEST(IndObjHeader, NumbersCompareByValue) {
  // Zero padding, however long, leaves the number as it is.
  for (const char* body : {"0000000000007 0 obj\n(x)\nendobj\n", "007 00000000000 obj\n(x)\nendobj\n"}) {
    Fixture f(std::string("%PDF-1.4\n") + body);
    TPDFIndObj* object = f.Add(7, 9);
    EXPECT_EQ(Text(object->Value()), "(x)") << body;
    EXPECT_FALSE(object->Damaged) << body;
  }
}

TEST(IndObjHeader, KeywordGluedToItsValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"3 0 obj<</K/V>>endobj", "<<\n/K /V\n>>\n"},
      {"3 0 obj[1 2]endobj", "[ 1 2 ]"},
      {"3 0 obj(s)endobj", "(s)"},
      {"3 0 obj/N endobj", "/N"},
  };
  for (const auto& [body, expected] : cases) {
    Fixture f(std::string("%PDF-1.4\n") + body);
    EXPECT_EQ(Text(f.Add(3, 9)->Value()), expected) << body;
  }
}

// What a header is has one reading: the loader reading from the table's offset, the rebuild's scan and the
// raw index (where each object's body starts) take the same forms as headers and refuse the same others.
// Between the numbers stands white space only; "obj" ends at any delimiter, "%" and a lone "<" too.
TEST(IndObjHeader, EveryReaderTakesTheSameForms) {
  const struct {
    const char* name;
    std::string header;  // standing at offset 9, its value after it; its body starts past its last "obj"
    const char* value;
    bool isHeader;
  } cases[] = {
      {"obj followed by a comment", "3 0 obj%c\n", "(v)", true},
      {"obj glued to a hexadecimal string", "3 0 obj", "<76>", true},
      {"obj in a comment before obj", "3 0 %objects\nobj", " (v)", true},
      {"a letter between the numbers", "3 x 0 obj", " (v)", false},
      {"a comment between the numbers", "3 %c\n0 obj", " (v)", false},
      {"a name between the numbers", "3 /0 obj", " (v)", false},
  };
  constexpr int64_t kAt = 9;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "%PDF-1.4\n" + c.header + c.value + "\nendobj\n";
    Fixture f(file);
    TPDFIndObj* object = f.Add(3, kAt);
    TPDFObject* value = object->Value();
    EXPECT_EQ(object->Damaged, !c.isHeader);
    if (c.isHeader) {
      EXPECT_EQ(Text(value), std::string(c.value).substr(std::string(c.value).find_first_not_of(' ')));
    } else {
      EXPECT_TRUE(As<TPDFNull>(value));
    }
    TPDFRawAnalyser analyser;
    analyser.Analyse(file);
    EXPECT_EQ(analyser.Count == 1 && analyser.Number(0) == 3 && analyser.Offset(0) == kAt, c.isHeader);
    TRawIndex index(file);
    const auto& objects = index.Objects();
    EXPECT_EQ(objects.size(), c.isHeader ? 1u : 0u);
    if (c.isHeader && objects.size() == 1) {
      EXPECT_EQ(objects[0].offset, kAt);
      EXPECT_EQ(objects[0].body, kAt + static_cast<int64_t>(c.header.rfind("obj") + 3));
    }
  }
}

TEST(IndObjHeader, StrictModeMendsAnOffsetOneByteIntoTheNumber) {
  Fixture f("%PDF-1.4\n12 0 obj\n(v)\nendobj\n");
  f.doc.LoadMode = 1;
  TPDFIndObj* object = f.Add(12, 10);
  EXPECT_EQ(Text(object->Value()), "(v)");
  EXPECT_EQ(object->Offset, 9);
  EXPECT_FALSE(object->Damaged);

  // Further off, the digit rule does not apply; the raw scan finds the header.
  Fixture wrong("%PDF-1.4\n12 0 obj\n(v)\nendobj\n");
  wrong.doc.LoadMode = 1;
  TPDFIndObj* far = wrong.Add(12, 12);
  EXPECT_EQ(Text(far->Value()), "(v)");
  EXPECT_FALSE(far->Damaged);
  EXPECT_EQ(far->Offset, 9);
}

// An object whose header is not where the table says is looked for in the whole file: the copy standing
// last with its number is taken, with that copy's generation; only a header that exists nowhere leaves a
// damaged null. Both load modes.
TEST(IndObjHeader, MissingHeaderIsLookedForInTheWholeFile) {
  const std::string head = "%PDF-1.4\n";
  const std::string seven = "7 0 obj\n(seven)\nendobj\n";
  struct Case {
    const char* name;
    std::string body;
    int64_t offset;            // into the whole file
    int32_t generation;        // the table's
    const char* expected;      // text of the value, nullptr for a damaged null
    int32_t finalGeneration;
  };
  const int64_t sevenAt = static_cast<int64_t>(head.size());
  const Case cases[] = {
      // "7 0 obj" is another object's header: not a find for object 4.
      {"offset on another object's header", seven + "4 0 obj\n(four)\nendobj\n", sevenAt, 0, "(four)", 0},
      {"last copy in the file wins", "4 0 obj\n(old)\nendobj\n" + seven + "4 0 obj\n(new)\nendobj\n",
       sevenAt + 21, 0, "(new)", 0},
      {"offset zero", seven + "4 0 obj\n(four)\nendobj\n", 0, 0, "(four)", 0},
      {"generation of the copy", seven + "4 2 obj\n(four)\nendobj\n", sevenAt, 0, "(four)", 2},
      {"header nowhere", seven + "4 0 ob (four)\nendobj\n", sevenAt, 0, nullptr, 0},
  };
  for (int32_t mode : {1, 2}) {
    for (const Case& c : cases) {
      Fixture f(head + c.body);
      f.doc.LoadMode = mode;
      f.Add(7, sevenAt);
      TPDFIndObj* four = f.Add(4, c.offset, c.generation);
      TPDFObject* value = four->Value();
      if (c.expected) {
        EXPECT_EQ(Text(value), c.expected) << c.name << " mode " << mode;
        EXPECT_FALSE(four->Damaged) << c.name;
        EXPECT_EQ(four->Generation, c.finalGeneration) << c.name;
      } else {
        EXPECT_TRUE(As<TPDFNull>(value)) << c.name;
        EXPECT_TRUE(four->Damaged) << c.name;
      }
      EXPECT_EQ(Text(f.doc.FindObject(7)->Value()), "(seven)") << c.name;
    }
  }
}

// A stream object whose data are `data` and whose dictionary claims `length`.
std::string StreamObject(const std::string& length, const std::string& data, const std::string& afterData) {
  return "%PDF-1.4\n5 0 obj\n<< /Length " + length + " >>\nstream\r\n" + data + afterData +
         "endstream\nendobj\n";
}

TEST(IndObjStreamData, EndsAtEndstreamWhateverLengthSays) {
  const std::string data120(120, 'x');
  const std::string data40 = "0123456789012345678901234567890123456789";
  struct Case {
    const char* name;
    std::string file;
    size_t expected;
  };
  const Case cases[] = {
      {"length too short", StreamObject("100", data120, "\n"), 120},
      {"length right, CR LF and blanks before endstream", StreamObject("40", data40, "\r\n  "), 40},
      {"length past the end of the file", StreamObject("5000", data40, "\n"), 40},
      {"length right, no line end", StreamObject("40", data40, ""), 40},
  };
  for (const Case& c : cases) {
    Fixture f(c.file);
    auto* stream = As<TPDFStream>(f.Add(5, 9)->Value());
    ASSERT_TRUE(stream) << c.name;
    EXPECT_EQ(stream->Data.size(), c.expected) << c.name;
    EXPECT_EQ(stream->Data.substr(0, 10), (c.expected == 120 ? data120 : data40).substr(0, 10)) << c.name;
    auto* length = As<TPDFNumeric>(stream->Dictionary()->GetValue("Length"));
    ASSERT_TRUE(length) << c.name;
    EXPECT_EQ(length->Value, static_cast<double>(c.expected)) << c.name;
  }
}

// Streams whose "endstream" or "Length" is damaged keep their data. Each case gives the dictionary and
// what follows the data, which are kContent.
TEST(IndObjStreamData, DamagedEndstreamOrLengthKeepsTheData) {
  const std::string kContent = "q BT (Hi) Tj ET Q";
  struct Case {
    const char* name;
    std::string dictionary;
    std::string afterData;
    std::string expected;
    bool tolerantOnly = false;  // the other search takes a later object's "endstream"
  };
  const std::string ten = kContent.substr(0, 10);
  const Case cases[] = {
      // A usable Length ending inside the object: its bytes, whatever stands between them and "endobj".
      {"endstream overwritten", "<< /Length 17 >>", "\n\x01\x02\x03\x04\x05\x06\x07\x08\x09\nendobj\n", kContent},
      {"endstream misspelled", "<< /Length 17 >>", "\nenxstream\nendobj\n", kContent},
      {"endstream misspelled, Length short", "<< /Length 10 >>", "\nenxstream\nendobj\n", ten},
      {"endstream lost, a stream object follows", "<< /Length 17 >>",
       "\nendobj\n6 0 obj\n<< /Length 3 >>\nstream\nxyz\nendstream\nendobj\n", kContent, true},
      {"endstream and endobj lost", "<< /Length 17 >>", "\n", kContent},
      // No usable Length: up to "endstream" (the line end before it may be the data's own last byte).
      {"Length missing", "<< /Filter /X >>", "\nendstream\nendobj\n", kContent + "\n"},
      {"Length an empty string", "<< /Length () >>", "endstream\nendobj\n", kContent},
      {"Length under a misspelled key", "<< /Qength 44 >>", "\r\nendstream\nendobj\n", kContent + "\r\n"},
      {"Length a name", "<< /Length /Four >>", "\nendstream\nendobj\n", kContent + "\n"},
      {"Length refers to nothing", "<< /Length 99 0 R >>", "\nendstream\nendobj\n", kContent + "\n"},
      // Neither: up to "endobj", less the line end and the damaged keyword before it.
      {"no Length, endstream misspelled", "<< >>", "\nenxstream\nendobj\n", kContent + "\n"},
      {"no Length, endstream cut short", "<< >>", "\r\nendstrea\r\nendobj\n", kContent + "\r\n"},
      {"no Length, endstream with a byte added", "<< >>", "\nendsstream \nendobj\n", kContent + "\n"},
      {"no Length, endstream overwritten", "<< >>", "\nen\x01\x02tr\x03" "am\nendobj\n", kContent + "\n"},
      {"no Length, damaged keyword glued to the data", "<< >>", "enxstream\nendobj\n", kContent},
      {"no Length, endstream lost", "<< >>", "\r\nendobj\n", kContent},
      {"Length past endobj, endstream misspelled", "<< /Length 500 >>", "\nenxstream\nendobj\n" + std::string(600, ' '),
       kContent + "\n"},
      // The end of the file cut the object: the data up to the cut.
      {"cut inside the data", "<< /Length 40 >>", "", kContent},
      {"cut, no usable Length", "<< /Length () >>", "\n", kContent + "\n"},
      {"cut inside endstream", "<< /Length 40 >>", "\r\nendst", kContent},
  };
  for (const Case& c : cases) {
    for (int32_t mode : {1, kLoadModeTolerant, 4}) {
      if (c.tolerantOnly && mode != kLoadModeTolerant) continue;
      SCOPED_TRACE(std::string(c.name) + ", load mode " + std::to_string(mode));
      Fixture f("%PDF-1.4\n5 0 obj\n" + c.dictionary + "\nstream\n" + kContent + c.afterData);
      f.doc.LoadMode = mode;
      auto* stream = As<TPDFStream>(f.Add(5, 9)->Value());
      ASSERT_TRUE(stream);
      EXPECT_EQ(stream->Data, c.expected);
      auto* length = As<TPDFNumeric>(stream->Dictionary()->GetValue("Length"));
      ASSERT_TRUE(length);
      EXPECT_EQ(length->Value, static_cast<double>(c.expected.size()));
    }
  }
}

TEST(IndObjStreamData, NoStreamDataLeavesADictionary) {
  const std::string cases[] = {
      // "stream" followed by data without a line end.
      "%PDF-1.4\n5 0 obj\n<< /Length 4 >>\nstreamabcd\nendstream\nendobj\n",
      // "endobj" before any "stream".
      "%PDF-1.4\n5 0 obj\n<< /Length 4 >>\nendobj\n6 0 obj\n<< /Length 4 >>\nstream\nabcd\nendstream\nendobj\n",
      // A page without Length whose "endobj" is damaged: the next object's stream is not its data.
      "%PDF-1.4\n5 0 obj\n<< /Type /Page >>\nendo\x9dj\n6 0 obj\n<< /Length 4 >>\nstream\nabcd\nendstream\nendobj\n",
  };
  for (const std::string& file : cases) {
    Fixture f(file);
    EXPECT_TRUE(As<TPDFDictionary>(f.Add(5, 9)->Value())) << file;
  }
}

TEST(IndObjStreamData, LengthThroughAReference) {
  Fixture f("%PDF-1.4\n5 0 obj\n<< /Length 6 0 R >>\nstream\nabcdefgh\nendstream\nendobj\n6 0 obj\n4\nendobj\n");
  f.Add(6, f.Find("6 0 obj"));
  auto* stream = As<TPDFStream>(f.Add(5, 9)->Value());
  ASSERT_TRUE(stream);
  // Length 4 does not reach "endstream", so the data run up to it.
  EXPECT_EQ(stream->Data, "abcdefgh");
}

TEST(IndObjStreamData, TextsKeepTheirStreamData) {
  // An object read from its text (the strict load, or again after Unload) finds its stream data after the
  // dictionary just as a load from the file does; reading the header's number as the value would lose them.
  for (int32_t mode : {1, kLoadModeTolerant, 4}) {
    Fixture f(StreamObject("4", "abcd", "\n"));
    f.doc.LoadMode = mode;
    TPDFIndObj* object = f.Add(5, 9);
    auto* stream = As<TPDFStream>(object->Value());
    ASSERT_TRUE(stream) << mode;
    EXPECT_EQ(stream->Data, "abcd") << mode;
    object->Unload();
    stream = As<TPDFStream>(object->Value());
    ASSERT_TRUE(stream) << mode << " after Unload";
    EXPECT_EQ(stream->Data, "abcd") << mode << " after Unload";
  }
}

TEST(IndObjStreamData, ModeThreeReadsNoStreamDataFromTheFile) {
  Fixture f(StreamObject("4", "abcd", "\n"));
  f.doc.LoadMode = kLoadModeWithoutStreamData;
  EXPECT_TRUE(As<TPDFDictionary>(f.Add(5, 9)->Value()));
}

TEST(IndObjStreamData, LoopingLengthReferencesEnd) {
  // Each stream's Length refers to the next stream; a long enough chain must not exhaust the stack.
  constexpr int kChain = 5000;
  std::string file = "%PDF-1.4\n";
  std::vector<int64_t> offsets;
  for (int n = 1; n <= kChain; ++n) {
    offsets.push_back(static_cast<int64_t>(file.size()));
    file += std::to_string(n) + " 0 obj\n<< /Length " + std::to_string(n % kChain + 1) +
            " 0 R >>\nstream\nxyz\nendstream\nendobj\n";
  }
  Fixture f(file);
  for (int n = 1; n <= kChain; ++n) f.Add(n, offsets[static_cast<size_t>(n - 1)]);
  for (int n = 1; n <= kChain; ++n) EXPECT_TRUE(f.doc.FindObject(n)->Value() != nullptr);
}

// An object stream holding objects 10, 11, 12 (index 0, 1, 2), stored Flate-compressed.
std::string ObjectStreamFile(const std::string& header, int n, const std::string& type = "/Type /ObjStm") {
  const std::string body = "<< /Name (ten) >> [ 11 ] (twelve)";
  const std::string data = header + body;
  const std::string packed = FlateCompress(data);
  return "%PDF-1.5\n4 0 obj\n<< " + type + " /N " + std::to_string(n) + " /First " +
         std::to_string(header.size()) + " /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
         " >>\nstream\n" + packed + "\nendstream\nendobj\n";
}

TEST(ObjectStreams, ObjectsAreCutFromTheDecodedStream) {
  Fixture f(ObjectStreamFile("10 0 11 18 12 25 ", 3));
  f.Add(4, 9);
  TPDFIndObj* ten = f.AddCompressed(10, 4, 0);
  TPDFIndObj* eleven = f.AddCompressed(11, 4, 1);
  TPDFIndObj* twelve = f.AddCompressed(12, 4, 2);
  EXPECT_EQ(f.doc.ObjectText(eleven), "11 0 obj\r[ 11 ] ");
  EXPECT_EQ(Text(ten->Value()), "<<\n/Name (ten)\n>>\n");
  EXPECT_EQ(Text(eleven->Value()), "[ 11 ]");
  EXPECT_EQ(Text(twelve->Value()), "(twelve)");
  EXPECT_TRUE(eleven->Modified);  // never decrypted one by one
  EXPECT_EQ(f.doc.DataPosition(eleven), 0);
  // Decoded once, cached on the stream and kept by the document.
  ASSERT_EQ(f.doc.DecodedObjectStreams.size(), 1u);
  EXPECT_EQ(f.doc.DecodedObjectStreams[0]->EntryCount, 3);
  EXPECT_EQ(As<TPDFStream>(f.doc.FindObject(4)->Value())->ObjectStreamCache, f.doc.DecodedObjectStreams[0]);
}

// A stream that reads as an object stream (numeric N and First, a header of number pairs) serves its
// objects whatever its "Type" says.
TEST(ObjectStreams, DamagedTypeStillServesTheObjects) {
  for (const char* type : {"/Type /ObjStX", "/Tpye /ObjStm", "/Type 7", ""}) {
    Fixture f(ObjectStreamFile("10 0 11 18 12 25 ", 3, type));
    f.Add(4, 9);
    EXPECT_EQ(Text(f.AddCompressed(11, 4, 1)->Value()), "[ 11 ]") << type;
    EXPECT_EQ(Text(f.AddCompressed(12, 4, 2)->Value()), "(twelve)") << type;
  }
}

// An entry naming a stream that does not hold the object at its index is looked for in the file's
// object streams; only an object held nowhere is a null (not marked damaged).
TEST(ObjectStreams, ObjectsTheStreamDoesNotHoldAreLookedForElseNulls) {
  struct Case {
    const char* name;
    std::string file;
    int32_t number;
    int32_t streamNumber;
    int32_t index;
    const char* expected;  // nullptr for a null
  };
  const Case cases[] = {
      {"header lists another number at that index", ObjectStreamFile("10 0 11 18 12 25 ", 3), 12, 4, 1,
       "(twelve)"},
      {"index beyond N", ObjectStreamFile("10 0 11 18 12 25 ", 3), 12, 4, 3, "(twelve)"},
      {"no such object stream", ObjectStreamFile("10 0 11 18 12 25 ", 3), 10, 9, 0, "<<\n/Name (ten)\n>>\n"},
      {"held nowhere", ObjectStreamFile("10 0 11 18 12 25 ", 3), 13, 4, 2, nullptr},
      {"header shorter than 2 N", ObjectStreamFile("10 0 11 18 ", 3), 10, 4, 0, nullptr},
      {"holder is no object stream", "%PDF-1.5\n4 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream\nendobj\n", 10, 4,
       0, nullptr},
      // Without its Type, only a header of number pairs makes a stream an object stream.
      {"untyped, header not of numbers", ObjectStreamFile("10 0 /A 18 12 25 ", 3, ""), 10, 4, 0, nullptr},
      {"untyped, N no number",
       [] {
         std::string file = ObjectStreamFile("10 0 11 18 12 25 ", 3, "");
         return file.replace(file.find("/N 3"), 4, "/N /3");
       }(),
       10, 4, 0, nullptr},
  };
  for (int32_t mode : {1, 2}) {
    for (const Case& c : cases) {
      Fixture f(c.file);
      f.doc.LoadMode = mode;
      f.Add(4, 9);
      TPDFIndObj* object = f.AddCompressed(c.number, c.streamNumber, c.index);
      TPDFObject* value = object->Value();
      if (c.expected) {
        EXPECT_EQ(Text(value), c.expected) << c.name << " mode " << mode;
      } else {
        EXPECT_TRUE(As<TPDFNull>(value)) << c.name << " mode " << mode;
      }
      EXPECT_FALSE(object->Damaged) << c.name;
    }
  }
}

TEST(IndObjText, ToTextUnloadAndReload) {
  Fixture f("%PDF-1.4\n3 0 obj\n<< /A [1 2] >>\nendobj\n8 0 obj\n(s)\nendobj\n");
  TPDFIndObj* dict = f.Add(3, 9);
  TPDFIndObj* text = f.Add(8, f.Find("8 0 obj"));
  EXPECT_EQ(dict->ToText(), "3 0 obj\n<<\n/A [ 1 2 ]\n>>\nendobj\n");
  EXPECT_EQ(text->ToText(), "8 0 obj\n(s)\nendobj\n");

  dict->Unload();
  EXPECT_FALSE(dict->Loaded);
  EXPECT_EQ(dict->LoadedValue, nullptr);
  EXPECT_EQ(dict->CachedText, "3 0 obj\n<<\n/A [ 1 2 ]\n>>\nendobj\n");
  EXPECT_EQ(Text(dict->Value()), "<<\n/A [ 1 2 ]\n>>\n");
}

}  // namespace
}  // namespace pdf
