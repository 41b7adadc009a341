// The standard security handler: the AES routines and password bytes, the Encrypt dictionary and key
// computation on hand-made dictionaries, and whole files encrypted by an independent tool (qpdf).
#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "pdfdoc/document.h"
#include "pdfdoc/object.h"
#include "pdfdoc/securityhandler.h"
#include "tests/pdfdoc/pdfbuilder.h"
#include "tests/pdfdoc/testfiles.h"
#include "tests/pdfdoc/toolrun.h"

namespace pdf {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ReadFile;
using test::RunCommand;
using test::WriteFile;

// Reads two hex digits at a time into one byte; an odd last digit is ignored, and a pair that is
// not hex makes std::stoi throw.
std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Returns the 16-byte binary MD5 digest, so the key formulas below are written out apart from the
// code under test.
std::string Md5(std::string_view data) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
  std::string out(MD5_DIGEST_SIZE, '\0');
  md5_digest(&ctx, out.size(), reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

// Sets up a fresh key schedule on each call, so the same call both encrypts and decrypts a whole
// buffer.
std::string Rc4(std::string_view key, std::string_view data) {
  arcfour_ctx ctx;
  arcfour_set_key(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
  std::string out(data.size(), '\0');
  arcfour_crypt(&ctx, out.size(), reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(data.data()));
  return out;
}

// 64 hex digits, so 32 bytes; the key formulas below use it where a password is empty.
const std::string kPadding = FromHex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A");

// A fixed generator for output that must compare byte for byte: 0, 1, 2, ...
class FixedRandom {
 public:
  // Each byte asked for is the next value of one counter, which the mutable lambda keeps across
  // calls, so the first IV drawn in a scope is 00 01 ... 0f.
  FixedRandom() {
    SetRandomSourceForTesting([n = 0](uint8_t* out, size_t count) mutable {
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(n++);
    });
  }
  // Removes the fixed source when the scope ends; the last check of the encrypt-string test draws
  // two IVs after that point and needs them to differ.
  ~FixedRandom() { SetRandomSourceForTesting(nullptr); }
};

// ---- AES routines and password bytes ----

TEST(AesRoutines, KeyLengthChoosesTheCipher) {
  // The key size picks the cipher: 16 bytes give AES-128 and 32 bytes give AES-256, while a
  // 20-byte key or a 15-byte IV gives an empty result.
  const std::string plain = FromHex("00112233445566778899aabbccddeeff");
  const std::string zeroIV(16, '\0');
  const std::string key128 = FromHex("000102030405060708090a0b0c0d0e0f");
  const std::string key256 = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  // One block under a zero IV is the block cipher itself (FIPS-197 examples).
  EXPECT_EQ(AESCBCEncrypt(key128, zeroIV, plain), FromHex("69c4e0d86a7b0430d8cdb78070b4c55a"));
  EXPECT_EQ(AESCBCEncrypt(key256, zeroIV, plain), FromHex("8ea2b7ca516745bfeafc49904b496089"));
  EXPECT_EQ(AESCBCDecrypt(key256, zeroIV, FromHex("8ea2b7ca516745bfeafc49904b496089")), plain);
  // Chaining, and a tail short of a block dropped.
  const std::string two = AESCBCEncrypt(key128, zeroIV, plain + plain + "tail");
  // 36 bytes in give 32 bytes out because the 4-byte tail is dropped, and the two equal plain
  // blocks encrypt differently because each is chained to the one before it.
  ASSERT_EQ(two.size(), 32u);
  EXPECT_NE(two.substr(0, 16), two.substr(16));
  EXPECT_EQ(AESCBCDecrypt(key128, zeroIV, two), plain + plain);
  EXPECT_EQ(AESCBCEncrypt(std::string(20, 'k'), zeroIV, plain), "");
  EXPECT_EQ(AESCBCEncrypt(key128, std::string(15, '\0'), plain), "");
}

TEST(AesRoutines, DecryptStringPadding) {
  // AESDecryptString expects the 16-byte IV in front of the blocks. It returns a result only for
  // whole blocks whose last byte n is 1 to 16, with the last n bytes all equal to n, and it
  // removes those bytes. Anything else gives "", so 0x11 (17) and 0 fail, and 04 03 04 04 fails
  // even though the last byte is 4.
  const std::string key(16, 'K');
  const std::string iv = FromHex("0f0e0d0c0b0a09080706050403020100");
  auto encrypted = [&](const std::string& plainBlocks) { return iv + AESCBCEncrypt(key, iv, plainBlocks); };
  const struct {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"IV only", iv, ""},
      {"not whole blocks", iv + std::string(20, 'x'), ""},
      {"last byte 0x11", encrypted(std::string(15, 'a') + "\x11"), ""},
      {"last byte 0", encrypted(std::string(15, 'a') + std::string(1, '\0')), ""},
      {"four bytes 0x04", encrypted("twelve bytes\x04\x04\x04\x04"), "twelve bytes"},
      {"0x04 but one byte differs", encrypted("twelve bytes\x04\x03\x04\x04"), ""},
      {"a whole block of 0x10", encrypted("sixteen bytes!!!" + std::string(16, '\x10')), "sixteen bytes!!!"},
  };
  for (const auto& c : cases) EXPECT_EQ(AESDecryptString(key, c.input), c.expected) << c.name;
}

TEST(AesRoutines, EncryptStringPrefixesTheIVAndPadsAWholeBlock) {
  const std::string key(16, 'K');
  const std::string data = "sixteen bytes!!!";
  {
    // Under the fixed source the IV is 00 to 0f, so the output is known byte for byte.
    FixedRandom fixed;
    const std::string out = AESEncryptString(key, data);
    // 16 bytes of data are a whole block, yet a full block of 0x10 is still added: 16 IV bytes, 16
    // data bytes and 16 padding bytes make 48.
    ASSERT_EQ(out.size(), 48u);
    const std::string iv = FromHex("000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(out.substr(0, 16), iv);
    EXPECT_EQ(AESCBCDecrypt(key, iv, out.substr(16)), data + std::string(16, '\x10'));
    EXPECT_EQ(AESDecryptString(key, out), data);
  }
  // The operating system's generator: two IVs never repeat.
  EXPECT_NE(AESEncryptString(key, data).substr(0, 16), AESEncryptString(key, data).substr(0, 16));
}

TEST(Passwords, Windows1252Bytes) {
  // WideToAnsi maps each UTF-16 character to one Windows-1252 byte. Latin-1 letters keep their
  // values, the euro, trade mark and Y-diaeresis become 0x80, 0x99 and 0x9f, 0x81 stays 0x81, and
  // anything else becomes '?'. A surrogate pair counts as one character.
  const struct {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"plain", "plain"},
      {u"p\u00e4ss\u00f6", "p\xe4ss\xf6"},
      {u"\u20ac\u2122\u0178", "\x80\x99\x9f"},
      {u"\u0081", "\x81"},              // undefined in the code page: carried as itself
      {u"\u0100\u4e2d", "??"},          // not in the code page
      {u"a\U0001F600b", "a?b"},         // one character, one '?'
  };
  for (const auto& c : cases) EXPECT_EQ(WideToAnsi(c.text), c.bytes);
}

// ---- The Encrypt dictionary and key computation, on dictionaries set into a blank document ----

// A document whose trailer holds `encrypt` (the dictionary's text) and an ID whose first string is `id0`.
void SetEncrypt(TPDFDocument& doc, const std::string& encrypt, const std::string& id0 = "0123456789abcdef") {
  // Replaces the trailer's Encrypt entry with the parsed text and sets an ID of two equal strings.
  doc.Trailer->SetValue("Encrypt", doc.Structure->ParseText(encrypt));
  doc.Trailer->SetValue("ID", doc.Structure->NewArray({doc.Structure->NewString(id0, true),
                                                       doc.Structure->NewString(id0, true)}));
  // Clearing EncryptParsed makes the next EncryptionState call read the dictionary that was just
  // set.
  doc.EncryptParsed = false;
}

// 64 hex digits of 'a', so 32 bytes of 0xAA, which these cases use for both O and U.
const std::string kO32 = "<" + std::string(64, 'a') + ">";
// Each case completes it with a method name, any Length, and ">> >>" to close both dictionaries.
const std::string kCF = "/StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /";

TEST(EncryptDictionary, SupportedCombinationsAndTheirKeys) {
  // state is EncryptionState's answer: 1 where the dictionary is taken and U is read, and 2 where
  // it is not taken and EncryptU stays empty. keyBits is the key length in bits. aes is 0 for V2
  // filters, 1 for AESV2 and 2 for AESV3. A V2 filter with no Length anywhere gives 40 bits, a
  // Length of 128 in the Encrypt dictionary gives 128, and a Length of 16 inside the filter also
  // gives 128.
  const struct {
    std::string dict;
    int32_t state, keyBits;
    uint8_t aes;
  } cases[] = {
      {"/V 1 /R 2 /Length 128", 1, 40, 0},  // V 1 R 2 ignores Length
      {"/V 1 /R 3 /Length 64", 1, 64, 0},
      {"/V 2 /R 3 /Length 128", 1, 128, 0},
      {"/V 2 /R 3", 1, 40, 0},
      {"/V 4 /R 4 " + kCF + "AESV2 >> >>", 1, 128, 1},
      {"/V 4 /R 4 " + kCF + "AESV2 /Length 16 >> >>", 1, 128, 1},
      {"/V 4 /R 4 " + kCF + "V2 /Length 16 >> >>", 1, 128, 0},
      {"/V 4 /R 4 /Length 128 " + kCF + "V2 >> >>", 1, 128, 0},  // the filter takes the dictionary's Length
      {"/V 4 /R 4 " + kCF + "V2 >> >>", 1, 40, 0},
      {"/V 4 /R 4 " + kCF + "None >> >>", 2, 0, 0},
      {"/V 4 /R 4 /StrF /Identity /StmF /StdCF /CF << /StdCF << /CFM /AESV2 >> >>", 2, 0, 0},
      {"/V 5 /R 6 " + kCF + "AESV3 /Length 32 >> >>", 1, 256, 2},
      {"/V 5 /R 5 " + kCF + "AESV3 >> >>", 1, 128, 2},
      {"/V 5 /R 6 " + kCF + "AESV2 >> >>", 2, 0, 0},
      {"/V 3 /R 3", 2, 0, 0},
  };
  for (const auto& c : cases) {
    TPDFDocument doc;
    SetEncrypt(doc, "<< /Filter /Standard " + c.dict + " /O " + kO32 + " /U " + kO32 + " /P -4 >>");
    EXPECT_EQ(doc.EncryptionState(), c.state) << c.dict;
    EXPECT_EQ(doc.KeyLength(), c.keyBits) << c.dict;
    EXPECT_EQ(doc.EncryptAES, c.aes) << c.dict;
    // U is read only where the state is 1.
    EXPECT_EQ(doc.EncryptU.size(), c.state == 1 ? 32u : 0u) << c.dict;
  }
  // A filter other than /Standard gives state 2, and no password, not even the empty one, is
  // accepted for it.
  TPDFDocument other;
  SetEncrypt(other, "<< /Filter /FOPN_foweb /V 1 /R 2 >>");
  EXPECT_EQ(other.EncryptionState(), 2);
  other.Authenticate(u"");
  EXPECT_FALSE(other.UserAccepted || other.OwnerAccepted);
}

// Any value of the dictionary may be held in an object of its own.
TEST(EncryptDictionary, ValuesHeldInObjectsOfTheirOwn) {
  TPDFDocument doc;
  // Each call adds the parsed text as a new indirect object and returns "N 0 R" for it, so values
  // nest several levels deep: Length sits in an object inside the filter's object, which is inside
  // the CF object.
  auto object = [&doc](const std::string& text) {
    return std::to_string(doc.AddIndirectObject(doc.Structure->ParseText(text), true)->Number) + " 0 R";
  };
  const std::string filter = object("<< /CFM /AESV3 /Length " + object("32") + " >>");
  const std::string filters = object("<< /StdCF " + filter + " >>");
  const std::string u = object("<" + std::string(96, 'b') + ">");
  SetEncrypt(doc, "<< /Filter /Standard /V " + object("5") + " /R " + object("6") + " /StrF /StdCF /StmF /StdCF /CF " +
                      filters + " /O " + object(kO32) + " /U " + u + " /OE " + object(kO32) + " /UE " +
                      object(kO32) + " /Perms " + object("<" + std::string(32, 'c') + ">") + " /P " +
                      object("-3904") + " >>");
  EXPECT_EQ(doc.EncryptionState(), 1);
  EXPECT_EQ(doc.KeyLength(), 256);
  EXPECT_EQ(doc.EncryptAES, 2);
  // U is 96 hex digits, so 48 bytes, and Perms is 32 digits, so 16 bytes; both must come through
  // the references whole.
  EXPECT_EQ(doc.EncryptU.size(), 48u);
  EXPECT_EQ(doc.EncryptPerms.size(), 16u);
  EXPECT_EQ(doc.EncryptP, -3904);
}

TEST(EncryptDictionary, PermissionsFromP) {
  // 4294967292 is 2^32 - 4 and reads as -4, which sets every flag. -1028 is -4 with the 1024 bit
  // also cleared, which turns off only Assemble. -3904 clears every bit that the flags read. 20
  // sets only the 4 and 16 bits, so only Print and Copy are on. Without a P entry the value is 0
  // and every flag is false.
  const struct {
    const char* p;
    int32_t value;
    bool shortP;
    TPDFPermissionFlags flags;
    TPDFExtendedPermissionFlags extended;
  } cases[] = {
      {"4294967292", -4, false, {true, true, true, true}, {true, true, true, true}},
      {"-1028", -1028, false, {true, true, true, true}, {true, true, false, true}},
      {"-3904", -3904, false, {false, false, false, false}, {false, false, false, false}},
      {"20", 20, true, {true, true, false, false}, {false, false, false, false}},
      {"", 0, true, {}, {}},
  };
  for (const auto& c : cases) {
    TPDFDocument doc;
    // An empty p leaves P out of the dictionary.
    const std::string p = *c.p ? std::string(" /P ") + c.p : "";
    SetEncrypt(doc, "<< /Filter /Standard /V 1 /R 2" + p + " >>");
    EXPECT_EQ(doc.EncryptionState(), 1);
    EXPECT_EQ(doc.EncryptP, c.value) << c.p;
    EXPECT_EQ(doc.Permissions, c.value) << c.p;
    EXPECT_EQ(doc.ShortPermissions, c.shortP) << c.p;
    const auto& f = doc.PermissionFlags;
    const auto& e = doc.ExtendedPermissionFlags;
    EXPECT_EQ(std::make_tuple(f.Print, f.Copy, f.Modify, f.Annotate),
              std::make_tuple(c.flags.Print, c.flags.Copy, c.flags.Modify, c.flags.Annotate)) << c.p;
    EXPECT_EQ(std::make_tuple(e.FillForms, e.ExtractForAccessibility, e.Assemble, e.PrintHighQuality),
              std::make_tuple(c.extended.FillForms, c.extended.ExtractForAccessibility, c.extended.Assemble,
                              c.extended.PrintHighQuality)) << c.p;
  }
}

// The file key computed by the user check, against the standard's formula written out here.
TEST(KeyComputation, InputsOfTheFileKey) {
  // U is the single byte <00>, so the user check fails, yet WorkKey must hold the key computed on
  // the way, and that key is compared here.
  const std::string o(32, '\xaa');
  const std::string id0 = "0123456789abcdef";
  const struct {
    const char* name;
    std::string dict;
    // keyInput is the MD5 input: the padding, O, P as four little-endian bytes, the ID's first
    // string and, with EncryptMetadata false, four 0xFF bytes. -4 enters as FC FF FF FF and -1 as
    // FF FF FF FF.
    std::string keyInput;
    size_t keyBytes;
    // In the R3 and R4 cases the digest is hashed 50 more times, each time over its first keyBytes
    // bytes.
    bool rounds;
  } cases[] = {
      {"P 4294967292 enters as FC FF FF FF", "/V 1 /R 2 /P 4294967292", kPadding + o + "\xFC\xFF\xFF\xFF" + id0, 5,
       false},
      {"EncryptMetadata false appends FF FF FF FF", "/V 4 /R 4 /EncryptMetadata false " + kCF + "AESV2 >> >> /P -4",
       kPadding + o + "\xFC\xFF\xFF\xFF" + id0 + "\xFF\xFF\xFF\xFF", 16, true},
      {"R 3 with 128 bits", "/V 2 /R 3 /Length 128 /P -1", kPadding + o + "\xFF\xFF\xFF\xFF" + id0, 16, true},
  };
  for (const auto& c : cases) {
    TPDFDocument doc;
    SetEncrypt(doc, "<< /Filter /Standard " + c.dict + " /O <" + std::string(64, 'a') + "> /U <00> >>", id0);
    EXPECT_FALSE(doc.CheckUserPassword(u"")) << c.name;
    std::string digest = Md5(c.keyInput);
    if (c.rounds)
      for (int i = 0; i < 50; ++i) digest = Md5(digest.substr(0, c.keyBytes));
    // Only the first keyBytes bytes form the key: 5 for 40 bits and 16 for 128 bits.
    EXPECT_EQ(doc.WorkKey, digest.substr(0, c.keyBytes)) << c.name;
  }
}

TEST(KeyComputation, ObjectKeys) {
  TPDFDocument doc;
  SetEncrypt(doc, "<< /Filter /Standard /V 4 /R 4 " + kCF + "AESV2 >> >> /P -4 >>");
  // The dictionary is put behind a reference to object 9 and read once more before the fields
  // below are set by hand, so that ObjectKey works with the number, mode and file key given here
  // and no password is needed.
  doc.Trailer->SetValue("Encrypt", doc.Structure->NewIndRef(9, 0));
  doc.EncryptParsed = false;
  doc.EncryptionState();
  doc.EncryptObjectNumber = 9;
  doc.CryptMode = kCryptAES128;
  doc.FileKey = std::string(16, '\x11');
  // For AES-128 the key is the MD5 of the file key, the object number's three low bytes and the
  // generation's two low bytes, least significant first, and "sAlT": 0x030201 gives 01 02 03 and
  // 0x0504 gives 04 05.
  EXPECT_EQ(doc.ObjectKey(0x030201, 0x0504), Md5(doc.FileKey + "\x01\x02\x03\x04\x05" + "sAlT"));
  // The Encrypt dictionary's own object gets no key, so its strings are neither encrypted nor
  // decrypted.
  EXPECT_EQ(doc.ObjectKey(9, 0), "") << "the Encrypt dictionary's object";
  doc.CryptMode = kCryptRC4_40;
  doc.FileKey = "12345";
  // For RC4 with a 5-byte file key, the digest is cut to 5 + 5 = 10 bytes; object 7 with
  // generation 0 adds 07 00 00 00 00.
  EXPECT_EQ(doc.ObjectKey(7, 0), Md5(std::string("12345") + "\x07" + std::string(4, '\0')).substr(0, 10));
}

// ---- Whole files ----

// Three pages, content streams, a form of a few kilobytes, Info strings (one in UTF-16) and an XMP
// Metadata stream.
std::string SourceFile() {
  // Object 11 is reached only through the trailer's Info entry and object 12 only through Extra,
  // which is why the comparison below starts from those trailer entries as well as Root. Page 5
  // draws streams 6 and 8 through a contents array.
  test::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 13 0 R /Names << /Dests << /Names [(Intro) [3 0 R /Fit]] >> >> >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources 9 0 R >>");
  b.Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Resources 9 0 R >>");
  b.Obj(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [6 0 R 8 0 R] /Resources 9 0 R >>");
  b.StreamObj(6, "", "BT /F1 24 Tf 72 700 Td (First page) Tj ET");
  b.StreamObj(7, "", "BT /F1 12 Tf 72 650 Td (Second \\(page\\) with a longer line of text) Tj ET");
  b.StreamObj(8, "", "0.5 0.25 -1.5 rg 100 100 200 150 re f");
  b.Obj(9, "<< /Font << /F1 10 0 R >> /XObject << /X1 14 0 R >> /ProcSet [/PDF /Text] >>");
  b.Obj(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // The Title uses octal escapes and the Author is a hex string beginning FE FF, so both ways of
  // writing a string pass through encryption.
  b.Obj(11, "<< /Title (Sample \\351t\\351) /Author <FEFF004A00F6> /Subject (x) /Keywords () >>");
  b.Obj(12, "[(a string in an array) <00ff10>]");
  b.StreamObj(13, "/Type /Metadata /Subtype /XML",
              "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
              "<?xpacket end='w'?>");
  std::string drawing;
  for (int i = 0; i < 200; ++i) drawing += std::to_string(i) + " 0 m 10 " + std::to_string(i) + " l S\n";
  b.StreamObj(14, "/Type /XObject /Subtype /Form /BBox [0 0 10 200]", drawing);
  b.XRefTable().Trailer("/Size 15 /Root 1 0 R /Info 11 0 R /Extra 12 0 R").StartXRef(b.At("xref"));
  return b.str();
}

// Compares two documents by meaning from the trailer's Root, Info and Extra, following references:
// dictionary keys as sets, numbers by value, strings by bytes, streams by decoded data (the tool may
// compress them). Object numbers may differ; the tool renumbers.
class GraphCompare {
 public:
  // Checks a reference first, then the type tag, then streams, dictionaries, arrays, strings,
  // numbers and finally the text form. Each mismatch goes through Fail and the recursion stops at
  // once, so why holds the first path that differed.
  bool Same(TPDFObject* a, TPDFObject* b, const std::string& path) {
    if (auto* ra = As<TPDFIndRef>(a)) {
      auto* rb = As<TPDFIndRef>(b);
      if (!rb) return Fail(path, a, b);
      // The pair goes into pairs_ before the references are resolved, so a cycle such as a page's
      // Parent leading back to its tree returns true on the second visit, and each pair is
      // compared once.
      if (!pairs_.insert({ra->Number, rb->Number}).second) return true;
      return Same(ra->Resolve(), rb->Resolve(), path);
    }
    // From here on both sides share a type tag, so each cast of b below yields the same type as
    // the cast of a.
    if (!a || !b || a->TypeTag != b->TypeTag) return Fail(path, a, b);
    if (auto* sa = As<TPDFStream>(a)) {
      auto* sb = As<TPDFStream>(b);
      if (sa->DecodedData() != sb->DecodedData()) return Fail(path + " data", a, b);
      // Length, Filter and DecodeParms may differ because the data is compared decoded.
      return SameDict(sa->Dictionary(), sb->Dictionary(), path, {"Length", "Filter", "DecodeParms"});
    }
    // The tool marks AES-256 files with an extension entry in the catalog.
    if (auto* da = As<TPDFDictionary>(a)) return SameDict(da, As<TPDFDictionary>(b), path, {"Extensions"});
    if (auto* aa = As<TPDFArray>(a)) {
      auto* ab = As<TPDFArray>(b);
      if (aa->Count() != ab->Count()) return Fail(path, a, b);
      for (int32_t i = 0; i < aa->Count(); ++i)
        if (!Same(aa->Items(i), ab->Items(i), path + "[" + std::to_string(i) + "]")) return false;
      return true;
    }
    // The || chains with Fail, which records the path and returns false.
    if (auto* sa = As<TPDFString>(a)) return sa->Value() == As<TPDFString>(b)->Value() || Fail(path, a, b);
    if (auto* na = As<TPDFNumeric>(a)) return na->Value == As<TPDFNumeric>(b)->Value || Fail(path, a, b);
    return a->ToString() == b->ToString() || Fail(path, a, b);
  }
  // The path and both values of the last mismatch; it stays empty until a mismatch is found.
  std::string why;

 private:
  bool SameDict(TPDFDictionary* a, TPDFDictionary* b, const std::string& path, const std::set<std::string>& skip) {
    // The dictionary's keys without the skipped ones, as a sorted set, so key order does not
    // matter.
    auto keys = [&](TPDFDictionary* d) {
      std::set<std::string> out;
      for (int32_t i = 0; i < d->Count(); ++i)
        if (!skip.count(d->Pair(i).Key->Name)) out.insert(d->Pair(i).Key->Name);
      return out;
    };
    if (keys(a) != keys(b)) return Fail(path + " keys", a, b);
    for (const std::string& key : keys(a))
      if (!Same(a->GetValue(key), b->GetValue(key), path + "/" + key)) return false;
    return true;
  }
  bool Fail(const std::string& path, TPDFObject* a, TPDFObject* b) {
    why = path + ": " + (a ? a->ToString().substr(0, 200) : "<none>") + " vs " +
          (b ? b->ToString().substr(0, 200) : "<none>");
    return false;
  }
  // Object-number pairs already matched, kept across all calls on one GraphCompare.
  std::set<std::pair<int32_t, int32_t>> pairs_;
};

::testing::AssertionResult SameContent(TPDFDocument& ours, TPDFDocument& plain) {
  GraphCompare compare;
  // One GraphCompare serves all three entries, so objects shared between Root, Info and Extra are
  // compared only once.
  for (const char* key : {"Root", "Info", "Extra"}) {
    if (!compare.Same(ours.Trailer->GetValue(key), plain.Trailer->GetValue(key), key))
      return ::testing::AssertionFailure() << compare.why;
  }
  return ::testing::AssertionSuccess();
}

// Every object encrypted for writing as the save road does (the Encrypt dictionary's own object as it
// stands, object and cross-reference streams left out, objects of object streams written plainly), then
// decrypted again. The file has a classic table and the document's trailer.
std::string WriteKeptEncrypted(TPDFDocument& doc) {
  test::PdfBuilder b("%PDF-1.7\n");
  int32_t highest = 0;
  for (size_t i = 0; i < doc.Objects.size(); ++i) {
    TPDFIndObj& object = *doc.Objects[i];
    TPDFObject* value = object.Value();
    const auto* stream = As<TPDFStream>(value);
    const std::string type = stream ? stream->Dictionary()->TypeName() : "";
    // Object streams and cross-reference streams are skipped; the classic table written below
    // lists the objects instead.
    if (type == "ObjStm" || type == "XRef") continue;
    const bool own = object.Number == doc.EncryptObjectNumber;
    // Encrypt puts the value in its encrypted form only while it is written; Decrypt afterwards
    // restores the value in memory, which the tests then compare with the plain document.
    if (!own) object.Encrypt();
    b.Obj(object.Number, value ? value->ToString() : "null", object.Generation);
    if (!own) object.Decrypt();
    highest = std::max(highest, object.Number);
  }
  // Size is one past the highest number written, so a highest object of 14 gives 15.
  doc.Trailer->SetValue("Size", doc.Structure->NewNumber(highest + 1));
  // DecodeParms is removed so that it is not copied into the classic trailer.
  doc.Trailer->Remove("DecodeParms");
  std::string trailer = doc.Trailer->ToString();
  // The builder's Trailer wraps its text in "<<" and ">>" itself, so the outer pair is stripped
  // here: "<< /Size 15 >>" becomes " /Size 15 ".
  trailer = trailer.substr(2, trailer.rfind(">>") - 2);
  b.XRefTable().Trailer(trailer).StartXRef(b.At("xref"));
  return b.str();
}

// Layouts other writers use, made from the tool's output (a classic table, offsets kept).
using FileEdit = std::string (*)(const std::string&);

// The crypt filter without a Length of its own: the Encrypt dictionary's Length (128) gives the key.
std::string DropFilterLength(const std::string& file) {
  std::string out = file;
  const size_t filter = out.find("/StdCF <<");
  const size_t length = out.find("/Length 16", filter);
  if (filter == std::string::npos || length == std::string::npos) return {};
  // Ten spaces take the place of the ten bytes of "/Length 16", so every offset in the table stays
  // right. The search starts at the filter, which leaves the Encrypt dictionary's own Length in
  // place. An empty result tells SetUp that the layout was not found.
  out.replace(length, 10, std::string(10, ' '));
  return out;
}

// /CF as a reference to a new object added by an incremental update.
std::string IndirectCryptFilters(const std::string& file) {
  // The filters dictionary moves into a new object numbered with the old Size, and its old place
  // is padded with spaces to the same length so that offsets hold. An update section then lists
  // only that object, with the last trailer copied, Size one higher and Prev set to the old
  // startxref.
  const size_t cf = file.find("/CF << /StdCF <<");
  const size_t cfEnd = file.find(">> >>", cf);
  const size_t trailer = file.rfind("trailer");
  const size_t startxref = file.rfind("startxref");
  if (cf == std::string::npos || cfEnd == std::string::npos || trailer == std::string::npos) return {};
  const size_t sizeAt = file.find("/Size ", trailer);
  const int size = std::stoi(file.substr(sizeAt + 6));
  std::string out = file;
  // cf + 4 skips "/CF ", and cfEnd + 5 takes in the closing ">> >>".
  const std::string filters = file.substr(cf + 4, cfEnd + 5 - cf - 4);
  const std::string ref = "/CF " + std::to_string(size) + " 0 R";
  out.replace(cf, cfEnd + 5 - cf, ref + std::string(cfEnd + 5 - cf - ref.size(), ' '));
  // trailer + 7 skips the keyword, so the text up to "startxref" is the trailer dictionary.
  std::string dict = file.substr(trailer + 7, startxref - trailer - 7);
  dict.replace(dict.find("/Size " + std::to_string(size)), 6 + std::to_string(size).size(),
               "/Size " + std::to_string(size + 1));
  // startxref + 10 skips "startxref" and one line break, leaving the offset of the old table.
  dict.insert(dict.rfind(">>"), "/Prev " + std::to_string(std::stoll(file.substr(startxref + 10))) + " ");
  const size_t at = out.size();
  out += std::to_string(size) + " 0 obj\n" + filters + "\nendobj\n";
  const size_t xref = out.size();
  char line[32];
  // One 20-byte table line: a 10-digit offset, generation 00000 and "n".
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
  out += "xref\n" + std::to_string(size) + " 1\n" + line + "trailer" + dict + "startxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

// Values of the Encrypt dictionary as references to objects of their own, written in the clear like the
// dictionary, by an incremental update that rewrites the dictionary.
std::string IndirectEncryptValues(const std::string& file, std::initializer_list<const char*> keys) {
  // The Encrypt dictionary is found through the last trailer's reference and its "\nN 0 obj"
  // header. Each listed key it holds moves to a new object numbered from the old Size upward and
  // is replaced by a reference, and the dictionary is then written again under its own number. The
  // std::map orders the bodies by number, and each body gets a one-entry table subsection that
  // points to where it is appended.
  const size_t trailer = file.rfind("trailer");
  const size_t startxref = file.rfind("startxref");
  if (trailer == std::string::npos || startxref == std::string::npos) return {};
  TPDFStructure s;
  auto* tail = As<TPDFDictionary>(s.ParseText(file.substr(trailer + 7, startxref - trailer - 7)));
  const auto* encrypt = tail ? As<TPDFIndRef>(tail->GetValue("Encrypt")) : nullptr;
  const auto* size = tail ? As<TPDFNumeric>(tail->GetValue("Size")) : nullptr;
  if (!encrypt || !size) return {};
  const std::string header = "\n" + std::to_string(encrypt->Number) + " 0 obj";
  const size_t at = file.find(header);
  if (at == std::string::npos) return {};
  auto* dict = As<TPDFDictionary>(s.ParseText(file.substr(at + header.size())));
  if (!dict) return {};
  // next starts at Size, the first unused number, and ends one past the last new object, which
  // makes it the new Size.
  int32_t next = static_cast<int32_t>(size->AsInteger());
  std::map<int32_t, std::string> bodies;
  for (const char* key : keys) {
    TPDFObject* value = dict->GetValue(key);
    if (!value) continue;
    bodies[next] = value->ToString();
    dict->SetValue(key, s.NewIndRef(next++, 0));
  }
  // The rewritten dictionary keeps its object number, so this update replaces the old one.
  bodies[encrypt->Number] = dict->ToString();
  std::string out = file;
  std::string table = "xref\n";
  for (const auto& [number, body] : bodies) {
    table += std::to_string(number) + " 1\n" + test::XRefLine(static_cast<int64_t>(out.size()), 0, 'n');
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = out.size();
  tail->SetValue("Size", s.NewNumber(next));
  // Prev points back to the file's previous table.
  tail->SetValue("Prev", s.NewNumber(static_cast<double>(std::stoll(file.substr(startxref + 10)))));
  out += table + "trailer\n" + tail->ToString() + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The tool reads P and Length from objects of their own, but not the password strings; poppler reads both.
std::string IndirectNumbers(const std::string& file) { return IndirectEncryptValues(file, {"P", "Length"}); }
// Besides P and Length, this also moves O, U, OE, UE and Perms.
std::string IndirectAll(const std::string& file) {
  return IndirectEncryptValues(file, {"O", "U", "OE", "UE", "Perms", "P", "Length"});
}

// Whether an independent reader opens the file with the password: qpdf, or poppler's pdfinfo for files
// qpdf cannot read.
::testing::AssertionResult ReaderOpens(const fs::path& file, const std::string& password, bool qpdf) {
  // Success is the reader's exit status; pdfinfo gets the password as both owner and user
  // password. On failure the command and its output are attached.
  bool ok = false;
  const std::string command = qpdf ? "qpdf --check --password='" + password + "' " + Quote(file) + " 2>&1"
                                   : "pdfinfo -opw '" + password + "' -upw '" + password + "' " + Quote(file) + " 2>&1";
  const std::string output = RunCommand(command, &ok);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << command << "\n" << output;
}

struct QpdfCase {
  const char* name;
  const char* encrypt;  // qpdf arguments after the passwords
  // The user password as UTF-8 bytes, which User turns into UTF-16.
  const char* user;
  // Whether the tool generates object streams or disables them.
  bool objectStreams;
  // Applied to the tool's output before any test reads it.
  FileEdit edit = nullptr;
  // False where the edited file is checked with pdfinfo instead of qpdf.
  bool qpdfReadsEdit = true;
};

void PrintTo(const QpdfCase& c, std::ostream* os) { *os << c.name; }

class EncryptedFiles : public ::testing::TestWithParam<QpdfCase> {
 protected:
  // The source is encrypted by the tool with the case's options and the owner password "owner pw".
  // Any edit is applied, written back and checked in an independent reader, and plain_ is loaded
  // from the unencrypted source for the comparisons.
  void SetUp() override {
    if (!test::QpdfAvailable()) GTEST_SKIP() << "qpdf is not installed";
    dir_ = test::FreshTempDir("pdfdoc_sec", GetParam().name);
    WriteFile(dir_ / "source.pdf", SourceFile());
    const QpdfCase& c = GetParam();
    bool ok = false;
    // --allow-weak-crypto lets the tool write the RC4 cases.
    const std::string command = std::string("qpdf --allow-weak-crypto ") +
                                (c.objectStreams ? "--object-streams=generate " : "--object-streams=disable ") +
                                "--encrypt '" + c.user + "' 'owner pw' " + c.encrypt + " -- " +
                                Quote(dir_ / "source.pdf") + " " + Quote(dir_ / "enc.pdf") + " 2>&1";
    const std::string output = RunCommand(command, &ok);
    ASSERT_TRUE(ok) << command << "\n" << output;
    encrypted_ = ReadFile(dir_ / "enc.pdf");
    if (c.edit) {
      encrypted_ = c.edit(encrypted_);
      // An edit returns "" when it cannot find the text it replaces.
      ASSERT_FALSE(encrypted_.empty()) << "the tool's layout changed";
      WriteFile(dir_ / "enc.pdf", encrypted_);
      if (!c.qpdfReadsEdit && !test::PdfinfoAvailable()) GTEST_SKIP() << "pdfinfo is not installed";
      ASSERT_TRUE(ReaderOpens(dir_ / "enc.pdf", "owner pw", c.qpdfReadsEdit)) << "the edited file must stay valid";
    }
    // LoadFromBytes returns 0 on success.
    ASSERT_EQ(plain_.LoadFromBytes(SourceFile(), u""), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    // dir_ is empty when the test was skipped before the directory was made.
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  std::u16string User() const {
    const std::string user = GetParam().user;
    std::u16string out;
    // The passwords here are ASCII or two-byte UTF-8 Latin letters.
    for (size_t i = 0; i < user.size(); ++i) {
      const auto c = static_cast<uint8_t>(user[i]);
      if (c >= 0xC0 && i + 1 < user.size()) {
        // A lead byte of 0xC0 or more combines its low five bits with the next byte's low six: C3
        // A4 gives (3 << 6) | 0x24 = 0xE4.
        out += static_cast<char16_t>(((c & 0x1F) << 6) | (static_cast<uint8_t>(user[++i]) & 0x3F));
      } else {
        out += static_cast<char16_t>(c);
      }
    }
    return out;
  }

  fs::path dir_;
  std::string encrypted_;
  TPDFDocument plain_;
};

TEST_P(EncryptedFiles, PasswordsThatOpen) {
  const bool emptyUser = *GetParam().user == '\0';
  // With an empty user password, the empty string opens the file as user; otherwise it is refused
  // with status 1, as is "wrong". The owner password sets OwnerAccepted and leaves UserAccepted
  // false.
  const struct {
    std::u16string password;
    uint8_t status;
    bool user, owner;
  } cases[] = {
      {u"", static_cast<uint8_t>(emptyUser ? 0 : 1), emptyUser, false},
      {User(), 0, true, false},
      {u"owner pw", 0, false, true},
      {u"wrong", 1, false, false},
  };
  for (const auto& c : cases) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(encrypted_, c.password), c.status) << std::string(c.password.begin(), c.password.end());
    if (c.status != 0) continue;
    EXPECT_EQ(doc.UserAccepted, c.user || (emptyUser && c.password.empty()));
    EXPECT_EQ(doc.OwnerAccepted, c.owner);
    EXPECT_EQ(doc.EmptyUserPassword, emptyUser);
    EXPECT_EQ(doc.EncryptionState(), 1);
    // Every accepted password must yield the same content as the plain source.
    EXPECT_TRUE(SameContent(doc, plain_));
  }
}

TEST_P(EncryptedFiles, KeptEncryptedRoundTrip) {
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(encrypted_, User()), 0);
  // The page tree's walk decrypts the objects that a value reaches through objects not decrypted yet: Info
  // and Extra are not used on load.
  doc.WalkReferences(doc.Trailer);
  for (const char* key : {"Info", "Extra"}) {
    TPDFIndObj* object = doc.FindObject(As<TPDFIndRef>(doc.Trailer->GetValue(key))->Number);
    ASSERT_TRUE(object);
    // After the walk from the trailer, Info and Extra must be loaded and marked modified.
    EXPECT_TRUE(object->Loaded && object->Modified) << key;
  }
  // Extra's string must come back decrypted.
  EXPECT_EQ(As<TPDFString>(As<TPDFArray>(doc.Trailer->GetValue("Extra", true))->Items(0))->Value(),
            "a string in an array");
  // A cross-reference stream is never encrypted, so taking its value must leave its rows readable.
  for (const auto& object : doc.Objects) {
    auto* stream = As<TPDFStream>(object->Value());
    if (!stream || stream->Dictionary()->TypeName() != "XRef") continue;
    const auto* w = As<TPDFArray>(stream->Dictionary()->GetValue("W"));
    ASSERT_TRUE(w);
    int64_t row = 0;
    // The row width is the sum of the W entries, for example 1 + 4 + 2 = 7, and the decoded data
    // must be a whole number of rows.
    for (int32_t i = 0; i < w->Count(); ++i) row += As<TPDFNumeric>(w->Items(i))->AsInteger();
    const std::string rows = stream->DecodedData();
    EXPECT_TRUE(row > 0 && !rows.empty() && rows.size() % row == 0) << "cross-reference stream " << object->Number;
  }
  const std::string written = WriteKeptEncrypted(doc);
  // The values in memory are decrypted again after each object was written.
  EXPECT_TRUE(SameContent(doc, plain_));
  // The first page's text must not appear in the clear among the written bytes.
  EXPECT_EQ(written.find("First page"), std::string::npos) << "a content stream was written in the clear";
  WriteFile(dir_ / "kept.pdf", written);
  bool ok = false;
  // The tool, given the owner password, must check the written file without error.
  const std::string check = RunCommand("qpdf --check --password='owner pw' " + Quote(dir_ / "kept.pdf") + " 2>&1", &ok);
  EXPECT_TRUE(ok) << check;
  TPDFDocument again;
  ASSERT_EQ(again.LoadFromBytes(written, User()), 0);
  EXPECT_TRUE(SameContent(again, plain_));
}

// The save road keeps the file encrypted: it opens in the tool and here with its passwords, with the same
// content.
class SavedEncrypted : public EncryptedFiles {};

TEST_P(SavedEncrypted, OpensWithItsPasswords) {
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(encrypted_, User()), 0);
  // The saved file is checked with both passwords, by the same reader that checked the edited
  // source.
  const std::string saved = doc.SaveToString(false);
  ASSERT_FALSE(saved.empty());
  WriteFile(dir_ / "saved.pdf", saved);
  for (const std::string& password : {std::string(GetParam().user), std::string("owner pw")}) {
    EXPECT_TRUE(ReaderOpens(dir_ / "saved.pdf", password, GetParam().qpdfReadsEdit));
  }
  TPDFDocument again;
  ASSERT_EQ(again.LoadFromBytes(saved, User()), 0);
  EXPECT_TRUE(SameContent(again, plain_));
  TPDFDocument owner;
  ASSERT_EQ(owner.LoadFromBytes(saved, u"owner pw"), 0);
  EXPECT_TRUE(owner.OwnerAccepted);
}

// Every case here carries an edit, so the save must handle Encrypt values held in objects of their
// own; the IndirectAll cases are read by pdfinfo.
INSTANTIATE_TEST_SUITE_P(
    Qpdf, SavedEncrypted,
    ::testing::Values(QpdfCase{"rc4_128_indirect_all", "128 --use-aes=n", "user", false, IndirectAll, false},
                      QpdfCase{"aes128_indirect_numbers", "128 --use-aes=y", "user", false, IndirectNumbers},
                      QpdfCase{"aes128_indirect_all", "128 --use-aes=y", "", false, IndirectAll, false},
                      QpdfCase{"aes128_user_indirect_all", "128 --use-aes=y", "user", false, IndirectAll, false},
                      QpdfCase{"aes256_r5_indirect_all", "256 --force-R5", "", false, IndirectAll, false},
                      QpdfCase{"aes256_r5_user_indirect_all", "256 --force-R5", "user", false, IndirectAll, false},
                      QpdfCase{"aes256_r6_indirect_numbers", "256", "user", false, IndirectNumbers},
                      QpdfCase{"aes256_r6_indirect_all", "256", "", false, IndirectAll, false},
                      QpdfCase{"aes256_r6_user_indirect_all", "256", "user", false, IndirectAll, false}),
    [](const ::testing::TestParamInfo<QpdfCase>& info) { return std::string(info.param.name); });

// Files with a classic table and an empty user password, whose table is then damaged.
class DamagedTable : public EncryptedFiles {};

TEST_P(DamagedTable, OpensWithTheEmptyPassword) {
  // The last "\nxref\n" plus one is the "x" of the table's keyword, and the table runs from there
  // up to "trailer".
  const size_t xref = encrypted_.rfind("\nxref\n") + 1;
  const size_t trailer = encrypted_.find("trailer", xref);
  ASSERT_NE(trailer, std::string::npos);
  // Overwriting the table with spaces keeps every offset but leaves no table; removing it also
  // shifts everything after it, so the startxref value no longer points at a table.
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"table overwritten", encrypted_.substr(0, xref) + std::string(trailer - xref, ' ') + encrypted_.substr(trailer)},
      {"table removed", encrypted_.substr(0, xref) + encrypted_.substr(trailer)},
  };
  for (const auto& c : cases) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(c.file, u""), 0) << c.name;
    // Rebuilt must be set: the objects are found without the table and then decrypted with the
    // empty password.
    EXPECT_TRUE(doc.Rebuilt) << c.name;
    EXPECT_EQ(doc.EncryptionState(), 1) << c.name;
    EXPECT_TRUE(SameContent(doc, plain_)) << c.name;
  }
}

std::string CaseName(const ::testing::TestParamInfo<QpdfCase>& info) { return info.param.name; }

// Every case uses an empty user password, because the test opens with "".
INSTANTIATE_TEST_SUITE_P(Qpdf, DamagedTable,
                         ::testing::Values(QpdfCase{"rc4_40", "40", "", false},
                                           QpdfCase{"rc4_128", "128 --use-aes=n", "", false},
                                           QpdfCase{"aes128", "128 --use-aes=y", "", false},
                                           QpdfCase{"aes256_r5", "256 --force-R5", "", false},
                                           QpdfCase{"aes256_r6", "256", "", false}),
                         CaseName);

// The Latin passwords are UTF-8 here and become ä and ö through User.
INSTANTIATE_TEST_SUITE_P(
    Qpdf, EncryptedFiles,
    ::testing::Values(QpdfCase{"rc4_40", "40", "", false}, QpdfCase{"rc4_40_user", "40", "user", false},
                      QpdfCase{"rc4_128", "128 --use-aes=n", "", false},
                      QpdfCase{"rc4_128_user", "128 --use-aes=n", "user", false},
                      QpdfCase{"rc4_128_latin", "128 --use-aes=n", "p\xc3\xa4ss\xc3\xb6", false},
                      QpdfCase{"rc4_128_objstm", "128 --use-aes=n", "", true},
                      QpdfCase{"rc4_128_v4", "128 --use-aes=n --force-V4", "", false},
                      QpdfCase{"rc4_128_v4_no_filter_length", "128 --use-aes=n --force-V4", "", false, DropFilterLength},
                      QpdfCase{"rc4_128_v4_user_no_filter_length", "128 --use-aes=n --force-V4", "user", false,
                               DropFilterLength},
                      QpdfCase{"aes128", "128 --use-aes=y", "", false},
                      QpdfCase{"aes128_user_objstm", "128 --use-aes=y", "user", true},
                      QpdfCase{"aes128_clear_metadata", "128 --use-aes=y --cleartext-metadata", "", false},
                      QpdfCase{"aes256_r6", "256", "", false}, QpdfCase{"aes256_r6_user", "256", "user", false},
                      QpdfCase{"aes256_r6_objstm", "256", "", true},
                      QpdfCase{"aes256_r6_user_objstm", "256", "user", true},
                      QpdfCase{"aes256_r6_latin", "256", "p\xc3\xa4ss\xc3\xb6", false},
                      QpdfCase{"aes256_r6_indirect_filters", "256", "", false, IndirectCryptFilters},
                      QpdfCase{"aes256_r6_user_indirect_filters", "256", "user", false, IndirectCryptFilters},
                      QpdfCase{"aes256_clear_metadata", "256 --cleartext-metadata", "user", false},
                      QpdfCase{"aes256_r5", "256 --force-R5", "", false},
                      QpdfCase{"aes256_r5_user_objstm", "256 --force-R5", "user", true}),
    CaseName);

// Object-stream files whose cross-reference stream is written anew (uncompressed, from the tool's own
// listing of the rows) with rows that point wrong: the objects are found in the object streams, which
// can be read only once decryption is set up.
class WrongObjectStreamRows : public EncryptedFiles {
 protected:
  using Rows = std::vector<std::array<int64_t, 3>>;

  // The tool lists the trailer and each row. Uncompressed rows become {1, offset, generation} and
  // compressed ones {2, stream number, index}, and numbers it does not list stay {0, 0, 0}. rows_
  // has Size entries.
  void SetUp() override {
    EncryptedFiles::SetUp();
    // A skipped or failed base SetUp leaves no file to read.
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string options = "--password='owner pw' " + Quote(dir_ / "enc.pdf");
    trailer_ = RunCommand("qpdf --show-object=trailer " + options);
    rows_.assign(static_cast<size_t>(std::stoll(Value("Size"))), {0, 0, 0});
    std::istringstream listing(RunCommand("qpdf --show-xref " + options));
    for (std::string line; std::getline(listing, line);) {
      long long number = 0, a = 0, b = 0;
      int generation = 0;
      if (std::sscanf(line.c_str(), "%lld/%d: uncompressed; offset = %lld", &number, &generation, &a) == 3) {
        rows_.at(static_cast<size_t>(number)) = {1, a, generation};
      } else if (std::sscanf(line.c_str(), "%lld/%d: compressed; stream = %lld, index = %lld", &number, &generation,
                             &a, &b) == 4) {
        rows_.at(static_cast<size_t>(number)) = {2, a, b};
      }
    }
    const size_t startxref = encrypted_.rfind("startxref");
    ASSERT_NE(startxref, std::string::npos);
    // stoll skips the line break after "startxref".
    xrefAt_ = std::stoll(encrypted_.substr(startxref + 9));
    ASSERT_EQ(encrypted_.compare(static_cast<size_t>(rows_.at(static_cast<size_t>(XRefNumber()))[1]), 1, "1"), 0)
        << "the cross-reference stream's own row";
  }

  // A trailer value as the tool prints it (" /Key value" up to the next key).
  std::string Value(const std::string& key) const {
    // From " /Size 20 /Root 1 0 R >>", Value("Size") is "20": the start skips "/", the key and one
    // space, and the end is the next " /" or " >>".
    const size_t at = trailer_.find("/" + key + " ");
    if (at == std::string::npos) return {};
    const size_t from = at + key.size() + 2;
    return trailer_.substr(from, std::min(trailer_.find(" /", from), trailer_.find(" >>", from)) - from);
  }
  int32_t XRefNumber() const {
    // The object whose uncompressed row points at startxref's offset, which is the cross-reference
    // stream; 0 when no row does.
    for (size_t n = 0; n < rows_.size(); ++n)
      if (rows_[n][0] == 1 && rows_[n][1] == xrefAt_) return static_cast<int32_t>(n);
    return 0;
  }
  // The file up to its cross-reference stream, then that stream with `rows`.
  std::string WithRows(const Rows& rows) const {
    // The file is kept up to the old stream, and the new stream starts at the same offset, so
    // startxref stays as it was. W [1 4 2] gives one byte of type, four bytes of offset or stream
    // number, and two bytes of generation or index. Only the trailer keys listed are carried over.
    test::PdfBuilder b(encrypted_.substr(0, static_cast<size_t>(xrefAt_)));
    std::string entries = "/Type /XRef /W [1 4 2]";
    for (const char* key : {"Size", "Root", "Info", "Extra", "ID", "Encrypt"})
      if (!Value(key).empty()) entries += std::string(" /") + key + " " + Value(key);
    b.StreamObj(XRefNumber(), entries, test::PackXRefRows({1, 4, 2}, rows));
    return b.StartXRef(xrefAt_).str();
  }

  std::string trailer_;
  Rows rows_;
  int64_t xrefAt_ = 0;
};

TEST_P(WrongObjectStreamRows, EveryObjectIsFound) {
  std::vector<std::pair<std::string, Rows>> cases = {{"rows as listed", rows_}};
  // Each compressed row in turn naming the next member of its stream.
  for (size_t n = 0; n < rows_.size(); ++n) {
    if (rows_[n][0] != 2) continue;
    Rows rows = rows_;
    // Only the index column of this one compressed row is raised.
    ++rows[n][2];
    cases.emplace_back("index of " + std::to_string(n) + " one on", rows);
  }
  Rows allOn = rows_;
  // The bool adds 1 to compressed rows only.
  for (auto& row : allOn) row[2] += row[0] == 2;
  cases.emplace_back("every index one on", allOn);
  // Every row moved to the number below, the first one to the end.
  Rows shifted = rows_;
  // Row 0 stays in place; from row 1 on, each row takes the next row's values.
  std::rotate(shifted.begin() + 1, shifted.begin() + 2, shifted.end());
  cases.emplace_back("every row shifted", shifted);
  // Three cases are always present, so more than four needs at least two compressed rows.
  ASSERT_GT(cases.size(), 4u) << "the tool wrote no compressed rows";

  for (const auto& [name, rows] : cases) {
    SCOPED_TRACE(name);
    TPDFDocument doc;
    // Status 0 means the file loaded; every object must still be found and decrypt to the plain
    // content.
    const uint8_t status = doc.LoadFromBytes(WithRows(rows), User());
    EXPECT_EQ(status, 0);
    if (status != 0) continue;
    EXPECT_EQ(doc.EncryptionState(), 1);
    EXPECT_TRUE(SameContent(doc, plain_));
  }
}

INSTANTIATE_TEST_SUITE_P(Qpdf, WrongObjectStreamRows,
                         ::testing::Values(QpdfCase{"rc4_128_objstm", "128 --use-aes=n", "", true},
                                           QpdfCase{"aes128_user_objstm", "128 --use-aes=y", "user", true},
                                           QpdfCase{"aes256_r6_objstm", "256", "", true}),
                         CaseName);

// ---- New passwords ----

class NewEncryption : public ::testing::TestWithParam<uint8_t> {};

TEST_P(NewEncryption, WrittenFileOpensWithEitherPassword) {
  if (!test::QpdfAvailable()) GTEST_SKIP() << "qpdf is not installed";
  TPDFDocument plain;
  ASSERT_EQ(plain.LoadFromBytes(SourceFile(), u""), 0);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(SourceFile(), u""), 0);
  TPDFPermissionFlags flags{true, true, false, true};  // no modify
  TPDFExtendedPermissionFlags extended{true, false, true, true};  // no extraction
  ASSERT_TRUE(doc.SetEncryption(u"own\u00e9r", u"user", GetParam(), flags, extended));
  // -4 means every flag is set; clearing Modify (8) gives -12. The extraction flag turned off
  // clears 512 more, giving -524, except with RC4 40, where it leaves P unchanged.
  EXPECT_EQ(doc.Permissions, GetParam() == kCryptRC4_40 ? -12 : -524);
  // Objects are stored as encrypted text, the long ones in the backing file, and decrypt again on use.
  const fs::path backing = fs::temp_directory_path() / ("pdfdoc_backing_" + std::to_string(::getpid()));
  doc.BackingFileName = backing.u16string();
  // The objects are stored as encrypted text, and the long ones go to the backing file named
  // above.
  doc.EncryptAllObjects(true);
  // At least one object must have gone to the backing file.
  EXPECT_TRUE(std::any_of(doc.Objects.begin(), doc.Objects.end(), [](const auto& o) { return o->InBacking; }));
  const std::string written = WriteKeptEncrypted(doc);
  EXPECT_EQ(written.find("First page"), std::string::npos);

  const fs::path file = fs::temp_directory_path() / ("pdfdoc_newenc_" + std::to_string(::getpid()) + ".pdf");
  WriteFile(file, written);
  bool ok = false;
  const std::string check = RunCommand("qpdf --check --password=user " + Quote(file) + " 2>&1", &ok);
  EXPECT_TRUE(ok) << check;
  const std::string shown = RunCommand("qpdf --show-encryption --password=user " + Quote(file) + " 2>&1");
  // The tool's report must show that modification is not allowed.
  EXPECT_NE(shown.find("modify other: not allowed"), std::string::npos) << shown;
  fs::remove(file);

  for (const std::u16string& password : {std::u16string(u"user"), std::u16string(u"own\u00e9r")}) {
    TPDFDocument again;
    ASSERT_EQ(again.LoadFromBytes(written, password), 0);
    // Either password opens the file; only the owner password sets OwnerAccepted.
    EXPECT_EQ(again.OwnerAccepted, password != u"user");
    EXPECT_TRUE(SameContent(again, plain));
  }
  TPDFDocument refused;
  // The user password is not empty, so "" is refused with status 1.
  EXPECT_EQ(refused.LoadFromBytes(written, u""), 1);
}

// Objects parsed only to be written are released after each save; read again, they must not be taken as
// encrypted with the new key, or the second save writes empty (AES) or garbled (RC4) strings and streams.
TEST_P(NewEncryption, EverySaveWritesTheSameContent) {
  if (!test::QpdfAvailable()) GTEST_SKIP() << "qpdf is not installed";
  const fs::path dir = test::FreshTempDir("pdfdoc_resave", std::to_string(GetParam()));
  TPDFDocument plain;
  ASSERT_EQ(plain.LoadFromBytes(SourceFile(), u""), 0);
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(SourceFile(), u""), 0);
  ASSERT_TRUE(doc.SetEncryption(u"owner", u"user", GetParam(), {true, true, true, true}, {true, true, true, true}));
  // Three saves in a row from one document: each file is read back here with the user password and
  // also decrypted by the tool, and both results must match the plain source.
  for (int save = 1; save <= 3; ++save) {
    const std::string name = "save" + std::to_string(save);
    const fs::path file = dir / (name + ".pdf");
    ASSERT_TRUE(doc.SaveToFile(file.u16string())) << name;
    TPDFDocument again;
    ASSERT_EQ(again.LoadFromBytes(ReadFile(file), u"user"), 0) << name;
    EXPECT_TRUE(SameContent(again, plain)) << name;
    // The independent tool decrypts it to the same content.
    bool ok = false;
    const std::string output = RunCommand("qpdf --password=user --decrypt " + Quote(file) + " " +
                                              Quote(dir / (name + "_clear.pdf")) + " 2>&1",
                                          &ok);
    ASSERT_TRUE(ok) << name << ": " << output;
    TPDFDocument decrypted;
    ASSERT_EQ(decrypted.LoadFromBytes(ReadFile(dir / (name + "_clear.pdf")), u""), 0) << name;
    EXPECT_TRUE(SameContent(decrypted, plain)) << name;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

INSTANTIATE_TEST_SUITE_P(Modes, NewEncryption,
                         ::testing::Values(kCryptRC4_40, kCryptRC4_128, kCryptAES128, kCryptAES256R5, kCryptAES256R6));

// ---- A file without an ID ----

// RC4 40-bit, empty user password, no ID: the key is written out here from the standard's steps.
TEST(MissingID, FileIsDecryptedAndGetsANewID) {
  // The owner key is the first 5 bytes of the padding's MD5, and O is the padding encrypted under
  // that key.
  const std::string owner = Rc4(Md5(kPadding).substr(0, 5), kPadding);  // owner password empty as well
  // The file key is the MD5 of the padding, O and P as FC FF FF FF, cut to 5 bytes; with no ID,
  // nothing follows P.
  const std::string key = Md5(kPadding + owner + "\xFC\xFF\xFF\xFF").substr(0, 5);
  // U is the padding encrypted under the file key.
  const std::string u = Rc4(key, kPadding);
  auto hex = [](const std::string& bytes) {
    std::string out = "<";
    for (unsigned char c : bytes) {
      char buf[3];
      std::snprintf(buf, sizeof buf, "%02x", c);
      out += buf;
    }
    return out + ">";
  };
  // The object key hashes the 5-byte key, the number's three bytes (n, 0, 0) and two zero
  // generation bytes, and keeps 10 bytes of the digest.
  auto objectKey = [&](int n) { return Md5(key + static_cast<char>(n) + std::string(4, '\0')).substr(0, 10); };
  test::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.Obj(3, "<< /Title " + hex(Rc4(objectKey(3), "Secret title")) + " >>");
  b.Obj(4, "<< /Filter /Standard /V 1 /R 2 /O " + hex(owner) + " /U " + hex(u) + " /P -4 >>");
  b.XRefTable().Trailer("/Size 5 /Root 1 0 R /Info 3 0 R /Encrypt 4 0 R").StartXRef(b.At("xref"));

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(b.str(), u""), 0);
  // After loading, the document is decrypted and no longer encrypted: state 0, no Encrypt entry
  // and no object 4.
  EXPECT_EQ(doc.EncryptionState(), 0);
  EXPECT_FALSE(doc.Trailer->GetValue("Encrypt"));
  EXPECT_FALSE(doc.FindObject(4)) << "the Encrypt dictionary's object is gone";
  EXPECT_EQ(doc.GetInfo("Title"), u"Secret title");
  // The new ID holds two equal 16-byte strings in hex form.
  auto* id = As<TPDFArray>(doc.Trailer->GetValue("ID"));
  ASSERT_TRUE(id);
  ASSERT_EQ(id->Count(), 2);
  auto* first = As<TPDFString>(id->Items(0));
  auto* second = As<TPDFString>(id->Items(1));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->HexForm);
  EXPECT_EQ(first->Value().size(), 16u);
  EXPECT_EQ(first->Value(), second->Value());
}

}  // namespace
}  // namespace pdf
