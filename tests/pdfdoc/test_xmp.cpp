// The XMP packet: the fresh packet's bytes, property shapes and moves, the date form, loading packets
// from other producers, and packets that are broken or hostile.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <libxml/parser.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/object.h"
#include "pdfdoc/xmp.h"
#include "tests/pdfdoc/testfiles.h"

namespace pdf {
namespace {

namespace fs = std::filesystem;

// The begin instruction a written packet opens with; the tests look for it at offset zero, which
// means nothing may come before it, neither an XML declaration nor a byte order mark kept from a
// loaded packet.
const std::string kBegin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
// The writer's padding: 1023 spaces and a newline, 1024 bytes in all. PaddedBeforeEnd looks for
// exactly this run directly before the end instruction.
const std::string kPadding = std::string(1023, ' ') + "\n";

// The four XML whitespace characters, used by Compact to decide which runs between tags may be
// dropped.
bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
// ASCII letters only, so Tags ends a name at the first digit, '_', '-' or '.': "<n0_0:e/>" gives
// the name "n", which has no colon and is dropped.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The packet without the blanks the writer puts between tags.
std::string Compact(const std::string& packet) {
  // Copies every character, but after each '>' it skips a run of blanks when the next non-blank
  // character is '<'. So "</a>\n  <b>" becomes "</a><b>", while "<x> V</x>" keeps " V" because
  // text follows the blank.
  std::string out;
  for (size_t i = 0; i < packet.size(); ++i) {
    out += packet[i];
    if (packet[i] != '>') continue;
    size_t next = i + 1;
    while (next < packet.size() && IsBlank(packet[next])) ++next;
    // Setting i to next - 1 lets the loop's ++i land on the '<', so the skipped blanks are never
    // copied.
    if (next < packet.size() && packet[next] == '<') i = next - 1;
  }
  return out;
}

// Qualified names (prefix:name) of the opening tags, in document order.
std::vector<std::string> Tags(const std::string& packet) {
  std::vector<std::string> names;
  // Visits every '<', including those of closing tags, comments and processing instructions. Their
  // next character is '/', '!' or '?', which is not a letter, so the name comes out empty and is
  // skipped.
  for (size_t at = packet.find('<'); at != std::string::npos; at = packet.find('<', at + 1)) {
    // Scans letters and colons only, so attributes and the '>' or '/>' that follow the name are
    // never part of it.
    size_t end = at + 1;
    while (end < packet.size() && (IsLetter(packet[end]) || packet[end] == ':')) ++end;
    const std::string name = packet.substr(at + 1, end - at - 1);
    const size_t colon = name.find(':');
    // Keeps only prefixed names with something on both sides of the colon. "<a/>" and "<x:/>" give
    // nothing, so the list holds qualified element names only.
    if (colon != std::string::npos && colon > 0 && colon + 1 < name.size()) names.push_back(name);
  }
  return names;
}

// The tags with the given prefix, in document order.
std::vector<std::string> Properties(const std::string& packet, const std::string& prefix) {
  std::vector<std::string> names;
  for (const std::string& name : Tags(packet))
    if (name.rfind(prefix + ":", 0) == 0) names.push_back(name);
  return names;
}

// Counts overlapping matches, since the search restarts one character past each hit: "aa" occurs
// three times in "aaaa".
size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Zero or a negative count gives an empty string.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// `body` inside a description.
std::string InDescription(const std::string& body) {
  // Declares only the x, rdf and dc namespaces and adds no xpacket instructions, so packets built
  // with it are bare documents that go straight to Load.
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
         body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// True when the padding, and not a blank more, stands directly before the end instruction, and only there.
bool PaddedBeforeEnd(const std::string& packet) {
  // rfind takes the last end instruction, so an earlier one inside the text cannot satisfy the
  // check.
  const size_t end = packet.rfind("<?xpacket end=");
  // end > kPadding.size() keeps the index end - kPadding.size() - 1 inside the string. The check
  // on that character rejects a longer run: 1025 spaces before the newline would fail. Count == 1
  // rejects a second copy left elsewhere, for example padding carried over from a previous save.
  return end != std::string::npos && end > kPadding.size() &&
         packet.compare(end - kPadding.size(), kPadding.size(), kPadding) == 0 &&
         packet[end - kPadding.size() - 1] != ' ' && Count(packet, kPadding) == 1;
}

// A new object filled only through SetModDate shows the writer's default packet: three
// descriptions (dc, xmp, pdf) with default properties, and no rdf:about.
TEST(XMPPacket, FreshPacketWithModifyDate) {
  TPDFXMP xmp;
  // A PDF date with an apostrophe-style offset; the packet must hold it in the XMP form with
  // "+05:30".
  xmp.SetModDate(u"D:20240131235959+05'30'");
  const std::string packet = xmp.SaveToString();

  EXPECT_EQ(packet.rfind(kBegin, 0), 0u) << "no XML declaration, begin instruction first";
  // Even properties no setter touched are written, each in its list shape (Seq for the creator,
  // Alt for description and title), in this fixed order.
  EXPECT_EQ(Tags(packet), (std::vector<std::string>{
                              "x:xmpmeta", "rdf:RDF",
                              "rdf:Description", "dc:format", "dc:creator", "rdf:Seq", "rdf:li", "dc:description",
                              "rdf:Alt", "rdf:li", "dc:title", "rdf:Alt", "rdf:li",
                              "rdf:Description", "xmp:CreatorTool", "xmp:CreateDate", "xmp:ModifyDate",
                              "rdf:Description", "pdf:Keywords", "pdf:Producer"}));
  // Compact lets the expected fragments be written without the writer's indentation and newlines.
  const std::string compact = Compact(packet);
  for (const char* part : {
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<dc:format>application/pdf</dc:format>",
           "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">",
           "<xmp:ModifyDate>2024-01-31T23:59:59+05:30</xmp:ModifyDate></rdf:Description>",
           "<rdf:Description xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">",
       }) {
    EXPECT_NE(compact.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(packet.find("rdf:about"), std::string::npos);
  EXPECT_TRUE(PaddedBeforeEnd(packet));
  // The padding sits between the closing envelope and an end instruction marked "w", after exactly
  // one newline.
  EXPECT_NE(packet.find("</x:xmpmeta>\n" + kPadding + "<?xpacket end=\"w\"?>"), std::string::npos);
}

// Each setter must produce its XMP shape: language-tagged Alt for title and subject, Seq for
// author, Bag for dc:subject, and a simple element otherwise. Expectations that end in
// "</rdf:Description>" also require the set property to be the last one in its description.
TEST(XMPPacket, SettersGiveTheirShapes) {
  struct Case {
    // Pointer to a TPDFXMP member taking a UTF-16 value, so that one loop drives all the setters.
    void (TPDFXMP::*setter)(const std::u16string&);
    std::string expected;
  };
  const Case cases[] = {
      {&TPDFXMP::SetTitle, "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">V</rdf:li></rdf:Alt></dc:title>"},
      {&TPDFXMP::SetSubject,
       "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">V</rdf:li></rdf:Alt></dc:description>"},
      {&TPDFXMP::SetAuthor, "<dc:creator><rdf:Seq><rdf:li>V</rdf:li></rdf:Seq></dc:creator>"},
      {&TPDFXMP::SetDCSubject, "<dc:subject><rdf:Bag><rdf:li>V</rdf:li></rdf:Bag></dc:subject>"},
      {&TPDFXMP::SetKeywords, "<pdf:Keywords>V</pdf:Keywords></rdf:Description>"},
      {&TPDFXMP::SetProducer, "<pdf:Producer>V</pdf:Producer></rdf:Description>"},
      {&TPDFXMP::SetCreator, "<xmp:CreatorTool>V</xmp:CreatorTool></rdf:Description>"},
      {&TPDFXMP::SetCreationDate, "<xmp:CreateDate>V</xmp:CreateDate></rdf:Description>"},
  };
  for (const Case& c : cases) {
    TPDFXMP xmp;
    (xmp.*c.setter)(u"V");
    const std::string compact = Compact(xmp.SaveToString());
    EXPECT_NE(compact.find(c.expected), std::string::npos) << c.expected << "\n" << compact;
    // Setting any one of these properties adds no description; the fresh packet's three remain.
    EXPECT_EQ(Count(compact, "<rdf:Description"), 3u) << c.expected;
  }

  TPDFXMP xmp;
  // "1B" is split into part "1" and conformance "B", which go into a fourth description placed
  // last before </rdf:RDF>.
  xmp.SetPDFAConformance(u"1B");
  const std::string compact = Compact(xmp.SaveToString());
  EXPECT_NE(compact.find("<rdf:Description xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
                         "<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>"
                         "</rdf:RDF>"),
            std::string::npos)
      << compact;
}

TEST(XMPPacket, SettingAValueAgain) {
  TPDFXMP xmp;
  xmp.SetModDate(u"D:20240131235959Z");
  const std::string once = xmp.SaveToString();
  // Writing an unchanged value must leave the saved bytes identical, including the element's
  // position.
  xmp.SetModDate(u"D:20240131235959Z");
  EXPECT_EQ(xmp.SaveToString(), once) << "the same value changes nothing";

  // CreatorTool is first in the fresh xmp description; after a change it is listed last. A setter
  // that changes a value moves its element to the end of its description.
  xmp.SetCreator(u"Writer");
  EXPECT_EQ(Properties(xmp.SaveToString(), "xmp"),
            (std::vector<std::string>{"xmp:CreateDate", "xmp:ModifyDate", "xmp:CreatorTool"}));
  // A new date moves ModifyDate behind CreatorTool, the reverse of the order checked above.
  xmp.SetModDate(u"D:20250101000000Z");
  const std::string moved = xmp.SaveToString();
  EXPECT_EQ(Properties(moved, "xmp"),
            (std::vector<std::string>{"xmp:CreateDate", "xmp:CreatorTool", "xmp:ModifyDate"}));
  EXPECT_NE(moved.find("<xmp:ModifyDate>2025-01-01T00:00:00Z</xmp:ModifyDate>"), std::string::npos);
  // The ModDate field holds the converted XMP form, not the PDF date that was passed in.
  EXPECT_EQ(xmp.ModDate, u"2025-01-01T00:00:00Z");
}

TEST(XMPPacket, EmptyDCSubjectRemovesTheElement) {
  // The fresh packet has no dc:subject, so setting it empty must change nothing rather than add an
  // empty Bag.
  TPDFXMP fresh;
  const std::string before = fresh.SaveToString();
  fresh.SetDCSubject(u"");
  EXPECT_EQ(fresh.SaveToString(), before);

  TPDFXMP xmp;
  xmp.SetDCSubject(u"topic");
  ASSERT_NE(xmp.SaveToString().find("<dc:subject>"), std::string::npos);
  // Clearing a subject that was set removes the whole dc:subject element, not just its items.
  xmp.SetDCSubject(u"");
  EXPECT_EQ(xmp.SaveToString().find("dc:subject"), std::string::npos);
}

TEST(XMPPacket, TextIsEscapedAndStaysReadable) {
  TPDFXMP xmp;
  // The value mixes markup characters, two non-ASCII characters and the control character U+0001,
  // which XML 1.0 text cannot hold.
  xmp.SetAuthor(u"A & <B> \u00e9\u2192 \x01 end");
  const std::string packet = xmp.SaveToString();
  EXPECT_NE(packet.find("A &amp; &lt;B&gt; \xC3\xA9\xE2\x86\x92 \xEF\xBF\xBD end"), std::string::npos) << packet;

  TPDFXMP again;
  // Loading the saved text again proves the escaping produced well-formed XML; U+FFFD survives as
  // the author.
  again.Load(packet);
  EXPECT_EQ(again.Author, u"A & <B> \u00e9\u2192 \uFFFD end") << "the packet written must parse again";
}

TEST(XMPDate, PdfDateToXmpForm) {
  // Each pair is a PDF date and its XMP form. The "D:" is dropped and separators are added only as
  // far as the date goes: "D:202401312359" has no seconds and gives "2024-01-31T23:59". The offset
  // "+05'30'" becomes "+05:30", and "Z" is kept. "D:" alone gives an empty string, and a value
  // already in XMP form passes through unchanged.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"D:20240131235959+05'30'", u"2024-01-31T23:59:59+05:30"},
      {u"D:20240131235959-08'00'", u"2024-01-31T23:59:59-08:00"},
      {u"D:20240131235959Z", u"2024-01-31T23:59:59Z"},
      {u"D:202401312359", u"2024-01-31T23:59"},
      {u"D:2024", u"2024"},
      {u"D:", u""},
      {u"2024-01-31T23:59:59Z", u"2024-01-31T23:59:59Z"},
      {u"", u""},
  };
  for (const auto& [pdfDate, expected] : cases) EXPECT_EQ(TPDFXMP::XMPDate(pdfDate), expected);
}

// A packet shaped as other producers write them: descriptions with rdf:about in another order,
// indentation, padding inside rdf:RDF, an "r" end instruction.
const char kForeignPacket[] =
    "\xEF\xBB\xBF<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"tool 1.0\">\n"
    "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "    <rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" rdf:about=\"\">\n"
    "      <dc:format>application/pdf</dc:format>\n"
    "      <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Manual</rdf:li></rdf:Alt></dc:title>\n"
    "    </rdf:Description>\n"
    "    <rdf:Description xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" rdf:about=\"\">\n"
    "      <pdf:Producer>Other Producer 2.6</pdf:Producer>\n"
    "    </rdf:Description>\n"
    "    <rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" rdf:about=\"\">\n"
    "      <xmp:ModifyDate>2022-04-11T16:30:21+02:00</xmp:ModifyDate>\n"
    "      <xmp:CreatorTool>Stylesheets</xmp:CreatorTool>\n"
    "    </rdf:Description>\n"
    "                                                                                \n"
    "  </rdf:RDF>\n"
    "</x:xmpmeta><?xpacket end=\"r\"?>";

TEST(XMPLoad, PacketFromAnotherProducerTakesTheModifyDate) {
  // The foreign packet begins with a byte order mark before its begin instruction; the saved
  // packet must still start with kBegin.
  TPDFXMP xmp;
  xmp.Load(kForeignPacket);
  xmp.SetModDate(u"D:20240131235959Z");
  const std::string packet = xmp.SaveToString();

  EXPECT_EQ(packet.rfind(kBegin, 0), 0u);
  // The loaded layout is kept: no defaults such as CreateDate or Keywords are added, pdf stays
  // before xmp, and the changed ModifyDate moves behind CreatorTool.
  EXPECT_EQ(Tags(packet), (std::vector<std::string>{"x:xmpmeta", "rdf:RDF", "rdf:Description", "dc:format",
                                                     "dc:title", "rdf:Alt", "rdf:li", "rdf:Description",
                                                     "pdf:Producer", "rdf:Description", "xmp:CreatorTool",
                                                     "xmp:ModifyDate"}));
  const std::string compact = Compact(packet);
  EXPECT_NE(compact.find("<xmp:ModifyDate>2024-01-31T23:59:59Z</xmp:ModifyDate></rdf:Description></rdf:RDF>"),
            std::string::npos);
  EXPECT_NE(compact.find("<pdf:Producer>Other Producer 2.6</pdf:Producer>"), std::string::npos);
  // An attribute of the loaded envelope, such as the toolkit name, survives the save.
  EXPECT_NE(compact.find("x:xmptk=\"tool 1.0\""), std::string::npos);
  EXPECT_TRUE(PaddedBeforeEnd(packet));
  // The loaded end instruction keeps its "r" instead of becoming the "w" of a fresh packet, with
  // the padding placed directly before it.
  EXPECT_NE(packet.find(kPadding + "<?xpacket end=\"r\"?>"), std::string::npos);
}

// When one description declares all three namespaces, the setters write into it rather than adding
// a description per schema.
TEST(XMPLoad, OneDescriptionForAllSchemas) {
  TPDFXMP xmp;
  xmp.Load("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"
           "<xmp:ModifyDate>2000-01-01</xmp:ModifyDate><pdf:Producer>P</pdf:Producer></rdf:Description>"
           "</rdf:RDF></x:xmpmeta>");
  // An 8-digit PDF date converts to a date without a time: "2024-01-31".
  xmp.SetModDate(u"D:20240131");
  xmp.SetTitle(u"T");
  const std::string packet = xmp.SaveToString();
  EXPECT_EQ(Count(packet, "<rdf:Description"), 1u);
  // Only ModifyDate is present under xmp: a loaded packet is not filled with the writer's default
  // CreatorTool or CreateDate.
  EXPECT_EQ(Properties(packet, "xmp"), std::vector<std::string>{"xmp:ModifyDate"});
  // The changed ModifyDate moves behind Producer, and the new title is appended after it in the
  // same description.
  EXPECT_NE(Compact(packet).find("<pdf:Producer>P</pdf:Producer><xmp:ModifyDate>2024-01-31</xmp:ModifyDate>"
                                 "<dc:title>"),
            std::string::npos)
      << packet;
}

// The loaded packet binds the xap prefix to the xmp namespace. The old ModifyDate must be found by
// namespace and removed, while xap:CreateDate stays as written.
TEST(XMPLoad, PropertyUnderAnotherPrefixIsReplaced) {
  TPDFXMP xmp;
  xmp.Load("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:xap=\"http://ns.adobe.com/xap/1.0/\"><xap:ModifyDate>2000-01-01</xap:ModifyDate>"
           "<xap:CreateDate>2000-01-01</xap:CreateDate></rdf:Description></rdf:RDF></x:xmpmeta>");
  xmp.SetModDate(u"D:20240131");
  // The new element is written under the writer's own xmp prefix and carries its own namespace
  // declaration, because the description declares none for that prefix.
  EXPECT_NE(Compact(xmp.SaveToString())
                .find("<rdf:Description xmlns:xap=\"http://ns.adobe.com/xap/1.0/\"><xap:CreateDate>2000-01-01"
                      "</xap:CreateDate><xmp:ModifyDate xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">2024-01-31"
                      "</xmp:ModifyDate></rdf:Description></rdf:RDF>"),
            std::string::npos)
      << xmp.SaveToString();
}

TEST(XMPLoad, CreatorAndSubjectAreRead) {
  const std::string creatorBag = "<dc:creator><rdf:Bag><rdf:li>BagAuthor</rdf:li></rdf:Bag></dc:creator>";
  const std::string creatorSeq = "<dc:creator><rdf:Seq><rdf:li>SeqAuthor</rdf:li><rdf:li>Second</rdf:li>"
                                 "</rdf:Seq></dc:creator>";
  struct Case {
    std::string properties;
    std::u16string author;
    std::u16string subject;
  };
  // Author takes the first item of dc:creator, from a Bag or a Seq. When both are present the Seq
  // wins in either order, and "Second" is never read. An empty item, or no creator at all, leaves
  // the "before" value set earlier. So Load only overwrites fields it finds a value for, and
  // dc:subject's first Bag item goes to DCSubject.
  const Case cases[] = {
      {creatorBag, u"BagAuthor", u""},
      {creatorSeq, u"SeqAuthor", u""},
      {creatorSeq + creatorBag, u"SeqAuthor", u""},
      {creatorBag + creatorSeq, u"SeqAuthor", u""},
      {"<dc:creator><rdf:Seq><rdf:li/></rdf:Seq></dc:creator>", u"before", u""},
      {"<dc:subject><rdf:Bag><rdf:li>Topic</rdf:li></rdf:Bag></dc:subject>", u"before", u"Topic"},
  };
  for (const Case& c : cases) {
    TPDFXMP xmp;
    xmp.SetAuthor(u"before");
    xmp.Load("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
             "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
             c.properties + "</rdf:Description></rdf:RDF></x:xmpmeta>");
    EXPECT_EQ(xmp.Author, c.author) << c.properties;
    EXPECT_EQ(xmp.DCSubject, c.subject) << c.properties;
  }
}

// Loading a saved packet and saving it unchanged must give the same bytes; padding or moved
// elements would show up as a difference.
TEST(XMPLoad, SavedPacketLoadsBackUnchanged) {
  TPDFXMP first;
  first.Load(kForeignPacket);
  first.SetModDate(u"D:20240131235959Z");
  const std::string saved = first.SaveToString();
  // The writer reloads the packet on every save: the padding must not pile up.
  TPDFXMP second;
  second.Load(saved);
  EXPECT_EQ(second.SaveToString(), saved);
}

// A loaded packet is written in its own layout, with new properties on lines of their own indented as
// their siblings, so that it is never much larger than the packet read and a save after a save changes
// only the date.
TEST(XMPLoad, SavedPacketKeepsItsOwnLayout) {
  TPDFXMP first;
  first.Load(kForeignPacket);
  first.SetModDate(u"D:20240131235959Z");
  const std::string saved = first.SaveToString();
  // The foreign indentation is kept byte for byte, and the moved ModifyDate is written on its own
  // line at the six-space indent of its siblings.
  for (const char* lines : {
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"tool 1.0\">\n"
           "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "    <rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" rdf:about=\"\">\n"
           "      <dc:format>application/pdf</dc:format>\n",
           "    <rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" rdf:about=\"\">\n"
           "      <xmp:CreatorTool>Stylesheets</xmp:CreatorTool>\n"
           "      <xmp:ModifyDate>2024-01-31T23:59:59Z</xmp:ModifyDate>\n"
           "    </rdf:Description>\n",
       }) {
    EXPECT_NE(saved.find(lines), std::string::npos) << saved;
  }
  // sizeof counts the array's terminating NUL, so the bound is the foreign length plus one, plus
  // the 1024 bytes of padding.
  EXPECT_LE(saved.size(), sizeof kForeignPacket + kPadding.size());

  TPDFXMP second;
  second.Load(saved);
  second.SetModDate(u"D:20250131235959Z");
  std::string expected = saved;
  // The only difference allowed between the two saves is the ten characters of the year-month-day;
  // the time "23:59:59Z" is the same in both dates.
  expected.replace(expected.find("2024-01-31"), 10, "2025-01-31");
  EXPECT_EQ(second.SaveToString(), expected);

  // No blank between its tags: nothing is indented, however deep and long it is.
  const std::string dense = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" +
                            InDescription(Repeat("<dc:e>", 40) + Repeat("<dc:f/>", 5000) + Repeat("</dc:e>", 40)) +
                            "<?xpacket end=\"w\"?>";
  TPDFXMP third;
  third.Load(dense);
  // Checking that the dense packet was accepted matters: if it were refused, the save would give
  // the small fresh packet and the size bound below would pass without testing anything.
  ASSERT_FALSE(third.PacketUnreadable);
  third.SetModDate(u"D:20240131235959Z");
  // A packet with no blanks between tags gets no indentation for the new property, so the output
  // grows by at most the padding plus 200 bytes, however deep the nesting is.
  EXPECT_LE(third.SaveToString().size(), dense.size() + kPadding.size() + 200);
}

TEST(XMPLoad, PacketsWithoutTheUsualFrame) {
  // No xpacket instructions: kept whole, with nothing to pad.
  TPDFXMP bare;
  bare.Load("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>"
            "</x:xmpmeta>");
  // Without xpacket instructions the save starts with the envelope itself and adds no padding,
  // since there is no end instruction to pad before.
  bare.SetModDate(u"D:20240131");
  const std::string bareOut = Compact(bare.SaveToString());
  EXPECT_EQ(bareOut.rfind("<x:xmpmeta", 0), 0u) << bareOut;
  // The empty rdf:RDF element is opened up to take a new description holding the ModifyDate
  // element.
  EXPECT_NE(bareOut.find("<xmp:ModifyDate>2024-01-31</xmp:ModifyDate>"), std::string::npos) << bareOut;

  // x:xmpmeta without rdf:RDF gets one.
  TPDFXMP noRdf;
  // An envelope with no rdf:RDF child gets a new rdf:RDF containing an xmp description.
  noRdf.Load("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  noRdf.SetModDate(u"D:20240131");
  EXPECT_NE(Compact(noRdf.SaveToString()).find("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                               "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                                               "<xmp:ModifyDate>"),
            std::string::npos);

  // rdf:RDF as the root, without the x:xmpmeta envelope: edited where it is.
  TPDFXMP rdfRoot;
  // Here the old ModifyDate is an attribute of a self-closing description directly under an
  // rdf:RDF root.
  rdfRoot.Load("<?xpacket begin=\"\"?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:ModifyDate=\"2000-01-01\"/>"
               "</rdf:RDF><?xpacket end=\"w\"?>");
  rdfRoot.SetModDate(u"D:20240131");
  const std::string rdfOut = rdfRoot.SaveToString();
  // The attribute is removed, the description gets a closing tag, and the new value is written as
  // an element inside it.
  EXPECT_NE(Compact(rdfOut).find("<?xpacket begin=\"\"?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                 "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                                 "<xmp:ModifyDate>2024-01-31</xmp:ModifyDate></rdf:Description></rdf:RDF>"),
            std::string::npos)
      << rdfOut;
  EXPECT_EQ(Count(rdfOut, "2000-01-01"), 0u);
  // Padding is added before the end instruction even though the loaded packet had none.
  EXPECT_TRUE(PaddedBeforeEnd(rdfOut));

  // Another root: the packet is kept as it came and the setters find nowhere to write.
  TPDFXMP otherRoot;
  // An x:xapmeta root is not one the code edits, so the packet is kept as loaded.
  otherRoot.Load("<?xpacket begin=\"\"?><x:xapmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                 "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description/></rdf:RDF></x:xapmeta>"
                 "<?xpacket end=\"w\"?>");
  const std::string kept = otherRoot.SaveToString();
  // The setters return without changing the saved bytes, but the ModDate field is still updated.
  otherRoot.SetModDate(u"D:20240131");
  otherRoot.SetTitle(u"T");
  EXPECT_EQ(otherRoot.SaveToString(), kept);
  EXPECT_EQ(otherRoot.ModDate, u"2024-01-31");
  // The kept packet is saved with the writer's padding before its end instruction.
  EXPECT_TRUE(PaddedBeforeEnd(kept));
}

// Ghostscript writes simple properties as attributes of rdf:Description (the short form). A setter
// replaces the property there too, so no reader sees the old value.
const char kAttributePacket[] =
    "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
    "<?adobe-xap-filters esc=\"CRLF\"?>\n"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='XMP toolkit 2.9.1-13, framework 1.6'>\n"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:iX='http://ns.adobe.com/iX/1.0/'>\n"
    "<rdf:Description rdf:about='e5ce' xmlns:pdf='http://ns.adobe.com/pdf/1.3/' pdf:Producer='GPL Ghostscript 8.62'/>\n"
    "<rdf:Description rdf:about='e5ce' xmlns:xap='http://ns.adobe.com/xap/1.0/' "
    "xap:ModifyDate='2008-05-31T12:50:14+02:00' xap:CreateDate='2008-05-31T12:50:14+02:00'>"
    "<xap:CreatorTool>UnknownApplication</xap:CreatorTool></rdf:Description>\n"
    "<rdf:Description rdf:about='e5ce' xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='application/pdf'>"
    "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Untitled</rdf:li></rdf:Alt></dc:title></rdf:Description>\n"
    "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";

// The Ghostscript-style packet stores ModifyDate, CreateDate and Producer as attributes, with
// single-quoted values.
TEST(XMPLoad, PropertiesWrittenAsAttributesAreReplaced) {
  TPDFXMP xmp;
  xmp.Load(kAttributePacket);
  xmp.SetModDate(u"D:20240131235959Z");
  xmp.SetProducer(u"New Producer");
  const std::string packet = xmp.SaveToString();
  // CreateDate remains as an attribute, so its value appears once, while the old ModifyDate
  // attribute is gone.
  EXPECT_EQ(Count(packet, "2008-05-31T12:50:14+02:00"), 1u) << "CreateDate stays, ModifyDate goes\n" << packet;
  // The two matches are the opening and closing tags of the new xmp:ModifyDate element.
  EXPECT_EQ(Count(packet, "ModifyDate"), 2u) << packet;
  EXPECT_EQ(Count(packet, "GPL Ghostscript"), 0u) << packet;
  const std::string compact = Compact(packet);
  // The new element follows CreatorTool inside the xap description, with its own xmlns:xmp. The
  // attributes that remain are written with double quotes, not the single quotes they were loaded
  // with.
  EXPECT_NE(compact.find("xap:CreateDate=\"2008-05-31T12:50:14+02:00\"><xap:CreatorTool>UnknownApplication"
                         "</xap:CreatorTool><xmp:ModifyDate xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                         "2024-01-31T23:59:59Z</xmp:ModifyDate></rdf:Description>"),
            std::string::npos)
      << packet;
  EXPECT_NE(compact.find("<pdf:Producer>New Producer</pdf:Producer>"), std::string::npos) << packet;
  // dc:format, also kept as an attribute, is still present.
  EXPECT_NE(compact.find("dc:format=\"application/pdf\""), std::string::npos);
  TPDFXMP again;
  again.Load(packet);
  EXPECT_FALSE(again.PacketUnreadable);
  // The edited attribute form must itself load and save again without change.
  EXPECT_EQ(again.SaveToString(), packet);
}

// XMP allows UTF-16 and UTF-32 packets; they are read as such, with their values.
std::string Encoded(const std::string& ascii, int unit, bool bigEndian, bool mark) {
  // Each value is written as `unit` bytes, high byte first when bigEndian: 'A' in UTF-16LE gives
  // 0x41 0x00, and 0xFEFF in UTF-32BE gives 00 00 FE FF.
  std::string out;
  auto put = [&](uint32_t value) {
    for (int i = 0; i < unit; ++i) {
      const int shift = 8 * (bigEndian ? unit - 1 - i : i);
      out += static_cast<char>((value >> shift) & 0xFF);
    }
  };
  // The byte order mark is written first only when asked for, so the loader also has to handle
  // packets without it.
  if (mark) put(0xFEFF);
  // Every input character is below 0x100, so each one fills exactly one code unit and no surrogate
  // pairs are needed.
  for (unsigned char c : ascii) put(c == '~' ? 0xE9 : c);  // '~' stands for U+00E9
  return out;
}

TEST(XMPLoad, UTF16AndUTF32PacketsAreRead) {
  const std::string ascii =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator><rdf:Seq><rdf:li>Ren~e</rdf:li>"
      "</rdf:Seq></dc:creator><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Caf~</rdf:li></rdf:Alt></dc:title>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  // Six encodings: UTF-16 in both byte orders, with and without the mark, and UTF-32 in both byte
  // orders with the mark.
  const struct {
    const char* name;
    int unit;
    bool bigEndian, mark;
  } cases[] = {
      {"UTF-16BE", 2, true, true},  {"UTF-16LE", 2, false, true},  {"UTF-16BE without mark", 2, true, false},
      {"UTF-16LE without mark", 2, false, false}, {"UTF-32BE", 4, true, true}, {"UTF-32LE", 4, false, true},
  };
  for (const auto& c : cases) {
    TPDFXMP xmp;
    xmp.Load(Encoded(ascii, c.unit, c.bigEndian, c.mark));
    EXPECT_FALSE(xmp.PacketUnreadable) << c.name;
    // The value "Ren~e" stands for "Renée" once '~' is mapped to U+00E9.
    EXPECT_EQ(xmp.Author, u"Ren\u00e9e") << c.name;
    xmp.SetModDate(u"D:20240131");
    // Whatever the input encoding, the saved packet is UTF-8: the title's é comes out as two
    // bytes.
    const std::string packet = Compact(xmp.SaveToString());
    EXPECT_NE(packet.find("<rdf:li xml:lang=\"x-default\">Caf\xC3\xA9</rdf:li>"), std::string::npos) << c.name;
    EXPECT_NE(packet.find("<xmp:ModifyDate>2024-01-31</xmp:ModifyDate>"), std::string::npos) << c.name;
  }
}

// What makes a packet costly to parse, write and reload: attributes by the thousand on one element (the
// parser's duplicate check is quadratic; 200,000 take minutes), many megabytes, a great many nodes, deep
// nesting, and elements resolved against thousands of namespace declarations in scope. Such a packet is
// refused before parsing.
std::string ManyAttributes(int count, int elements = 1) {
  // Each attribute is named a<i> and has the value 'x=y', so every one carries an '=' inside its
  // value as well.
  std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
  // Each element is a self-closing rdf:Description with `count` attributes, so the total is count
  // × elements; for example, 16 × 5000 = 80,000.
  for (int e = 0; e < elements; ++e) {
    packet += "<rdf:Description";
    for (int i = 0; i < count; ++i) packet += " a" + std::to_string(i) + "='x=y'";
    packet += "/>";
  }
  return packet + "</rdf:RDF></x:xmpmeta>";
}

// `levels` nested elements declaring `declarations` namespaces each, around `elements` elements that use
// the outermost prefix.
std::string NestedNamespaces(int levels, int declarations, int elements) {
  // With levels 2 and declarations 2 this opens <dc:d xmlns:n0_0='u:0' xmlns:n0_1='u:1'><dc:d
  // xmlns:n1_0='u:0' xmlns:n1_1='u:1'>. The inner <n0_0:e/> elements resolve a prefix declared at
  // the outermost level, below every other declaration in scope.
  std::string body;
  for (int level = 0; level < levels; ++level) {
    body += "<dc:d";
    for (int n = 0; n < declarations; ++n)
      body += " xmlns:n" + std::to_string(level) + "_" + std::to_string(n) + "='u:" + std::to_string(n) + "'";
    body += ">";
  }
  return InDescription(body + Repeat("<n0_0:e/>", elements) + Repeat("</dc:d>", levels));
}

TEST(XMPLoad, PacketsTooCostlyToParseAreRefused) {
  const struct {
    const char* name;
    std::string packet;
    bool refused;
  } cases[] = {
      {"1,000 attributes", ManyAttributes(1000), false},
      {"16 attributes on 1,000 elements", ManyAttributes(16, 1000), false},
      {"16 attributes on 5,000 elements", ManyAttributes(16, 5000), true},
      {"40 levels around 1,000,000 empty elements",
       InDescription(Repeat("<dc:e>", 40) + Repeat("<dc:f/>", 1000000) + Repeat("</dc:e>", 40)), true},
      {"20,000 list items", InDescription("<dc:subject><rdf:Bag>" + Repeat("<rdf:li>s</rdf:li>", 20000) +
                                          "</rdf:Bag></dc:subject>"), false},
      {"40,000 list items on lines of their own",
       InDescription("<dc:subject><rdf:Bag>" + Repeat("\n<rdf:li>s</rdf:li>", 40000) + "</rdf:Bag></dc:subject>"),
       true},
      {"100,000 comments", InDescription(Repeat("<!---->", 100000)), true},
      {"120 levels", InDescription(Repeat("<dc:e>", 120) + Repeat("</dc:e>", 120)), false},
      {"250 levels", InDescription(Repeat("<dc:e>", 250) + Repeat("</dc:e>", 250)), true},
      {"100 levels of 15 namespaces around 200 elements", NestedNamespaces(100, 15, 200), false},
      {"100 levels of 15 namespaces around 10,000 elements", NestedNamespaces(100, 15, 10000), true},
      {"250 levels of 15 namespaces around 60,000 elements", NestedNamespaces(250, 15, 60000), true},
      {"200,000 attributes", ManyAttributes(200000), true},
      {"3,000 attributes", ManyAttributes(3000), true},
      {"2,500 attributes on two elements", ManyAttributes(2500, 2), true},
      {"a comment of 5 MB", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!--" + std::string(5 << 20, ' ') + "--></x:xmpmeta>",
       true},
      {"'=' in text and comments", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!--" + std::string(5000, '=') + "-->" +
                                       std::string(5000, '=') + "</x:xmpmeta>",
       false},
  };
  for (const auto& c : cases) {
    TPDFXMP xmp;
    // Setting an author first gives the object a state other than the fresh one, so the check
    // below shows that a refusal leaves it untouched.
    xmp.SetAuthor(u"Kept");
    const std::string before = xmp.SaveToString();
    xmp.Load(c.packet);
    // PacketUnreadable reports the refusal, and is false for every packet that is accepted.
    EXPECT_EQ(xmp.PacketUnreadable, c.refused) << c.name;
    if (c.refused) {
      // After a refusal the save is the packet that was there before Load, author included.
      EXPECT_TRUE(xmp.SaveToString() == before) << c.name;
    }
  }
}

TEST(XMPLoad, BadUtf8IsReadAsReplacementCharacters) {
  TPDFXMP xmp;
  // The bytes are read as UTF-8 whatever the declaration names.
  xmp.Load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator><rdf:Seq>"
           "<rdf:li>M\xFCller</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>");
  EXPECT_EQ(xmp.Author, u"M\uFFFDller");
}

TEST(XMPLoad, MalformedPacketLeavesTheObjectWorking) {
  // Plain text, unclosed and mismatched tags, an embedded NUL (the length of 13 keeps it in the
  // string), a frame with no content, two roots, and a lone byte order mark.
  const std::string malformed[] = {
      "not xml at all",
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF>",
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></rdf:RDF></x:xmpmeta>",
      std::string("<x:xmpmeta\0/>", 13),
      "<?xpacket begin=\"\"?><?xpacket end=\"w\"?>",
      "<a/><b/>",
      "\xEF\xBB\xBF",
  };
  for (const std::string& packet : malformed) {
    TPDFXMP xmp;
    xmp.SetAuthor(u"Kept");
    const std::string before = xmp.SaveToString();
    xmp.Load(packet);
    // A packet that does not parse changes neither the saved bytes nor the fields.
    EXPECT_EQ(xmp.SaveToString(), before) << packet;
    EXPECT_EQ(xmp.Author, u"Kept");
    // The object keeps working afterwards: the setter writes into the packet that was there
    // before.
    xmp.SetModDate(u"D:20240131");
    EXPECT_NE(xmp.SaveToString().find("<xmp:ModifyDate>2024-01-31</xmp:ModifyDate>"), std::string::npos) << packet;
  }
}

// A listening socket on the loopback interface that tells whether anything connected to it.
class Listener {
 public:
  // The address starts zeroed, so the port is 0 and the system picks a free one; getsockname then
  // reads back the port it chose. Failure of any step throws, which fails the test that builds the
  // listener.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no loopback socket");
    // Non-blocking, so accept in Contacted returns at once instead of waiting for a connection.
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // A connection made during Load waits in the backlog, so a later accept returns it. The accepted
  // socket is closed, and the answer is whether one was there.
  bool Contacted() const {
    const int peer = accept(fd_, nullptr, nullptr);
    if (peer >= 0) close(peer);
    return peer >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(XMPLoad, EntitiesAreNeitherFetchedNorExpanded) {
  // The process id in the name keeps parallel runs from sharing the file.
  const fs::path secretFile = fs::temp_directory_path() / ("xmp-secret-" + std::to_string(getpid()) + ".txt");
  std::ofstream(secretFile) << "SECRET-CONTENT";
  Listener server;

  auto packet = [](const std::string& doctype, const std::string& creator) {
    return "<?xml version=\"1.0\"?>" + doctype +
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator><rdf:Seq><rdf:li>" +
           creator + "</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";
  };
  // l0 is the marker text and each l<i> holds ten references to l<i-1>, so l9 would expand to 10^9
  // copies of the 14-character marker, about 14 GB.
  std::string laughs = "<!ENTITY l0 \"SECRET-CONTENT\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  // Hostile packets: an external entity naming the local file, one naming the listener, an
  // external DTD, an external parameter entity, the nested expansion, and a reference to an
  // undeclared entity with no DOCTYPE. Each must be refused outright.
  const std::string hostile[] = {
      packet("<!DOCTYPE x:xmpmeta [<!ENTITY e SYSTEM \"file://" + secretFile.string() + "\">]>", "&e;"),
      packet("<!DOCTYPE x:xmpmeta [<!ENTITY e SYSTEM \"" + server.Url("/e") + "\">]>", "&e;"),
      packet("<!DOCTYPE x:xmpmeta SYSTEM \"" + server.Url("/dtd") + "\">", "plain"),
      packet("<!DOCTYPE x:xmpmeta [<!ENTITY % p SYSTEM \"" + server.Url("/p") + "\"> %p;]>", "plain"),
      packet("<!DOCTYPE x:xmpmeta [" + laughs + "]>", "&l9;"),
      packet("", "&e;"),
  };
  for (const std::string& text : hostile) {
    TPDFXMP xmp;
    const std::string before = xmp.SaveToString();
    xmp.Load(text);
    const std::string after = xmp.SaveToString();
    // The marker must not reach the output through any route, whether by reading the file or by
    // expanding the entities.
    EXPECT_EQ(after.find("SECRET-CONTENT"), std::string::npos) << text;
    EXPECT_EQ(after, before) << "a packet with entities is refused: " << text;
    EXPECT_EQ(xmp.Author, u"");
    // The listener is checked after each packet, so a fetch by any one of them is reported against
    // that packet.
    EXPECT_FALSE(server.Contacted()) << text;
  }
  // The temporary file is removed only when the loop finishes; a failed ASSERT earlier in the test
  // would leave it behind.
  fs::remove(secretFile);
}

// Catalog Metadata streams of the PDF files installed under /usr/share/doc (plain or gzip-compressed).
std::vector<std::pair<fs::path, std::string>> InstalledPackets() {
  // Collects each installed PDF's path together with the decoded bytes of its catalog's Metadata
  // stream.
  std::vector<std::pair<fs::path, std::string>> packets;
  for (const fs::path& path : test::PdfsUnder("/usr/share/doc")) {
    std::string bytes;
    // gzopen also reads files that are not compressed, passing their bytes through unchanged, so
    // one path handles both.
    if (gzFile file = gzopen(path.c_str(), "rb")) {  // reads plain files unchanged
      char chunk[65536];
      int n;
      while ((n = gzread(file, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
      gzclose(file);
    }
    TPDFDocument doc;
    // Files that fail to load or have no catalog are skipped without failing the test.
    if (doc.LoadFromBytes(std::move(bytes), u"") != 0 || !doc.Catalog()) continue;
    const TPDFStream* stream = As<TPDFStream>(doc.Catalog()->GetValue("Metadata", true));
    // Only streams whose dictionary type is Metadata are taken; any other object under that key is
    // ignored.
    if (stream && stream->Dictionary() && stream->Dictionary()->TypeName() == "Metadata")
      packets.emplace_back(path, stream->DecodedData());
  }
  return packets;
}

TEST(XMPLoad, PacketsOfInstalledFiles) {
  const auto packets = InstalledPackets();
  // The test depends on the machine's installed documentation, so it is skipped rather than failed
  // when none is found.
  if (packets.empty()) GTEST_SKIP() << "no PDF file with a Metadata stream under /usr/share/doc";
  for (const auto& [path, original] : packets) {
    TPDFXMP xmp;
    const std::string fresh = xmp.SaveToString();
    // Only packets that are well-formed XML as they stand are held to this: some writers put control
    // characters in theirs (the save then keeps such a stream as stored).
    xmlDocPtr parsed = xmlReadMemory(original.data(), static_cast<int>(original.size()), nullptr, nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!parsed) continue;
    xmlFreeDoc(parsed);
    xmp.Load(original);
    xmp.SetModDate(u"D:20240131235959Z");
    const std::string packet = xmp.SaveToString();
    // Output equal to the fresh packet would mean the installed packet was refused.
    EXPECT_NE(packet, fresh) << path << ": the packet should load";
    // Two matches are the tags of the single new element. Any old ModifyDate, under any prefix and
    // as an element or an attribute, would add a third.
    EXPECT_EQ(Count(packet, ":ModifyDate"), 2u) << path;
    EXPECT_EQ(Count(packet, ">2024-01-31T23:59:59Z</xmp:ModifyDate>"), 1u) << path;
    EXPECT_TRUE(PaddedBeforeEnd(packet)) << path;
    // Every property the file had is still there.
    std::vector<std::string> kept = Tags(packet);
    for (const std::string& tag : Tags(original)) {
      if (tag.ends_with(":ModifyDate")) continue;
      const auto at = std::find(kept.begin(), kept.end(), tag);
      EXPECT_NE(at, kept.end()) << path << ": " << tag;
      if (at != kept.end()) kept.erase(at);
    }
    TPDFXMP again;
    again.Load(packet);
    // The edited packet of every installed file must load and save again without change.
    EXPECT_EQ(again.SaveToString(), packet) << path;
  }
}

TEST(XMPDocument, PDFAComplianceOnlyOnABlankDocument) {
  TPDFDocument blank;
  // Mode 1 is refused and leaves no XMP object.
  EXPECT_FALSE(blank.SetPDFACompliance(1));
  EXPECT_EQ(blank.XMP, nullptr);
  // Mode 2 is accepted on a blank document. It sets ComplianceMode and creates an XMP object
  // stating part 1, conformance B.
  ASSERT_TRUE(blank.SetPDFACompliance(2));
  EXPECT_EQ(blank.ComplianceMode, 2);
  ASSERT_NE(blank.XMP, nullptr);
  EXPECT_NE(Compact(blank.XMP->SaveToString())
                .find("<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"),
            std::string::npos);

  TPDFDocument loaded;
  // Once IsBlank is false, any request is refused and ComplianceMode stays 0.
  loaded.IsBlank = false;
  EXPECT_FALSE(loaded.SetPDFACompliance(2));
  EXPECT_EQ(loaded.ComplianceMode, 0);
}

}  // namespace
}  // namespace pdf
