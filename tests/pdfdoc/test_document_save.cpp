// The writer: the layout of a full save, which objects are written and how the table lists them, the
// trailer, saving to files (beside the target, then renamed), Info entries and the blank document.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/encoding.h"
#include "pdfdoc/filters.h"
#include "pdfdoc/pdflayer.h"
#include "tests/pdfdoc/pdfbuilder.h"
#include "tests/pdfdoc/savecheck.h"
#include "tests/pdfdoc/testfiles.h"
#include "tests/pdfdoc/toolrun.h"

namespace pdf {
namespace {

namespace fs = std::filesystem;
using test::PdfBuilder;
using test::ReadCheckedTable;
using test::ReadFile;
using test::WriteFile;

// Page 1's last content stream is already the page tree's marker, so loading adds no object.
PdfBuilder OnePage() {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R] >>");
  b.StreamObj(4, "/LC /iSDL", "");
  return b;
}

std::string OnePageFile(std::string_view trailer = "/Size 5 /Root 1 0 R") {
  PdfBuilder b = OnePage();
  b.XRefTable().Trailer(trailer).StartXRef(b.At("xref"));
  return b.str();
}

std::string Saved(TPDFDocument& doc) { return doc.SaveToString(false); }

void Load(TPDFDocument& doc, const std::string& file) { ASSERT_EQ(doc.LoadFromString(file, u""), 0); }

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::FreshTempDir("pdfdoc_save", ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }
  // Everything in the folder, hidden files included.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST(DocumentSave, FullSaveLayoutByteForByte) {
  TPDFDocument doc;
  Load(doc, OnePageFile());
  const std::string expected =
      "%PDF-1.4\n"
      "%\xE2\xE3\xCF\xD3\n"
      "1 0 obj\n<<\n/Type /Catalog\n/Pages 2 0 R\n>>\nendobj\n"                       // 15
      "2 0 obj\n<<\n/Type /Pages\n/Kids [ 3 0 R ]\n/Count 1\n>>\nendobj\n"             // 64
      "3 0 obj\n<<\n/Type /Page\n/Parent 2 0 R\n/MediaBox [ 0 0 612 792 ]\n"           // 123
      "/Contents [ 4 0 R ]\n>>\nendobj\n"
      "4 0 obj\n<<\n/LC /iSDL\n/Length 0\n>>\nstream\n\nendstream\nendobj\n"           // 216
      "xref\n0 5\n"                                                                    // 275
      "0000000000 65535 f \n"
      "0000000015 00000 n \n"
      "0000000064 00000 n \n"
      "0000000123 00000 n \n"
      "0000000216 00000 n \n"
      "trailer\n<<\n/Size 5\n/Root 1 0 R\n>>\n"
      "startxref\n275\n%%EOF\n";
  EXPECT_EQ(Saved(doc), expected);
  EXPECT_EQ(doc.FileSize, static_cast<int64_t>(expected.size()));
  // A second save writes the same layout.
  EXPECT_EQ(Saved(doc), expected);
}

TEST(DocumentSave, ExtraHeaderLineFollowsTheHighBytes) {
  for (const char* line : {"%ABC", "%ABC\n"}) {
    TPDFDocument doc;
    Load(doc, OnePageFile());
    doc.ExtraHeaderLine = line;
    const std::string file = Saved(doc);
    EXPECT_TRUE(file.starts_with("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n%ABC\n1 0 obj\n")) << line;
    ReadCheckedTable(file);
  }
}

TEST(DocumentSave, NumbersNoObjectCarriesAreFreeEntries) {
  PdfBuilder b = OnePage();
  b.Obj(9, "(spare)");
  b.XRefTable().Trailer("/Size 10 /Root 1 0 R").StartXRef(b.At("xref"));
  TPDFDocument doc;
  Load(doc, b.str());
  const std::string file = Saved(doc);
  EXPECT_NE(file.find("xref\n0 10\n"), std::string::npos);
  const auto table = ReadCheckedTable(file);
  ASSERT_EQ(table.size(), 10u);
  for (int32_t n : {5, 6, 7, 8}) {
    EXPECT_EQ(table.at(n).kind, 'f') << n;
    EXPECT_EQ(table.at(n).offset, 0) << n;
    EXPECT_EQ(table.at(n).generation, 0) << n;
  }
  EXPECT_EQ(table.at(9).kind, 'n');
}

// A header whose generation no table line can hold (its entry says 65535): the object is written with
// the generation its line lists, so that header and table agree.
TEST(DocumentSave, GenerationsWrittenStayWithinTheTableRange) {
  PdfBuilder b = OnePage();
  b.Obj(9, "(spare)", 65536);
  b.XRefTable().Trailer("/Size 10 /Root 1 0 R").StartXRef(b.At("xref"));
  std::string file = b.str();
  const size_t line = file.find(" 65536 n");
  ASSERT_NE(line, std::string::npos);
  file.replace(line, 8, " 65535 n");
  TPDFDocument doc;
  Load(doc, file);
  const std::string saved = Saved(doc);
  EXPECT_NE(saved.find("\n9 65535 obj\n(spare)"), std::string::npos);
  EXPECT_EQ(saved.find("65536"), std::string::npos);
  EXPECT_EQ(ReadCheckedTable(saved).at(9).generation, 65535);
}

// Objects 1 and 2 live in object stream 5; the file's only table is cross-reference stream 6.
std::string ObjectStreamFile() {
  const std::string inside = "<< /Type /Catalog /Pages 2 0 R >> << /Type /Pages /Kids [3 0 R] /Count 1 >> ";
  const std::string head = "1 0 2 34 ";
  PdfBuilder b;
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R] >>");
  b.StreamObj(4, "/LC /iSDL", "");
  b.StreamObj(5, "/Type /ObjStm /N 2 /First " + std::to_string(head.size()), head + inside);
  const int64_t xrefAt = b.Size();
  const std::string rows = test::PackXRefRows({1, 4, 2}, {{0, 0, 65535},
                                                          {2, 5, 0},
                                                          {2, 5, 1},
                                                          {1, b.Offset(3), 0},
                                                          {1, b.Offset(4), 0},
                                                          {1, b.Offset(5), 0},
                                                          {1, xrefAt, 0}});
  b.StreamObj(6, "/Type /XRef /W [1 4 2] /Size 7 /Root 1 0 R", rows);
  b.StartXRef(xrefAt);
  return b.str();
}

TEST(DocumentSave, ObjectStreamObjectsAreWrittenPlainAndTheStreamIsDropped) {
  TPDFDocument doc;
  Load(doc, ObjectStreamFile());
  ASSERT_EQ(doc.PageCount(), 1);
  const std::string file = Saved(doc);
  const auto table = ReadCheckedTable(file);
  ASSERT_EQ(table.size(), 7u);
  EXPECT_EQ(table.at(1).kind, 'n');
  EXPECT_EQ(table.at(2).kind, 'n');
  EXPECT_EQ(table.at(5).kind, 'f');
  EXPECT_EQ(file.find("/ObjStm"), std::string::npos);
  // The old cross-reference stream stays an ordinary object; the new file has a classic table only.
  EXPECT_EQ(table.at(6).kind, 'n');

  TPDFDocument again;
  Load(again, file);
  EXPECT_FALSE(again.Rebuilt);
  EXPECT_EQ(again.PageCount(), 1);
  EXPECT_EQ(again.Catalog()->TypeName(), "Catalog");
}

TEST(DocumentSave, TrailerLosesXRefStmAndKeepsALargerSize) {
  TPDFDocument doc;
  Load(doc, OnePageFile("/Size 20 /Root 1 0 R /XRefStm 9999"));
  const std::string file = Saved(doc);
  const std::string trailer = file.substr(file.find("trailer\n"));
  EXPECT_EQ(trailer.find("XRefStm"), std::string::npos);
  EXPECT_NE(trailer.find("/Size 20\n"), std::string::npos);
}

// Readers look objects up by number and generation: the trailer names the catalog and the Info dictionary
// under the generations they are written with, whatever generation the file's trailer gave. Another key
// naming a generation no object has (/Gone) still names nothing: readers resolve it to null, as before.
TEST(DocumentSave, TrailerReferencesNameTheGenerationWritten) {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>", 1);
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R] >>");
  b.StreamObj(4, "/LC /iSDL", "");
  b.Obj(5, "<< /Title (Title) >>", 2);
  b.XRefTable().Trailer("/Size 6 /Root 1 0 R /Info 5 0 R /Gone 5 0 R").StartXRef(b.At("xref"));
  TPDFDocument doc;
  Load(doc, b.str());
  const std::string file = Saved(doc);
  const auto table = ReadCheckedTable(file);
  EXPECT_EQ(table.at(1).generation, 1);
  EXPECT_EQ(table.at(5).generation, 2);
  const std::string trailer = file.substr(file.find("trailer\n"));
  EXPECT_NE(trailer.find("/Root 1 1 R"), std::string::npos) << trailer;
  EXPECT_NE(trailer.find("/Info 5 2 R"), std::string::npos) << trailer;
  EXPECT_NE(trailer.find("/Gone 5 0 R"), std::string::npos) << trailer;
}

// A full save writes one complete classic table: nothing may point back into the old file or describe a
// cross-reference stream. An incremental save points back at the section it extends.
TEST(DocumentSave, FullSaveDropsPrevAndCrossReferenceStreamKeys) {
  const std::string keys =
      "/Type /XRef /W [1 2 1] /Index [0 5] /Filter /FlateDecode /DecodeParms << /Columns 4 >> /Length 20 "
      "/XRefStm 9999";
  for (bool rebuilt : {false, true}) {
    SCOPED_TRACE(rebuilt ? "rebuilt from the raw bytes" : "read from the table");
    // The table reader follows a Prev, so only the rebuilt file can hold one that leads nowhere.
    std::string file = OnePageFile("/Size 5 /Root 1 0 R " + keys + (rebuilt ? " /Prev 4444" : ""));
    // A rebuild keeps every entry of the last trailer; the table reader drops some itself.
    if (rebuilt) file.replace(file.find("xref\n0 5"), 4, "xre!");
    TPDFDocument doc;
    Load(doc, file);
    EXPECT_EQ(doc.Rebuilt, rebuilt);
    const std::string saved = Saved(doc);
    const std::string trailer = saved.substr(saved.find("trailer\n"));
    for (const char* key : {"/Type", "/W", "/Index", "/Filter", "/DecodeParms", "/Length", "/XRefStm", "/Prev"}) {
      EXPECT_EQ(trailer.find(std::string(key) + " "), std::string::npos) << key << "\n" << trailer;
    }
    EXPECT_NE(trailer.find("/Root 1 0 R"), std::string::npos);

    std::ostringstream out;
    out << file;
    doc.SetInfo("Title", u"Later");
    ASSERT_TRUE(doc.SaveToStream(out, true));
    const std::string added = out.str().substr(file.size());
    const std::string addedTrailer = added.substr(added.find("trailer\n"));
    EXPECT_NE(addedTrailer.find("/Prev " + std::to_string(doc.StartXRef) + "\n"), std::string::npos);
    EXPECT_EQ(addedTrailer.find("/DecodeParms"), std::string::npos);
  }
}

TEST(DocumentSave, SizeBelowTheHighestNumberIsRaised) {
  TPDFDocument doc;
  Load(doc, OnePageFile("/Size 3 /Root 1 0 R"));
  const std::string file = Saved(doc);
  EXPECT_NE(file.find("trailer\n<<\n/Size 5\n"), std::string::npos);
}

TEST(DocumentSave, FarNumberStartsANewSubsection) {
  PdfBuilder b = OnePage();
  b.Obj(2000000000, "(far)");
  b.Raw("xref\n0 5\n").Raw(test::XRefLine(0, 65535, 'f'));
  for (int32_t n = 1; n <= 4; ++n) b.Raw(test::XRefLine(b.Offset(n), 0, 'n'));
  b.Raw("2000000000 1\n").Raw(test::XRefLine(b.Offset(2000000000), 0, 'n'));
  b.Trailer("/Size 2000000001 /Root 1 0 R").StartXRef(b.str().find("xref\n0 5"));
  TPDFDocument doc;
  Load(doc, b.str());
  const std::string file = Saved(doc);
  ASSERT_FALSE(file.empty());
  EXPECT_LT(file.size(), 2000u);
  const auto table = ReadCheckedTable(file);
  EXPECT_EQ(table.size(), 6u);
  EXPECT_EQ(table.at(2000000000).kind, 'n');

  TPDFDocument again;
  Load(again, file);
  ASSERT_TRUE(again.FindObject(2000000000));
  EXPECT_EQ(again.FindObject(2000000000)->Value()->ToString(), "(far)");
}

TEST(DocumentSave, IncrementalSaveAppendsOnlyChangedObjects) {
  const std::string original = OnePageFile();
  TPDFDocument doc;
  Load(doc, original);
  ASSERT_EQ(doc.StartXRef, static_cast<int64_t>(original.find("\nxref\n") + 1));
  doc.SetInfo("Title", u"Second");

  std::ostringstream out;
  out << original;
  ASSERT_TRUE(doc.SaveToStream(out, true));
  const std::string updated = out.str();
  const std::string added = updated.substr(original.size());
  EXPECT_FALSE(added.starts_with("%PDF"));
  for (const char* unchanged : {"2 0 obj", "3 0 obj", "4 0 obj"}) {
    EXPECT_EQ(added.find(unchanged), std::string::npos) << unchanged;
  }
  // The catalog gained the Metadata stream; the new Info dictionary and that stream are 5 and 6.
  EXPECT_NE(added.find("xref\n0 2\n0000000000 65535 f \n"), std::string::npos);
  EXPECT_NE(added.find("5 2\n"), std::string::npos);
  EXPECT_NE(added.find("/Prev " + std::to_string(doc.StartXRef) + "\n"), std::string::npos);
  ReadCheckedTable(updated);

  TPDFDocument reread;
  Load(reread, updated);
  EXPECT_EQ(reread.GetInfo("Title"), u"Second");
  EXPECT_EQ(reread.PageCount(), 1);
}

TEST(DocumentSave, FailingStreamGivesFalse) {
  TPDFDocument doc;
  Load(doc, OnePageFile());
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(doc.SaveToStream(out, false));
}

TEST_F(TempDir, SaveWritesTheFileAndLeavesNothingElse) {
  TPDFDocument doc;
  Load(doc, OnePageFile());
  const fs::path target = dir_ / "out.pdf";
  ASSERT_TRUE(doc.SaveToFile(target.u16string()));
  EXPECT_EQ(ReadFile(target), Saved(doc));
  EXPECT_EQ(Listing(), std::vector<std::string>{"out.pdf"});
}

TEST_F(TempDir, SaveOverTheFileItWasLoadedFrom) {
  const fs::path source = dir_ / "in.pdf";
  WriteFile(source, OnePageFile("/Size 5 /Root 1 0 R /XRefStm 1"));
  TPDFDocument doc;
  std::ifstream in(source, std::ios::binary);
  ASSERT_EQ(doc.LoadFromStream(in, u""), 0);
  ASSERT_TRUE(doc.SaveToFile(source.u16string()));
  const std::string written = ReadFile(source);
  EXPECT_EQ(written.find("XRefStm"), std::string::npos);
  TPDFDocument again;
  Load(again, written);
  EXPECT_EQ(again.PageCount(), 1);
  EXPECT_EQ(Listing(), std::vector<std::string>{"in.pdf"});
}

TEST_F(TempDir, FailedSavesLeaveNothingBehind) {
  TPDFDocument doc;
  Load(doc, OnePageFile());
  // A folder that does not exist.
  EXPECT_FALSE(doc.SaveToFile((dir_ / "missing" / "out.pdf").u16string()));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  // A folder under the target name.
  fs::create_directory(dir_ / "taken.pdf");
  EXPECT_FALSE(doc.SaveToFile((dir_ / "taken.pdf").u16string()));
  EXPECT_TRUE(fs::is_directory(dir_ / "taken.pdf"));
  // No name at all.
  EXPECT_FALSE(doc.SaveToFile(u""));
  EXPECT_EQ(Listing(), std::vector<std::string>{"taken.pdf"});
}

TEST_F(TempDir, ReadOnlyTargetIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TPDFDocument doc;
  Load(doc, OnePageFile());
  const fs::path target = dir_ / "locked.pdf";
  WriteFile(target, "keep me");
  fs::permissions(target, fs::perms::owner_read);
  EXPECT_FALSE(doc.SaveToFile(target.u16string()));
  EXPECT_EQ(ReadFile(target), "keep me");
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(doc.SaveToFile((dir_ / "new.pdf").u16string()));
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(Listing(), std::vector<std::string>{"locked.pdf"});
}

// Names up to the system's limit of 255 bytes can be saved: the temporary file's name does not grow with them.
TEST_F(TempDir, LongTargetNamesAreSaved) {
  TPDFDocument doc;
  Load(doc, OnePageFile());
  std::string cjk;
  for (int i = 0; i < 83; ++i) cjk += "\xE4\xB8\xAD";  // U+4E2D, three bytes each
  const std::string names[] = {std::string(251, 'a') + ".pdf", cjk + ".pdf"};
  for (const std::string& name : names) {
    ASSERT_LE(name.size(), 255u);
    const fs::path target = dir_ / fs::path(name);
    for (bool existing : {false, true}) {
      ASSERT_TRUE(doc.SaveToFile(target.u16string())) << name.size() << (existing ? " over itself" : "");
      EXPECT_EQ(ReadFile(target), Saved(doc));
    }
    EXPECT_EQ(Listing(), std::vector<std::string>{name});
    fs::remove(target);
  }
}

// The saved file replaces the old one with the old one's mode, owner and group; a new file gets the mode
// the creation mask allows.
TEST_F(TempDir, SaveKeepsModeOwnerAndGroup) {
  TPDFDocument doc;
  Load(doc, OnePageFile());
  const fs::path fresh = dir_ / "new.pdf";
  const mode_t mask = ::umask(027);
  const bool savedNew = doc.SaveToFile(fresh.u16string());
  ::umask(mask);
  ASSERT_TRUE(savedNew);
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  const fs::path target = dir_ / "old.pdf";
  WriteFile(target, "previous");
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  // Only root may give a file away; others keep their own owner and may pick one of their groups.
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 4321 : ::geteuid();
  const gid_t group = root ? 8765 : ::getegid();
  ASSERT_EQ(::chown(target.c_str(), owner, group), 0);
  ASSERT_TRUE(doc.SaveToFile(target.u16string()));
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(info.st_uid, owner);
  EXPECT_EQ(info.st_gid, group);
  EXPECT_EQ(ReadFile(target), Saved(doc));
}

// A write that fails halfway (here: the file size limit) must leave an existing file whole.
TEST_F(TempDir, WriteFailureKeepsTheExistingTarget) {
  TPDFDocument doc;
  PdfBuilder b = OnePage();
  b.StreamObj(5, "", std::string(200000, 'x'));
  b.XRefTable().Trailer("/Size 6 /Root 1 0 R").StartXRef(b.At("xref"));
  Load(doc, b.str());
  const fs::path target = dir_ / "out.pdf";
  WriteFile(target, "previous");

  // The test programs, like the application, ignore SIGXFSZ: a write past the limit fails as on a full disk.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = doc.SaveToFile(target.u16string());
  setrlimit(RLIMIT_FSIZE, &old);

  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadFile(target), "previous");
  EXPECT_EQ(Listing(), std::vector<std::string>{"out.pdf"});
}

// A document kept encrypted (its trailer has an ID) is written with every object encrypted again, the
// Encrypt dictionary as it was, and its Metadata stream untouched by the save.
TEST_F(TempDir, EncryptedDocumentIsWrittenEncrypted) {
  if (!test::QpdfAvailable()) GTEST_SKIP() << "qpdf is not installed";
  PdfBuilder b = OnePage();
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>");
  b.Obj(5, "<< /Title (Plain title text) >>");
  b.StreamObj(6, "/Type /Metadata /Subtype /XML", "<packet>original</packet>");
  b.XRefTable().Trailer("/Size 7 /Root 1 0 R /Info 5 0 R").StartXRef(b.At("xref"));
  WriteFile(dir_ / "plain.pdf", b.str());
  for (const char* options : {"--encrypt '' owner 128 --use-aes=y --", "--encrypt '' owner 256 --"}) {
    bool ok = false;
    test::RunCommand(std::string("qpdf ") + options + " " + test::Quote(dir_ / "plain.pdf") + " " +
                         test::Quote(dir_ / "locked.pdf") + " 2>&1",
                     &ok);
    ASSERT_TRUE(ok) << options;
    TPDFDocument doc;
    Load(doc, ReadFile(dir_ / "locked.pdf"));
    ASSERT_EQ(doc.EncryptionState(), 1) << options;
    doc.SetInfo("Title", u"Changed title text");
    const std::string file = Saved(doc);
    EXPECT_EQ(file.find("title text"), std::string::npos) << options;
    EXPECT_EQ(file.find("original"), std::string::npos) << options;
    ReadCheckedTable(file);
    // The Encrypt dictionary is written as it was read.
    TPDFDocument source;
    Load(source, ReadFile(dir_ / "locked.pdf"));
    const std::string encryptText = source.FindObject(source.EncryptObjectNumber)->ToText();
    EXPECT_NE(file.find(encryptText), std::string::npos) << options;

    TPDFDocument again;
    Load(again, file);
    EXPECT_EQ(again.EncryptionState(), 1) << options;
    EXPECT_EQ(again.GetInfo("Title"), u"Changed title text") << options;
    EXPECT_EQ(again.GetMetadata(), "<packet>original</packet>") << options;
    // In memory the document holds its values decrypted again after the save.
    EXPECT_EQ(doc.GetInfo("Title"), u"Changed title text") << options;
  }
}

// Forms other readers read as they stand: a signed number, a doubled "]" or a stray word beside a page's
// entries, a backslash that starts no escape, a real past the 64-bit range. The saved page keeps its size,
// resources and text, the Info its author, and qpdf reads every object of the saved file.
TEST_F(TempDir, SavedFileKeepsWhatOtherReadersRead) {
  if (!test::QpdfAvailable() || !test::PdfinfoAvailable()) GTEST_SKIP() << "qpdf or poppler-utils missing";
  const struct {
    const char* page;
    const char* size;
  } cases[] = {
      {"/MediaBox [0 0 300 200]", "+7"},
      {"/Rotate +0 /MediaBox [0 0 300 +200]", "7"},
      {"/MediaBox [0 0 300 200]]", "7"},
      {"/MediaBox [0 0 300 200 x]", "7"},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3, std::string("<< /Type /Page /Parent 2 0 R ") + c.page +
                 " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>");
    b.StreamObj(4, "", "BT /F1 24 Tf 20 100 Td (Hello plus) Tj ET");
    b.Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Obj(6, "<< /Author (Ann\\q B) /Sizes [ 12345678901234567890.5 7 ] >>");
    b.XRefTable().Trailer(std::string("/Size ") + c.size + " /Root 1 0 R /Info 6 0 R").StartXRef(b.At("xref"));
    TPDFDocument doc;
    Load(doc, b.str());
    const fs::path saved = dir_ / "saved.pdf";
    ASSERT_TRUE(doc.SaveToFile(saved.u16string())) << c.page;

    const std::vector<std::string> pages = test::PageTexts(saved);
    EXPECT_TRUE(pages.size() == 1 && pages[0].find("Hello plus") != std::string::npos) << c.page;
    EXPECT_EQ(test::PdfinfoField(saved, "Page size"), "300 x 200 pts") << c.page;
    EXPECT_EQ(test::PdfinfoField(saved, "Author"), "Annq B") << c.page;
    const std::string check = test::RunCommand("qpdf --check " + test::Quote(saved) + " 2>&1");
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << c.page << "\n" << check;
  }
}

// Values and headers other readers read as they stand: a value that is no value (its key is dropped, the
// entries after it kept), a lone ">", a "+" before a generation (also inside an object stream), a comment
// before "obj" or a "+" before a header's number, integers past 2^53, "}" ending a name, "R" glued to a
// word or to a byte that took its delimiter's place, a stray close of the other kind in a nested container. The saved page keeps its size and text, the Info its title and author, qpdf reads the saved file
// without a warning and shows the values written.
TEST_F(TempDir, ValuesAndHeadersOtherReadersReadSurviveTheSave) {
  if (!test::QpdfAvailable() || !test::PdfinfoAvailable()) GTEST_SKIP() << "qpdf or poppler-utils missing";
  struct Case {
    std::string page = "";     // entries before the page's MediaBox
    std::string info = "";     // entries before the Info's Title and Author
    std::string trailer = "";  // entries before the trailer's Root
    std::string contents = "4 0 R";
    std::string font = "5 0 R";
    std::string pages = "2 0 R";
    std::string infoRef = "6 0 R";
    std::string contentHeader = "4 0 obj";
    bool packed = false;             // catalog, pages and page inside object stream 7
    std::vector<std::string> shown = {};  // in qpdf's view of the saved Info
    std::string rotation = "0";      // as pdfinfo reads the saved page
  };
  std::vector<Case> cases = {
      {.info = "/Trapped Unknown"},
      {.page = "/Rotate foo"},
      {.trailer = "/X foo"},
      {.page = "/Rotate 0 >"},
      {.info = "/Subject (s) >"},
      {.info = "/K [ > 1 ] /Z 9", .shown = {"/K [ 1 ]", "/Z 9"}},
      {.contents = "4 +0 R"},
      {.font = "5 +0 R"},
      {.pages = "2 +0 R"},
      {.infoRef = "6 +0 R"},
      {.contents = "4 +0 R", .packed = true},
      {.contentHeader = "4 0 %c\nobj"},
      {.contentHeader = "+4 0 obj"},
      {.contentHeader = "4 +0 obj"},
      {.info = "/Big [123456789012345678 -9007199254740993]",
       .shown = {"/Big [ 123456789012345678 -9007199254740993 ]"}},
      {.info = "/N /Bar}", .shown = {"/N /Bar "}},
      {.info = "/L [4 0 RG 1]", .shown = {"/L [ 4 0 1 ]"}},
      {.contents = "4 0 R*"},
      {.font = "5 0 R~"},
      {.pages = "2 0 R\x0B"},
      {.page = "/A [ << /B ] /C 1 >> ] /D 2 /Rotate 90", .rotation = "90"},
      {.page = "/A [ >> ] /B 1 /Rotate 90", .rotation = "90"},
  };
  for (const char* stray : {")", "]", "}", "{", ">", "R"}) cases.push_back({.page = "/Rotate " + std::string(stray)});

  for (const Case& c : cases) {
    const std::string label = c.page + c.info + c.trailer + " " + c.contents + " " + c.font + " " + c.pages + " " +
                              c.infoRef + " " + c.contentHeader + (c.packed ? " packed" : "");
    const std::string catalog = "<< /Type /Catalog /Pages " + c.pages + " >>";
    const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    const std::string page = "<< /Type /Page /Parent 2 0 R " + c.page + " /MediaBox [0 0 300 200] /Resources << /Font << /F1 " +
                             c.font + " >> >> /Contents " + c.contents + " >>";
    const std::string trailer = std::string(c.packed ? "/Size 9 " : "/Size 7 ") + c.trailer + " /Root 1 0 R /Info " + c.infoRef;
    PdfBuilder b;
    if (!c.packed) b.Obj(1, catalog).Obj(2, pages).Obj(3, page);
    b.StreamObj(4, "", "BT /F1 24 Tf 20 100 Td (Hello plus) Tj ET", c.contentHeader);
    b.Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Obj(6, "<< " + c.info + " /Title (Kept) /Author (A) >>");
    if (c.packed) {
      const std::string head = "1 0 2 " + std::to_string(catalog.size() + 1) + " 3 " +
                               std::to_string(catalog.size() + pages.size() + 2) + " ";
      b.StreamObj(7, "/Type /ObjStm /N 3 /First " + std::to_string(head.size()),
                  head + catalog + " " + pages + " " + page);
      const int64_t xrefAt = b.Size();
      const std::string rows = test::PackXRefRows(
          {1, 4, 2}, {{0, 0, 65535}, {2, 7, 0}, {2, 7, 1}, {2, 7, 2}, {1, b.Offset(4), 0}, {1, b.Offset(5), 0},
                      {1, b.Offset(6), 0}, {1, b.Offset(7), 0}, {1, xrefAt, 0}});
      b.StreamObj(8, "/Type /XRef /W [1 4 2] " + trailer, rows);
      b.StartXRef(xrefAt);
    } else {
      b.XRefTable().Trailer(trailer).StartXRef(b.At("xref"));
    }
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadFromString(b.str(), u""), 0) << label;
    const fs::path saved = dir_ / "saved.pdf";
    if (!doc.SaveToFile(saved.u16string())) {
      ADD_FAILURE() << "not saved: " << label;
      continue;
    }

    const std::vector<std::string> texts = test::PageTexts(saved);
    EXPECT_TRUE(texts.size() == 1 && texts[0].find("Hello plus") != std::string::npos) << label;
    auto info = test::PdfinfoFields(saved).value_or(std::map<std::string, std::string>());
    EXPECT_EQ(info["Page size"], "300 x 200 pts") << label;
    EXPECT_EQ(info["Page rot"], c.rotation) << label;
    EXPECT_EQ(info["Title"], "Kept") << label;
    EXPECT_EQ(info["Author"], "A") << label;
    const std::string check = test::RunCommand("qpdf --check " + test::Quote(saved) + " 2>&1");
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << label << "\n" << check;
    const std::string shown = test::RunCommand("qpdf --show-object=6 " + test::Quote(saved) + " 2>&1");
    for (const std::string& s : c.shown) EXPECT_NE(shown.find(s), std::string::npos) << label << "\n" << shown;
  }
}

TEST(DocumentInfo, SetInfoEntryUpdatesWhereTheValueLives) {
  PdfBuilder b = OnePage();
  b.Obj(5, "<< /ModDate 6 0 R /Title 7 0 R /Author 42 >>");
  b.Obj(6, "(D:20000101000000Z)");
  b.StreamObj(7, "", "old title");
  b.XRefTable().Trailer("/Size 8 /Root 1 0 R /Info 5 0 R").StartXRef(b.At("xref"));
  TPDFDocument doc;
  Load(doc, b.str());

  doc.SetInfoEntry("ModDate", "D:20240101000000Z");
  doc.SetInfoEntry("Title", "new title");
  doc.SetInfoEntry("Author", "someone");
  doc.SetInfoEntry("Subject", "added");

  // The indirect string changes in its own object; the reference stays.
  EXPECT_EQ(doc.FindObject(6)->Value()->ToString(), "(D:20240101000000Z)");
  TPDFDictionary* info = doc.InfoDictionary();
  EXPECT_TRUE(As<TPDFIndRef>(info->GetValue("ModDate")));
  // The stream is emptied and the entry replaced by a direct string.
  EXPECT_EQ(As<TPDFStream>(doc.FindObject(7)->Value())->Data, "");
  EXPECT_EQ(info->GetValue("Title")->ToString(), "(new title)");
  EXPECT_EQ(info->GetValue("Author")->ToString(), "(someone)");
  EXPECT_EQ(info->GetValue("Subject")->ToString(), "(added)");
}

TEST(DocumentInfo, SetInfoMakesTheInfoDictionaryAndEncodesText) {
  TPDFDocument doc;
  Load(doc, OnePageFile());
  doc.SetInfo("Title", u"Caf\u00e9");
  doc.SetInfo("Author", u"\u65e5\u672c");
  doc.SetInfo("dc:subject", u"only in the packet");
  EXPECT_EQ(doc.GetInfoRaw("Title"), "Caf\xE9");
  EXPECT_EQ(doc.GetInfoRaw("Author"), std::string("\xFE\xFF\x65\xE5\x67\x2C", 6));
  EXPECT_EQ(doc.InfoDictionary()->IndexOf("dc:subject"), -1);
  const std::string file = Saved(doc);
  TPDFDocument again;
  Load(again, file);
  EXPECT_EQ(again.GetInfo("Author"), u"\u65e5\u672c");
}

TEST(DocumentInfo, BlankDocumentHasOneEmptyPage) {
  TPDFDocument doc;
  ASSERT_TRUE(doc.NewDocument());
  EXPECT_EQ(doc.HeaderVersion, "1.4");
  EXPECT_EQ(doc.PageCount(), 1);
  EXPECT_FALSE(doc.IsTagged());
  EXPECT_EQ(doc.Catalog()->TypeName(), "Catalog");
  auto* ids = As<TPDFArray>(doc.Trailer->GetValue("ID"));
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->Count(), 2);
  EXPECT_EQ(As<TPDFString>(ids->Items(0))->Value().size(), 16u);
  EXPECT_EQ(ids->Items(0)->ToString(), ids->Items(1)->ToString());

  const std::string file = Saved(doc);
  EXPECT_TRUE(file.starts_with("%PDF-1.4\n"));
  const std::string pageText = "2 0 obj\n<<\n/Type /Page\n/Parent 1 0 R\n/MediaBox [ 0 0 612 792 ]\n"
                               "/CropBox [ 0 0 612 792 ]\n/Resources <<\n"
                               "/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\n>>\n";
  EXPECT_NE(file.find(pageText), std::string::npos);
  EXPECT_NE(file.find("trailer\n<<\n/Size "), std::string::npos);
  EXPECT_NE(file.find("/Root 3 0 R\n/Info 4 0 R\n/ID ["), std::string::npos);
  ReadCheckedTable(file);
  TPDFDocument again;
  Load(again, file);
  EXPECT_EQ(again.PageCount(), 1);
}

TEST(DocumentInfo, IsTaggedReadsMarkInfo) {
  const struct {
    const char* markInfo;
    bool tagged;
  } cases[] = {
      {"", false},
      {"/MarkInfo << /Marked true >>", true},
      {"/MarkInfo << /Marked false >>", false},
      {"/MarkInfo 9 0 R", true},  // through a reference, to a dictionary whose Marked is a reference
      {"/MarkInfo << /Marked 1 >>", false},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    b.Obj(1, std::string("<< /Type /Catalog /Pages 2 0 R ") + c.markInfo + " >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Obj(9, "<< /Marked 10 0 R >>");
    b.Obj(10, "true");
    b.XRefTable().Trailer("/Size 11 /Root 1 0 R").StartXRef(b.At("xref"));
    TPDFDocument doc;
    Load(doc, b.str());
    EXPECT_EQ(doc.IsTagged(), c.tagged) << c.markInfo;
  }
}

// A packet is read whatever the stream's dictionary calls it; other data only from a stream marked as XML.
TEST(DocumentInfo, MetadataStreamIsReadWhenItHoldsAPacket) {
  const struct {
    const char* entries;
    const char* data;
    bool read;
  } cases[] = {
      {"/Type /Metadata /Subtype /XML", "<x:xmpmeta/>", true},
      {"/Type /Metadata /SubType /XML", "<x:xmpmeta/>", true},
      {"/Type /Metadata", "<x:xmpmeta/>", true},
      {"/Type /Metadata /Subtype /xml", "<x:xmpmeta/>", true},
      {"/Subtype /XML", "<x:xmpmeta/>", true},
      {"", "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>", true},
      {"/Type /Metadata /Subtype /XML", "<other/>", true},
      {"/Type /Metadata", "<other/>", false},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.StreamObj(3, c.entries, c.data);
    b.XRefTable().Trailer("/Size 4 /Root 1 0 R").StartXRef(b.At("xref"));
    TPDFDocument doc;
    Load(doc, b.str());
    EXPECT_EQ(doc.GetMetadata(), c.read ? c.data : "") << c.entries << " " << c.data;
  }
}

TEST(DocumentInfo, SetMetadataWritesAnUncompressedStream) {
  PdfBuilder b = OnePage();
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>");
  b.StreamObj(5, "/Filter /FlateDecode", FlateCompress("old"));
  b.XRefTable().Trailer("/Size 6 /Root 1 0 R").StartXRef(b.At("xref"));
  TPDFDocument doc;
  Load(doc, b.str());
  doc.SetMetadata("<packet/>");
  auto* stream = As<TPDFStream>(doc.FindObject(5)->Value());
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->Data, "<packet/>");
  EXPECT_EQ(stream->Dictionary()->GetValue("Filter"), nullptr);
  EXPECT_EQ(stream->Dictionary()->TypeName(), "Metadata");
  EXPECT_EQ(stream->Dictionary()->GetText("Subtype"), "XML");

  // Without a Metadata stream a new object is added and referenced from the catalog.
  TPDFDocument plain;
  Load(plain, OnePageFile());
  plain.SetMetadata("<packet/>");
  EXPECT_TRUE(As<TPDFIndRef>(plain.Catalog()->GetValue("Metadata")));
  stream = As<TPDFStream>(plain.Catalog()->GetValue("Metadata", true));
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->Data, "<packet/>");
}

// The packet stored in a saved file.
std::string SavedPacket(TPDFDocument& doc) {
  TPDFDocument again;
  EXPECT_EQ(again.LoadFromString(doc.SaveToString(false), u""), 0);
  return again.GetMetadata();
}

TEST(DocumentInfo, InfoEntriesAreMirroredIntoTheSavedPacket) {
  TPDFDocument doc;
  Load(doc, OnePageFile());
  doc.SetInfo("Title", u"A title");
  doc.SetInfo("ModDate", u"D:20240131235959+05'30'");
  doc.SetInfo("dc:subject", u"tagged");
  doc.SetInfo("Trapped", u"False");  // not mirrored
  const std::string packet = SavedPacket(doc);
  EXPECT_NE(packet.find("A title</rdf:li>"), std::string::npos) << packet;
  EXPECT_NE(packet.find(">2024-01-31T23:59:59+05:30</xmp:ModifyDate>"), std::string::npos) << packet;
  EXPECT_NE(packet.find("tagged</rdf:li>"), std::string::npos) << packet;
  EXPECT_EQ(packet.find("False"), std::string::npos) << packet;
  EXPECT_EQ(doc.GetInfoRaw("Trapped"), "False");
}

TEST(DocumentInfo, LoadedPacketIsKeptAndUpdated) {
  const std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
      "<xmp:Label>keep me</xmp:Label><xmp:ModifyDate>1999-01-01T00:00:00Z</xmp:ModifyDate>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  PdfBuilder b = OnePage();
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>");
  b.StreamObj(5, "/Type /Metadata /Subtype /XML /Filter /FlateDecode", FlateCompress(packet));
  b.XRefTable().Trailer("/Size 6 /Root 1 0 R").StartXRef(b.At("xref"));
  TPDFDocument doc;
  Load(doc, b.str());
  doc.SetInfo("ModDate", u"D:20240101000000Z");
  const std::string saved = SavedPacket(doc);
  EXPECT_NE(saved.find("keep me"), std::string::npos) << saved;
  EXPECT_NE(saved.find("2024-01-01T00:00:00Z"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("1999-01-01"), std::string::npos) << saved;
  // Written uncompressed into the same stream object.
  const std::string file = doc.SaveToString(false);
  EXPECT_NE(file.find("keep me"), std::string::npos);
  EXPECT_EQ(As<TPDFStream>(doc.FindObject(5)->Value())->Dictionary()->GetValue("Filter"), nullptr);
}

// A stored packet the layer cannot read (its data do not decode, are no packet, do not parse, or would cost
// too much to parse) is kept exactly as stored, dictionary and bytes, however often the document is saved.
// One it can read is updated, whatever its stream's dictionary says and whatever its encoding.
TEST(DocumentInfo, UnreadablePacketIsKeptAsStored) {
  const std::string utf8Packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:creator><rdf:Seq><rdf:li>Stored author</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF>"
      "</x:xmpmeta><?xpacket end=\"w\"?>";
  std::string utf16Packet = "\xFE\xFF";
  for (char c : utf8Packet) utf16Packet += std::string(1, '\0') + c;
  std::string attributes = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><a";
  for (int i = 0; i < 5000; ++i) attributes += " a" + std::to_string(i) + "=\"Stored author\"";
  attributes += "/></x:xmpmeta>";
  const std::string flate = "/Type /Metadata /Subtype /XML /Filter /FlateDecode";
  const struct {
    const char* name;
    std::string entries;
    std::string stored;
    bool readable;
  } cases[] = {
      {"UTF-16", flate, FlateCompress(utf16Packet), true},
      {"no Subtype", "/Type /Metadata", utf8Packet, true},
      {"Subtype xml", "/Type /Metadata /Subtype /xml", utf8Packet, true},
      {"no Type", "/Subtype /XML", utf8Packet, true},
      {"cut short", flate, FlateCompress(utf8Packet.substr(0, utf8Packet.size() - 40)), false},
      {"5,000 attributes", flate, FlateCompress(attributes), false},
      {"data that do not decode", flate, "Stored author, not compressed", false},
      {"no packet", "/Type /Metadata /Subtype /XML", "Stored author", false},
  };
  for (const auto& c : cases) {
    PdfBuilder b = OnePage();
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>");
    b.StreamObj(5, c.entries, c.stored);
    b.XRefTable().Trailer("/Size 6 /Root 1 0 R").StartXRef(b.At("xref"));
    TPDFDocument doc;
    Load(doc, b.str());
    const std::string dictionary = As<TPDFStream>(doc.FindObject(5)->Value())->Dictionary()->ToString();
    for (int save = 0; save < 2; ++save) {
      doc.SetInfo("ModDate", save == 0 ? u"D:20240101000000Z" : u"D:20250101000000Z");
      TPDFDocument again;
      ASSERT_EQ(again.LoadFromString(doc.SaveToString(false), u""), 0);
      const auto* stream = As<TPDFStream>(again.Catalog()->GetValue("Metadata", true));
      ASSERT_TRUE(stream) << c.name;
      if (c.readable) {
        const std::string packet = again.GetMetadata();
        EXPECT_NE(packet.find("Stored author"), std::string::npos) << c.name;
        EXPECT_NE(packet.find(save == 0 ? "2024-01-01T00:00:00Z" : "2025-01-01T00:00:00Z"), std::string::npos)
            << c.name;
      } else {
        EXPECT_TRUE(stream->Data == c.stored) << c.name;
        EXPECT_EQ(stream->Dictionary()->ToString(), dictionary) << c.name;
      }
    }
  }
}

// Only a catalog without Metadata gets the fresh packet.
TEST(DocumentInfo, FreshPacketOnlyWithoutMetadata) {
  TPDFDocument doc;
  Load(doc, OnePageFile());
  doc.SetInfo("ModDate", u"D:20240101000000Z");
  EXPECT_NE(SavedPacket(doc).find("<xmp:ModifyDate>2024-01-01T00:00:00Z</xmp:ModifyDate>"), std::string::npos);
}

}  // namespace
// The date a save sets goes into no object that anything else names: an Info whose ModDate shares its
// string object with the CreationDate or with a page's /LastModified, or names the page's content stream,
// gets a string of its own, and the object keeps what it held. Saved as the repair engine saves
// (PDLSaveToFile); other readers judge the saved file.
TEST_F(TempDir, NewModDateGoesIntoNoObjectAnythingElseNames) {
  if (!test::QpdfAvailable() || !test::PdfinfoAvailable()) GTEST_SKIP() << "qpdf or poppler-utils missing";
  const struct {
    const char* page;
    const char* info;
  } cases[] = {
      {"", "/CreationDate 6 0 R /ModDate 6 0 R"},
      {"/LastModified 6 0 R", "/ModDate 6 0 R"},
      {"", "/ModDate 4 0 R"},
  };
  PDLLibraryEntry(0, 1, 0);
  for (const auto& c : cases) {
    const std::string label = std::string(c.page) + " " + c.info;
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>").Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> "
                         "/Contents 4 0 R ") + c.page + " >>");
    b.StreamObj(4, "", "BT /F1 24 Tf 20 100 Td (Hello plus) Tj ET");
    b.Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>").Obj(6, "(D:20110718131121Z)");
    b.Obj(7, std::string("<< /Title (Dates) ") + c.info + " >>");
    b.XRefTable().Trailer("/Size 8 /Root 1 0 R /Info 7 0 R").StartXRef(b.At("xref"));
    const fs::path input = dir_ / "in.pdf";
    const fs::path saved = dir_ / "saved.pdf";
    WriteFile(input, b.str());
    const InstanceID id = PDLCreateInstance();
    const bool written = PDLOpenFile(id, input.u16string().c_str(), u"") && PDLSaveToFile(id, saved.u16string().c_str());
    PDLReleaseInstance(id);
    ASSERT_TRUE(written) << label;

    const std::vector<std::string> texts = test::PageTexts(saved);
    EXPECT_TRUE(texts.size() == 1 && texts[0].find("Hello plus") != std::string::npos) << label;
    auto info = test::PdfinfoFields(saved).value_or(std::map<std::string, std::string>());
    // pdfinfo shows local time: the years tell the dates apart in any zone.
    EXPECT_TRUE(!info["ModDate"].empty() && info["ModDate"].find("2011") == std::string::npos)
        << label << ": " << info["ModDate"];
    if (std::string_view(c.info).starts_with("/CreationDate")) {
      EXPECT_NE(info["CreationDate"].find("2011"), std::string::npos) << label << ": " << info["CreationDate"];
    }
    const std::string dateObject = test::RunCommand("qpdf --show-object=6 " + test::Quote(saved) + " 2>&1");
    EXPECT_NE(dateObject.find("D:20110718131121Z"), std::string::npos) << label << "\n" << dateObject;
    const std::string check = test::RunCommand("qpdf --check " + test::Quote(saved) + " 2>&1");
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << label << "\n" << check;
  }
}

}  // namespace pdf
