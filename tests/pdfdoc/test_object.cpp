/*
 * Tests for the object model built on TPDFStructure, which creates every object, counts the live
 * ones through ObjectCount and frees them through ReleaseObject, ReleaseTree and Clear. The tests
 * check how leaf objects, dictionaries, arrays and streams print through ToString, how
 * dictionaries and arrays are edited, and when a released object is really freed, since values are
 * shared between holders. They also cover shared key names, Modified flags seen through children,
 * reference shifting, integer rounding, and how a stream keeps /Length and /Filter in line with
 * the data it stores.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pdfdoc/structure.h"

namespace pdf {
namespace {

using namespace std::string_literals;

TEST(ToString, Leaves) {
  TPDFStructure s;
  const std::pair<TPDFObject*, std::string> cases[] = {
      {s.NewName("A B"), "/A#20B"},
      {s.NewName("#"), "/#23"},
      {s.NewName("\x7F\xE9"), "/#7F#E9"},
      {s.NewName("{x}/()[]<>%"), "/#7Bx#7D#2F#28#29#5B#5D#3C#3E#25"},
      {s.NewName("Type"), "/Type"},
      {s.NewString("a(b)c\\", false), "(a\\(b\\)c\\\\)"},
      {s.NewString("\n\r\t\b\f", false), "(\\n\\r\\t\\b\\f)"},
      {s.NewString("a\0b\xE9"s, false), "(a\0b\xE9)"s},
      {s.NewString("\x0A\xFF", true), "<0AFF>"},
      {s.NewString("", true), "<>"},
      {s.NewString("", false), "()"},
      {s.NewNumber(1.23456), "1.23456"},
      {s.NewNumber(0.125), "0.125"},
      {s.NewNumber(0.1 + 0.2), "0.30000000000000004"},
      {s.NewNumber(100), "100"},
      {s.NewNumber(1e-5), "0.00001"},
      {s.NewNumber(-1e-5), "-0.00001"},
      {s.NewNumber(1e15 + 0.5), "1000000000000000.5"},
      {s.NewNumber(-3), "-3"},
      {s.NewNumber(-0.25), "-0.25"},
      {s.NewIndRef(12, 3), "12 3 R"},
      {s.NewBoolean(true), "true"},
      {s.NewBoolean(false), "false"},
      {s.NewNull(), "null"},
  };
  for (const auto& [obj, text] : cases) EXPECT_EQ(obj->ToString(), text);
}

// In the default layout each key is on its own line and every dictionary ends with ">>\n"; a
// nested dictionary's closing line feed is also the line feed of its key.
TEST(ToString, DictionaryLayouts) {
  TPDFStructure s;
  TPDFDictionary* empty = s.NewDictionary();
  TPDFDictionary* one = s.NewDictionary();
  one->SetValue("Type", s.NewName("Page"));
  TPDFDictionary* two = s.NewDictionary();
  two->SetValue("A", s.NewNumber(1));
  two->SetValue("B", one);

  EXPECT_EQ(empty->ToString(), "<<\n>>\n");
  EXPECT_EQ(one->ToString(), "<<\n/Type /Page\n>>\n");
  EXPECT_EQ(two->ToString(), "<<\n/A 1\n/B <<\n/Type /Page\n>>\n>>\n");  // no empty line after a nested one

  // The switch belongs to the structure, so it affects every dictionary made by it; "two" still
  // breaks its lines because it holds a dictionary.
  s.MultiLine = false;
  EXPECT_EQ(empty->ToString(), "<< >>\n");
  EXPECT_EQ(one->ToString(), "<< /Type /Page >>\n");
  EXPECT_EQ(two->ToString(), "<<\n/A 1\n/B << /Type /Page >>\n>>\n");
}

TEST(ToString, ArraysAndStreams) {
  TPDFStructure s;
  EXPECT_EQ(s.NewEmptyArray()->ToString(), "[ ]");
  EXPECT_EQ(s.NewNumberArray(std::vector<int32_t>{1, 2, 3})->ToString(), "[ 1 2 3 ]");
  EXPECT_EQ(s.NewArray({s.NewDictionary()})->ToString(), "[ <<\n>>\n]");

  // Twenty "1 0 R" items: the line feed follows the item after which the text first exceeds 80 bytes.
  TPDFArray* refs = s.NewEmptyArray();
  for (int i = 0; i < 20; ++i) refs->Add(s.NewIndRef(1, 0));
  // Each "1 0 R " is 6 bytes: "[ " plus 13 items makes 80 bytes, which is not over the mark, and
  // the 14th item makes 86, so the line feed follows it and the other 6 items follow on a second
  // line.
  std::string line1 = "[ ";
  for (int i = 0; i < 14; ++i) line1 += "1 0 R ";
  std::string line2;
  for (int i = 0; i < 6; ++i) line2 += "1 0 R ";
  EXPECT_EQ(refs->ToString(), line1 + "\n" + line2 + "]");

  // The line mark of a nested array counts from its own start, not from the enclosing text.
  TPDFDictionary* d = s.NewDictionary();
  // The "<<\n/Kids " prefix in front of the array does not move its break.
  d->SetValue("Kids", refs);
  EXPECT_EQ(d->ToString(), "<<\n/Kids " + line1 + "\n" + line2 + "]\n>>\n");

  TPDFDictionary* sd = s.NewDictionary();
  sd->SetValue("Length", s.NewNumber(3));
  // The data goes between "stream\n" and "\nendstream" byte for byte, with its NUL included, and
  // no line feed follows "endstream".
  TPDFStream* stream = s.NewStreamFrom("a\0c"s, sd);
  EXPECT_EQ(stream->ToString(), "<<\n/Length 3\n>>\nstream\na\0c\nendstream"s);
}

// An existing key keeps its position when its value is replaced, and a new key goes to the end;
// either change marks the dictionary modified.
TEST(Dictionary, SetValueReplacesInPlaceAndAppendsNewKeys) {
  TPDFStructure s;
  auto* d = As<TPDFDictionary>(s.ParseText("<< /Length 1 /Filter /X >>"));
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->IsModified());
  d->SetValue("Length", s.NewNumber(7));
  d->SetValue("New", s.NewNull());
  EXPECT_EQ(d->ToString(), "<<\n/Length 7\n/Filter /X\n/New null\n>>\n");
  EXPECT_TRUE(d->IsModified());

  d->SetModified(false);
  // Storing the dictionary in itself adds no key (the count stays 3), yet the Modified field is
  // still set.
  d->SetValue("Self", d);
  EXPECT_EQ(d->Count(), 3);
  EXPECT_TRUE(d->Modified);

  // RenameKey keeps the key's position, so F takes Filter's index 1.
  d->RenameKey("Filter", "F");
  EXPECT_EQ(d->IndexOf("F"), 1);
  d->Remove("New");
  EXPECT_EQ(d->Count(), 2);
}

TEST(Dictionary, Getters) {
  TPDFStructure s;
  TPDFObject* target = s.NewNumber(9.5);
  // The structure resolves references through this callback: only object 4 resolves, and every
  // other number gives nullptr.
  s.OnResolveReference = [&](TPDFIndRef*, int32_t number, int32_t) -> TPDFObject* {
    return number == 4 ? target : nullptr;
  };
  auto* d = As<TPDFDictionary>(s.ParseText("<< /Type /Page /R 4 0 R /M 5 0 R /S (txt) /A [1 2] /N 2.5 >>"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->TypeName(), "Page");
  EXPECT_EQ(d->GetValue("R")->TypeTag, 'I');
  EXPECT_EQ(d->GetValue("R", true), target);
  EXPECT_EQ(d->GetValue("M", true), nullptr);
  // GetInteger follows the reference to 9.5 and rounds half to even; a value that is not a number
  // gives the default.
  EXPECT_EQ(d->GetInteger("R", -1), 10);  // 9.5 rounds to even
  EXPECT_EQ(d->GetInteger("N", -1), 2);
  EXPECT_EQ(d->GetInteger("S", -1), -1);
  EXPECT_EQ(d->GetText("Type"), "Page");
  EXPECT_EQ(d->GetText("S"), "txt");
  // GetText gives a name's or a string's text, an array's printed form, and an empty string for a
  // number.
  EXPECT_EQ(d->GetText("A"), "[ 1 2 ]");
  EXPECT_EQ(d->GetText("N"), "");
  EXPECT_EQ(d->Pair(99).Key, nullptr);
}

TEST(Dictionary, AssignAndMerge) {
  TPDFStructure s;
  TPDFStructure other;
  auto* a = As<TPDFDictionary>(s.ParseText("<< /A 1 /B 2 >>"));
  auto* b = As<TPDFDictionary>(s.ParseText("<< /B 3 /C 4 >>"));
  auto* foreign = As<TPDFDictionary>(other.ParseText("<< /X (y) >>"));
  // Merge only adds the keys that are missing, so B stays 2.
  a->Merge(b);
  EXPECT_EQ(a->ToString(), "<<\n/A 1\n/B 2\n/C 4\n>>\n");
  // Assign replaces all the content and shares b's value objects without copying them.
  a->Assign(b);
  EXPECT_EQ(a->ToString(), "<<\n/B 3\n/C 4\n>>\n");
  EXPECT_EQ(a->GetValue("B"), b->GetValue("B"));  // same objects
  a->Assign(foreign);
  EXPECT_EQ(a->ToString(), "<<\n/X (y)\n>>\n");
  // Values taken from another structure's dictionary end up owned by s.
  EXPECT_EQ(a->GetValue("X")->Owner, &s);
}

TEST(Array, EditingOperations) {
  TPDFStructure s;
  auto* a = As<TPDFArray>(s.ParseText("[1 2 3 4]"));
  ASSERT_NE(a, nullptr);
  // Move takes the item out and puts it back at the target index: [1 2 3 4] becomes [2 3 4 1].
  a->Move(0, 3);
  EXPECT_EQ(a->ToString(), "[ 2 3 4 1 ]");
  a->Move(3, 1);
  EXPECT_EQ(a->ToString(), "[ 2 1 3 4 ]");
  // Inserting at Count appends; an index past Count is ignored.
  a->Insert(4, s.NewNumber(5));
  a->Insert(0, s.NewNumber(0));
  a->Insert(9, s.NewNumber(9));  // out of range: ignored
  EXPECT_EQ(a->ToString(), "[ 0 2 1 3 4 5 ]");
  TPDFNumeric* three = s.NewNumber(3);
  // With true, Remove matches by printed text, so a separate number 3 removes the item 3; with
  // false it matches only the same object.
  a->Remove(three, true);
  EXPECT_EQ(a->ToString(), "[ 0 2 1 4 5 ]");
  a->Remove(three, false);  // not an item
  EXPECT_EQ(a->Count(), 5);
  a->Delete(0);
  // A negative index deletes nothing.
  a->Delete(-1);
  EXPECT_EQ(a->ToString(), "[ 2 1 4 5 ]");
  EXPECT_EQ(a->IndexOfText(s.NewNumber(4)), 2);
  EXPECT_TRUE(a->ContainsText("5"));
  EXPECT_TRUE(a->AllNumbers());
  a->Replace(0, s.NewName("N"));
  EXPECT_FALSE(a->AllNumbers());
  EXPECT_EQ(a->Items(7), nullptr);
  a->Clear();
  EXPECT_EQ(a->Count(), 0);
  EXPECT_TRUE(s.NewEmptyArray()->AllNumbers());
}

TEST(Release, ContainedValuesStayTrackedAndAlive) {
  TPDFStructure s;
  auto* d = As<TPDFDictionary>(s.ParseText("<< /Kids [1 0 R] /Count 1 >>"));
  ASSERT_NE(d, nullptr);
  TPDFArray* kids = As<TPDFArray>(d->GetValue("Kids"));
  TPDFDictionary* holder = s.NewDictionary();
  holder->SetValue("K", kids);
  const int32_t before = s.ObjectCount();

  // Deleting a key only drops this holder; the array stays tracked because holder still holds it.
  d->Delete("Kids");
  EXPECT_EQ(d->IndexOf("Kids"), -1);
  EXPECT_EQ(s.ObjectCount(), before);
  EXPECT_EQ(holder->ToString(), "<<\n/K [ 1 0 R ]\n>>\n");  // the other holder still prints it

  TPDFObject* item = kids->Items(0);
  kids->Delete(0);
  EXPECT_EQ(item->ToString(), "1 0 R");  // still alive
  EXPECT_EQ(s.ObjectCount(), before);
}

TEST(Release, FreesUnheldValuesButNeverSharedNames) {
  TPDFStructure s;
  TPDFNumeric* loose = s.NewNumber(1);
  TPDFName* key = s.NewKeyName("Type");
  TPDFName* plain = s.NewName("Type");
  EXPECT_EQ(s.ObjectCount(), 3);
  // Shared key names survive ReleaseObject; the plain name "Type" is a separate object that can be
  // freed.
  s.ReleaseObject(key);
  EXPECT_EQ(s.ObjectCount(), 3);
  s.ReleaseObject(loose);
  EXPECT_EQ(s.ObjectCount(), 2);
  // After a release the tracked objects close up, so key and plain move to indexes 0 and 1.
  EXPECT_EQ(s.ObjectAt(0), key);
  EXPECT_EQ(s.ObjectAt(1), plain);
  EXPECT_EQ(s.ObjectAt(2), nullptr);

  TPDFStructure other;
  TPDFNumeric* foreign = other.NewNumber(1);
  s.ReleaseObject(foreign);  // not tracked here
  s.ReleaseObject(nullptr);
  EXPECT_EQ(other.ObjectCount(), 1);

  TPDFDictionary* d = s.NewDictionary();
  d->SetValue("A", s.NewNumber(2));
  d->Release();  // top-level: freed; its children stay held until the structure is cleared
  EXPECT_EQ(s.ObjectCount(), 4);
  s.Clear();
  EXPECT_EQ(s.ObjectCount(), 0);
}

TEST(Release, TreeFreesWhatOnlyItHolds) {
  TPDFStructure s;
  TPDFDictionary* outside = s.NewDictionary();
  auto* root = As<TPDFDictionary>(s.ParseText("<< /A [1 2] /B << /C 3 >> >>"));
  ASSERT_NE(root, nullptr);
  TPDFArray* a = As<TPDFArray>(root->GetValue("A"));
  TPDFObject* kept = root->GetValue("B");
  outside->SetValue("K", kept);  // held from outside the tree: stays, and its children with it
  a->Add(kept);
  const int32_t four[] = {4};
  TPDFArray* twice = s.NewNumberArray(std::span<const int32_t>(four));
  root->SetValue("D", twice);  // held twice inside the tree: goes with its second holder
  a->Add(twice);
  // 9 objects from the parsed text (root, /A, the array, 1, 2, /B, the inner dictionary, /C, 3),
  // plus outside, key K, the array "twice", its 4 and key D, make 14.
  ASSERT_EQ(s.ObjectCount(), 14);

  s.ReleaseTree(root);
  // Left: outside, kept with /C and 3, and the shared key names K and D.
  EXPECT_EQ(s.ObjectCount(), 6);
  EXPECT_EQ(outside->ToString(), "<<\n/K <<\n/C 3\n>>\n>>\n");
  // After the tree is gone, only outside holds kept.
  EXPECT_EQ(kept->Holders(), 1);

  s.ReleaseTree(kept);  // still held: nothing goes
  EXPECT_EQ(s.ObjectCount(), 6);
  s.ReleaseTree(nullptr);
}

TEST(Release, StreamDictionaryIsNotFreedWhileTheStreamIsHeld) {
  // A dictionary value that is a stream: releasing the dictionary must not leave the stream (which its
  // container keeps) pointing at a freed dictionary.
  TPDFStructure s;
  TPDFDictionary* outer = s.NewDictionary();
  TPDFStream* stream = s.NewStream("data"s, false);
  outer->SetValue("S", stream);
  outer->Release();
  TPDFArray* a = s.NewEmptyArray();
  s.ReleaseObject(a);  // asks every remaining object about its children
  EXPECT_EQ(stream->ToString(), "<<\n/Length 4\n>>\nstream\ndata\nendstream");

  TPDFStream* alone = s.NewStream("x"s, false);
  const int32_t before = s.ObjectCount();
  alone->Release();  // unheld: goes with its dictionary
  // The stream goes together with its dictionary and what that dictionary holds, so the count
  // falls by more than one.
  EXPECT_LT(s.ObjectCount(), before - 1);

  TPDFStream* st = s.NewStream("y"s, false);
  TPDFDictionary* oldDict = st->Dictionary();
  s.ReleaseObject(oldDict);  // held by its stream: refused
  EXPECT_EQ(st->Dictionary()->GetInteger("Length", 0), 1);
  // SetDictionary swaps in the new dictionary as it is, and no /Length is added to it.
  st->SetDictionary(s.NewDictionary());
  EXPECT_EQ(st->ToString(), "<<\n>>\nstream\ny\nendstream");
}

TEST(Structure, KeyNamesAreShared) {
  TPDFStructure s;
  TPDFName* parsed = As<TPDFName>(s.ParseText("/Length"));
  TPDFName* k1 = s.NewKeyName("Length");
  TPDFName* k2 = s.NewKeyName("Length");
  // Parsing and NewKeyName give the same object for a name in SharedNames; a name outside the list
  // gets a new object on each call, though it is still marked Shared.
  EXPECT_EQ(k1, parsed);
  EXPECT_EQ(k2, parsed);
  EXPECT_TRUE(parsed->Shared);
  TPDFName* u1 = s.NewKeyName("Unlisted");
  EXPECT_NE(s.NewKeyName("Unlisted"), u1);
  EXPECT_TRUE(u1->Shared);
  // Renaming a shared name changes that object, so NewKeyName("Length") then makes a new one.
  k1->SetName("Other");
  TPDFName* k3 = s.NewKeyName("Length");
  EXPECT_NE(k3, k1);
  EXPECT_EQ(k3->Name, "Length");
  EXPECT_TRUE(IsSharedName("PDFLayer"));
  EXPECT_FALSE(IsSharedName("Lengt"));
  EXPECT_EQ(SharedNames.size(), 255u);
}

TEST(Structure, ModifiedShiftAndContainsChild) {
  TPDFStructure s;
  auto* d = As<TPDFDictionary>(s.ParseText("<< /A [1 0 R << /B 2 0 R >>] /C 3 0 R >>"));
  ASSERT_NE(d, nullptr);
  auto* a = As<TPDFArray>(d->GetValue("A"));
  auto* inner = As<TPDFDictionary>(a->Items(1));
  EXPECT_FALSE(d->IsModified());
  // Changing a reference two levels down is enough to make the top dictionary report IsModified.
  As<TPDFIndRef>(inner->GetValue("B"))->Assign(s.NewIndRef(7, 1));
  EXPECT_TRUE(d->IsModified());  // found through the children

  // Every reference number in the tree gets 10 added and keeps its generation: 1 → 11, 7 1 → 17 1.
  d->ShiftReferences(10);
  EXPECT_EQ(d->ToString(), "<<\n/A [ 11 0 R <<\n/B 17 1 R\n>>\n]\n/C 13 0 R\n>>\n");
  // With true the shift also resets the generation: 17 1 R becomes 16 0 R.
  s.ShiftAllReferences(-1, true);
  EXPECT_EQ(d->ToString(), "<<\n/A [ 10 0 R <<\n/B 16 0 R\n>>\n]\n/C 12 0 R\n>>\n");

  // ContainsChild checks direct values only: inner sits in a, not in d.
  EXPECT_TRUE(d->ContainsChild(a));
  EXPECT_FALSE(d->ContainsChild(inner));
  EXPECT_TRUE(a->ContainsChild(inner));
  TPDFStream* st = s.NewStreamFrom("", inner);
  // A stream answers for its dictionary's values but not for the dictionary itself.
  EXPECT_TRUE(st->ContainsChild(inner->GetValue("B")));
  EXPECT_FALSE(st->ContainsChild(inner));
  st->SetModified(false);
  inner->SetModified(false);
  EXPECT_FALSE(st->IsModified());
}

TEST(Numeric, AsInteger) {
  TPDFStructure s;
  // Halves round to even (2.5 → 2, 3.5 → 4, -2.5 → -2), and a value that an int64 cannot hold
  // gives 0.
  const std::pair<double, int64_t> cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {1e300, 0}, {-7.4, -7}};
  for (const auto& [v, expected] : cases) EXPECT_EQ(s.NewNumber(v)->AsInteger(), expected) << v;
}

TEST(Stream, StoringDataKeepsLengthAndFilterInStep) {
  enum class Op { SetRawData, SetData, LoadFromStream };
  struct Case {
    Op op;
    bool compress;
    std::string dict;
    std::string printed;  // "{L}" stands for the stored data's length
  };
  // SetRawData keeps /Filter; SetData and LoadFromStream drop it unless they compress, and then
  // they write /FlateDecode.
  const std::string full = "<< /Filter /X /Length 99 /Other 1 >>";
  const Case cases[] = {
      {Op::SetRawData, false, full, "<<\n/Filter /X\n/Length {L}\n/Other 1\n>>\n"},
      {Op::SetData, false, full, "<<\n/Length {L}\n/Other 1\n>>\n"},
      {Op::SetData, true, full, "<<\n/Length {L}\n/Other 1\n/Filter /FlateDecode\n>>\n"},
      // Filter is settled first and keeps its place; Length follows
      {Op::LoadFromStream, true, full, "<<\n/Filter /FlateDecode\n/Length {L}\n/Other 1\n>>\n"},
      {Op::LoadFromStream, true, "<< /Other 1 >>", "<<\n/Other 1\n/Filter /FlateDecode\n/Length {L}\n>>\n"},
      {Op::LoadFromStream, false, full, "<<\n/Length {L}\n/Other 1\n>>\n"},
      {Op::LoadFromStream, false, "<< /Other 1 >>", "<<\n/Other 1\n/Length {L}\n>>\n"},
  };
  const std::string data(300, 'a');
  for (const Case& c : cases) {
    TPDFStructure s;
    auto* d = As<TPDFDictionary>(s.ParseText(c.dict));
    TPDFStream* st = s.NewStreamFrom("old", d);
    std::istringstream source(data);
    source.get();  // read from the start whatever the source's position
    switch (c.op) {
      case Op::SetRawData: st->SetRawData(data); break;
      case Op::SetData: st->SetData(data, c.compress); break;
      case Op::LoadFromStream: st->LoadFromStream(source, c.compress); break;
    }
    std::string expected = c.printed;
    // {L} is the length of the stored bytes, which for compressed cases is the compressed size,
    // not 300.
    expected.replace(expected.find("{L}"), 3, std::to_string(st->Data.size()));
    EXPECT_EQ(d->ToString(), expected) << static_cast<int>(c.op) << c.compress << c.dict;
    // Compressed data must decode back to the input; uncompressed data must be stored as it is.
    EXPECT_EQ(c.compress ? st->DecodedData() : st->Data, data);
    EXPECT_TRUE(st->Modified);
  }
}

}  // namespace
}  // namespace pdf
