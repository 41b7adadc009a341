#include "pdfdoc/xmp.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <cstdint>
#include <mutex>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "pdfdoc/encoding.h"

namespace pdf {
namespace {

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

constexpr char kPacketId[] = "W5M0MpCehiHzreSzNTczkc9d";
constexpr char kEndInstruction[] = "<?xpacket end=";
// Blanks (the last one an LF) in front of the end instruction: room for editors to grow the packet in place.
constexpr size_t kPaddingBytes = 1024;

// A packet from a file is untrusted: no network, no entity substitution, no external subset (no
// XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_DTDVALID). The bytes are already UTF-8, whatever the
// declaration says. Blank text between elements stays: a loaded packet is written in its own layout.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Every save loads the packet again, so no packet may cost much to parse. Real packets are a few
// kilobytes; a bigger one is kept as stored.
constexpr size_t kMaxPacketBytes = size_t{4} << 20;
// The parser compares each attribute of an element with every one before it: an element with n
// attributes costs n(n-1)/2 comparisons. Above this sum over the elements (one element of about 2,900
// attributes, some 20 ms) the packet is kept as stored.
constexpr uint64_t kMaxAttributePairs = uint64_t{4} << 20;
// Elements with no more attributes than this cost little even filling the largest packet, and they are
// left out of the sum: the elements the setters add have fewer, so a saved packet never counts more than
// the one it was loaded from.
constexpr uint64_t kCheapAttributes = 16;
// Each element, attribute (with its value), run of text, comment and instruction is a node to build, to
// write and to build again when the saved packet is reloaded: some 2.5 us a node on fresh memory of a
// virtual machine. This many keep a rewrite under 0.2 s; real packets hold hundreds.
constexpr uint64_t kMaxNodes = 60'000;
// Real packets nest about ten levels (x:xmpmeta, rdf:RDF, a description, a property, its structure).
constexpr uint64_t kMaxDepth = 128;
// The parser resolves the prefix of an element and of each of its attributes against every namespace
// declaration in scope, innermost first: the sum over the elements of (attributes + 1) times the
// declarations in scope. Real packets declare a dozen namespaces, so even the largest stay far below.
constexpr uint64_t kMaxNamespaceLookups = uint64_t{8} << 20;

template <class T>
T* Checked(T* allocated) {
  if (!allocated) throw std::bad_alloc();
  return allocated;
}

void EnsureLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

void IgnoreError(void*, xmlError*) {}

// A document type declaration is where entities are declared: refusing it before its internal subset
// is read means no entity, internal or external, is ever expanded or fetched.
void RefuseDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  *static_cast<bool*>(parser->_private) = true;
  xmlStopParser(parser);
}

// The parsed packet, or nullptr when it is not well-formed, has no root or declares a document type.
xmlDocPtr ParsePacket(const std::string& utf8) {
  if (utf8.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  xmlParserCtxtPtr parser = Checked(xmlNewParserCtxt());
  bool doctype = false;
  parser->_private = &doctype;
  parser->sax->internalSubset = RefuseDoctype;
  xmlDocPtr doc = xmlCtxtReadMemory(parser, utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                    kParseOptions);
  xmlFreeParserCtxt(parser);
  if (doc && (doctype || !xmlDocGetRootElement(doc))) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  return doc;
}

// The end of the construct that starts at `at` with `open`, skipped whole (comments, CDATA and
// instructions may hold anything), or npos.
size_t SkipPast(std::string_view text, size_t at, std::string_view open, std::string_view close) {
  if (text.compare(at, open.size(), open) != 0) return std::string_view::npos;
  const size_t end = text.find(close, at + open.size());
  return end == std::string_view::npos ? text.size() : end + close.size();
}

// Whether parsing, writing and reloading the packet stays cheap: its size, its elements and their
// nesting, the attribute comparisons its tags ask for and the namespace declarations each tag is resolved
// against. Reads the tags only; text, comments, CDATA and instructions are skipped.
bool WithinParseBudget(std::string_view text) {
  if (text.size() > kMaxPacketBytes) return false;
  uint64_t pairs = 0;
  uint64_t nodes = 0;
  uint64_t lookups = 0;
  uint64_t inScope = 0;
  // Declarations made by each open element.
  std::vector<uint64_t> open;
  size_t at = 0;
  for (size_t textFrom = 0; (at = text.find('<', at)) != std::string_view::npos; textFrom = at) {
    if (at > textFrom) ++nodes;  // the text before the tag
    if (nodes > kMaxNodes) return false;
    size_t skipped = SkipPast(text, at, "<!--", "-->");
    if (skipped == std::string_view::npos) skipped = SkipPast(text, at, "<![CDATA[", "]]>");
    if (skipped == std::string_view::npos) skipped = SkipPast(text, at, "<?", "?>");
    if (skipped != std::string_view::npos) {
      ++nodes;
      at = skipped;
      continue;
    }
    const bool endTag = at + 1 < text.size() && text[at + 1] == '/';
    uint64_t attributes = 0;
    uint64_t declarations = 0;
    char quote = 0;
    char last = 0;
    for (++at; at < text.size(); ++at) {
      const char c = text[at];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '=') {
        ++attributes;
      } else if (c == '>') {
        break;
      } else if ((c == ' ' || c == '\t' || c == '\n' || c == '\r') && text.compare(at + 1, 5, "xmlns") == 0 &&
                 at + 6 < text.size() && (text[at + 6] == ':' || text[at + 6] == '=' || text[at + 6] == ' ')) {
        ++declarations;
      }
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') last = c;
    }
    if (at < text.size()) ++at;  // past the '>'
    if (endTag) {
      if (!open.empty()) {
        inScope -= open.back();
        open.pop_back();
      }
      continue;
    }
    inScope += declarations;
    lookups += (attributes + 1) * inScope;
    if (last == '/') {
      inScope -= declarations;  // an empty element closes at once
    } else {
      open.push_back(declarations);
    }
    if (attributes > kCheapAttributes) pairs += attributes * (attributes - 1) / 2;
    nodes += 1 + 2 * attributes;
    if (pairs > kMaxAttributePairs || nodes > kMaxNodes || open.size() > kMaxDepth ||
        lookups > kMaxNamespaceLookups) {
      return false;
    }
  }
  return true;
}

// A packet's text as UTF-8. XMP allows UTF-16 and UTF-32 in either byte order: a byte-order mark, or
// else the zero bytes around the first "<", tells them. Anything else is read as UTF-8; bad sequences
// become U+FFFD.
std::string PacketAsUTF8(const std::string& bytes) {
  const UtfParams utf8{UtfTarget::Utf8, BomMode::Drop, 3};
  auto starts = [&bytes](std::string_view prefix) { return bytes.compare(0, prefix.size(), prefix) == 0; };
  using namespace std::string_view_literals;
  // Bytes per unit, and their order.
  struct Form {
    std::string_view mark, start;
    int unit;
    bool bigEndian;
  };
  static constexpr Form kForms[] = {
      {"\0\0\xFE\xFF"sv, "\0\0\0<"sv, 4, true},
      {"\xFF\xFE\0\0"sv, "<\0\0\0"sv, 4, false},
      {"\xFE\xFF"sv, "\0<"sv, 2, true},
      {"\xFF\xFE"sv, "<\0"sv, 2, false},
  };
  int unit = 0;
  bool bigEndian = false;
  for (const Form& form : kForms) {
    if (starts(form.mark) || starts(form.start)) {
      unit = form.unit;
      bigEndian = form.bigEndian;
      break;
    }
  }
  if (unit == 0) return ConvertUTF16ToUTF8(UTF8ToWide(bytes), utf8);
  std::u16string text;
  text.reserve(bytes.size() / static_cast<size_t>(unit));
  for (size_t at = 0; at + static_cast<size_t>(unit) <= bytes.size(); at += static_cast<size_t>(unit)) {
    uint32_t value = 0;
    for (int i = 0; i < unit; ++i) {
      const auto byte = static_cast<uint8_t>(bytes[at + static_cast<size_t>(bigEndian ? i : unit - 1 - i)]);
      value = value << 8 | byte;
    }
    if (unit == 2) {
      text += static_cast<char16_t>(value);
    } else if (value >= 0x10000 && value <= 0x10FFFF) {
      text += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
    } else {
      const bool bad = (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF;
      text += bad ? char16_t{0xFFFD} : static_cast<char16_t>(value);
    }
  }
  return ConvertUTF16ToUTF8(text, utf8);
}

bool IsElement(const xmlNode* node, const char* namespaceUri, const char* name) {
  return node->type == XML_ELEMENT_NODE && node->ns && xmlStrEqual(node->ns->href, X(namespaceUri)) &&
         xmlStrEqual(node->name, X(name));
}

// One step of a path of elements: namespace and local name.
struct Step {
  const char* namespaceUri;
  const char* name;
};

// The first element, in document order, reached from `from` through children matching the steps.
xmlNode* FirstAlong(xmlNode* from, std::span<const Step> steps) {
  if (steps.empty()) return from;
  for (xmlNode* child = from ? from->children : nullptr; child; child = child->next) {
    if (!IsElement(child, steps.front().namespaceUri, steps.front().name)) continue;
    if (xmlNode* found = FirstAlong(child, steps.subspan(1))) return found;
  }
  return nullptr;
}

// Text of blanks only: the layout between tags.
bool IsBlankText(const xmlNode* node) {
  if (node->type != XML_TEXT_NODE || !node->content) return false;
  for (const xmlChar* c = node->content; *c; ++c) {
    if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return false;
  }
  return true;
}

// XML 1.0 has no form for C0 controls other than tab, LF and CR: written out, they would make the
// packet unreadable, so they become U+FFFD.
std::string XmlText(const std::u16string& value) {
  std::u16string text(value);
  for (char16_t& unit : text) {
    if (unit < 0x20 && unit != 0x09 && unit != 0x0A && unit != 0x0D) unit = 0xFFFD;
  }
  return WideToUTF8(text);
}

}  // namespace

TPDFXMP::TPDFXMP() {
  EnsureLibrary();
  DOM = xmlNewDoc(X("1.0"));
  if (!DOM) {
    NoDOM = true;
    return;
  }
  try {
    BuildEmptyPacket();
  } catch (...) {
    ReleaseDOM();
    throw;
  }
}

TPDFXMP::~TPDFXMP() { ReleaseDOM(); }

void TPDFXMP::ReleaseDOM() {
  if (selection_) xmlXPathFreeContext(selection_);
  selection_ = nullptr;
  if (DOM) xmlFreeDoc(DOM);
  DOM = nullptr;
  XmpMetaNode = nullptr;
  RDFNode = nullptr;
  ownLayout_ = false;
}

void TPDFXMP::BuildEmptyPacket() {
  Node* document = reinterpret_cast<Node*>(DOM);
  const std::string begin = std::string("begin=\"\xEF\xBB\xBF\" id=\"") + kPacketId + "\"";
  xmlAddChild(document, Checked(xmlNewDocPI(DOM, X("xpacket"), X(begin.c_str()))));
  XmpMetaNode = AppendElement(document, "x", "xmpmeta", kXMetaNamespace);
  RDFNode = AppendElement(XmpMetaNode, "rdf", "RDF", kRDFNamespace);
  xmlAddChild(document, Checked(xmlNewDocPI(DOM, X("xpacket"), X("end=\"w\""))));
  SetSelectionNamespaces();
  WriteAllProperties();
}

void TPDFXMP::SetSelectionNamespaces() {
  if (selection_) xmlXPathFreeContext(selection_);
  selection_ = Checked(xmlXPathNewContext(DOM));
  selection_->error = IgnoreError;
  static constexpr const char* kBindings[][2] = {
      {"x", kXMetaNamespace}, {"rdf", kRDFNamespace}, {"xmp", kXMPNamespace},
      {"dc", kDCNamespace},   {"pdf", kPDFNamespace}, {"pdfaid", kPDFAIDNamespace},
  };
  for (const auto& binding : kBindings) {
    if (xmlXPathRegisterNs(selection_, X(binding[0]), X(binding[1])) != 0) throw std::bad_alloc();
  }
}

void TPDFXMP::WriteAllProperties() {
  SetDcProperty("format", u"application/pdf");
  SetDcProperty("creator", Author);
  SetDcProperty("description", Subject);
  SetDcProperty("title", Title);
  SetXmpProperty("CreatorTool", Creator);
  SetXmpProperty("CreateDate", CreationDate);
  SetXmpProperty("ModifyDate", ModDate);
  SetPdfProperty("Keywords", Keywords);
  SetPdfProperty("Producer", Producer);
}

void TPDFXMP::Load(const std::string& packet) {
  if (NoDOM || packet.empty()) return;
  xmlDocPtr doc = nullptr;
  // The tags stand out in the stored bytes whatever their encoding: a packet too costly is refused before
  // it is converted, and the converted text is checked again.
  if (WithinParseBudget(packet)) {
    const std::string text = PacketAsUTF8(packet);
    if (WithinParseBudget(text)) doc = ParsePacket(text);
  }
  PacketUnreadable = doc == nullptr;
  if (!doc) return;
  ReleaseDOM();
  DOM = doc;
  ownLayout_ = true;
  try {
    SetSelectionNamespaces();
    XmpMetaNode = SelectSingleNode("/x:xmpmeta");
    if (NodeExists(XmpMetaNode)) {
      const Step rdf[] = {{kRDFNamespace, "RDF"}};
      RDFNode = FirstAlong(XmpMetaNode, rdf);
      if (!NodeExists(RDFNode)) RDFNode = AppendElement(XmpMetaNode, "rdf", "RDF", kRDFNamespace);
    } else if (Node* root = xmlDocGetRootElement(DOM); IsElement(root, kRDFNamespace, "RDF")) {
      // Some writers leave out the x:xmpmeta envelope: the properties are edited where they are.
      RDFNode = root;
    } else {
      // Another root: the packet is kept as it came, and the setters have nowhere to write.
      return;
    }
    std::u16string value;
    if (ReadListItem("creator", "Bag", value)) Author = value;
    if (ReadListItem("creator", "Seq", value)) Author = value;
    if (ReadListItem("subject", "Bag", value)) DCSubject = value;
  } catch (...) {
    // What was bound so far stays; the packet itself is loaded.
  }
}

bool TPDFXMP::ReadListItem(const char* property, const char* container, std::u16string& value) {
  // The first rdf:li along rdf:Description/dc:property/rdf:container in document order. Walked by hand: an
  // XPath selection would gather every item of a list of thousands, at a cost growing with their square.
  const Step path[] = {{kRDFNamespace, "Description"}, {kDCNamespace, property}, {kRDFNamespace, container},
                       {kRDFNamespace, "li"}};
  const Node* item = FirstAlong(RDFNode, path);
  if (!NodeExists(item) || !NodeExists(item->children)) return false;
  const Node* first = item->children;
  const bool hasValue = first->type == XML_TEXT_NODE || first->type == XML_CDATA_SECTION_NODE ||
                        first->type == XML_COMMENT_NODE || first->type == XML_PI_NODE;
  value = hasValue && first->content ? UTF8ToWide(reinterpret_cast<const char*>(first->content)) : u"";
  return true;
}

std::string TPDFXMP::SaveToString() const {
  if (NoDOM || !DOM) return {};
  xmlBufferPtr buffer = Checked(xmlBufferCreate());
  // A loaded packet keeps its own line breaks and indentation: indenting it afresh could make it many times
  // larger (one line per element, as deep as it nests). The fresh packet is indented by the writer.
  const int options = ownLayout_ ? XML_SAVE_NO_DECL : XML_SAVE_FORMAT | XML_SAVE_NO_DECL;
  xmlSaveCtxtPtr writer = xmlSaveToBuffer(buffer, "UTF-8", options);
  if (!writer) {
    xmlBufferFree(buffer);
    throw std::bad_alloc();
  }
  xmlSaveDoc(writer, DOM);
  xmlSaveClose(writer);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                  static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);

  const size_t end = out.rfind(kEndInstruction);
  if (end != std::string::npos && end > 0) {
    std::string padding(kPaddingBytes - 1, ' ');
    padding += '\n';
    out.insert(end, padding);
  }
  return out;
}

bool TPDFXMP::Changes(std::u16string& field, const std::u16string& value) {
  if (NoDOM || field == value) return false;
  field = value;
  return true;
}

void TPDFXMP::SetTitle(const std::u16string& value) {
  if (Changes(Title, value)) SetDcProperty("title", value);
}

void TPDFXMP::SetAuthor(const std::u16string& value) {
  if (Changes(Author, value)) SetDcProperty("creator", value);
}

void TPDFXMP::SetSubject(const std::u16string& value) {
  if (Changes(Subject, value)) SetDcProperty("description", value);
}

void TPDFXMP::SetDCSubject(const std::u16string& value) {
  if (Changes(DCSubject, value)) SetDcProperty("subject", value);
}

void TPDFXMP::SetKeywords(const std::u16string& value) {
  if (Changes(Keywords, value)) SetPdfProperty("Keywords", value);
}

void TPDFXMP::SetProducer(const std::u16string& value) {
  if (Changes(Producer, value)) SetPdfProperty("Producer", value);
}

void TPDFXMP::SetCreator(const std::u16string& value) {
  if (Changes(Creator, value)) SetXmpProperty("CreatorTool", value);
}

void TPDFXMP::SetCreationDate(const std::u16string& value) {
  const std::u16string date = XMPDate(value);
  if (Changes(CreationDate, date)) SetXmpProperty("CreateDate", date);
}

void TPDFXMP::SetModDate(const std::u16string& value) {
  const std::u16string date = XMPDate(value);
  if (Changes(ModDate, date)) SetXmpProperty("ModifyDate", date);
}

void TPDFXMP::SetPDFAConformance(const std::u16string& value) {
  if (!Changes(PDFAConformance, value)) return;
  SetPdfaidProperty("part", value.substr(0, 1));
  SetPdfaidProperty("conformance", value.size() > 1 ? value.substr(1, 1) : std::u16string());
}

bool TPDFXMP::LooksLikePacket(const std::string& bytes) {
  auto holdsMarker = [](std::string_view text) {
    return text.find("xmpmeta") != std::string_view::npos || text.find("xapmeta") != std::string_view::npos ||
           text.find(kRDFNamespace) != std::string_view::npos;
  };
  if (holdsMarker(bytes)) return true;
  // UTF-16 and UTF-32 packets show their markers once converted.
  return bytes.size() <= kMaxPacketBytes && bytes.find('\0') != std::string::npos && holdsMarker(PacketAsUTF8(bytes));
}

std::u16string TPDFXMP::XMPDate(const std::u16string& pdfDate) {
  if (pdfDate.size() < 2 || pdfDate[0] != u'D' || pdfDate[1] != u':') return pdfDate;
  // 1-based positions of yyyy mm dd hh mm ss(+zone hours) zone-minutes, and the separator before each.
  struct Piece {
    size_t from;
    size_t count;
    char16_t separator;
  };
  static constexpr Piece kPieces[] = {{3, 4, 0},    {7, 2, u'-'},  {9, 2, u'-'}, {11, 2, u'T'},
                                      {13, 2, u':'}, {15, 5, u':'}, {21, 2, u':'}};
  std::u16string out;
  for (const Piece& piece : kPieces) {
    // A separator with nothing after it would not be a date ("2024--T:::" from "D:2024").
    if (piece.from > pdfDate.size()) break;
    if (piece.separator) out += piece.separator;
    out += pdfDate.substr(piece.from - 1, piece.count);
  }
  return out;
}

void TPDFXMP::SetDcProperty(std::string_view name, const std::u16string& value) {
  Shape shape = Shape::Text;
  if (name == "creator") {
    shape = Shape::Seq;
  } else if (name == "title" || name == "description") {
    shape = Shape::Alt;
  } else if (name == "subject") {
    shape = Shape::Bag;
  }
  SetProperty("dc", kDCNamespace, name, value, shape);
}

void TPDFXMP::SetXmpProperty(std::string_view name, const std::u16string& value) {
  SetProperty("xmp", kXMPNamespace, name, value, Shape::Text);
}

void TPDFXMP::SetPdfProperty(std::string_view name, const std::u16string& value) {
  SetProperty("pdf", kPDFNamespace, name, value, Shape::Text);
}

void TPDFXMP::SetPdfaidProperty(std::string_view name, const std::u16string& value) {
  SetProperty("pdfaid", kPDFAIDNamespace, name, value, Shape::Text);
}

void TPDFXMP::SetProperty(const char* prefix, const char* namespaceUri, std::string_view name,
                          const std::u16string& value, Shape shape) {
  if (NoDOM || !NodeExists(RDFNode)) return;
  Node* description = FindDescription(namespaceUri);
  if (!NodeExists(description)) {
    description = AppendElement(RDFNode, "rdf", "Description", kRDFNamespace);
    Checked(xmlNewNs(description, X(namespaceUri), X(prefix)));
  }
  RemoveProperty(namespaceUri, name);
  Node* element = nullptr;
  switch (shape) {
    case Shape::Text:
      element = CreateTextElement(description, prefix, name, namespaceUri, value);
      break;
    case Shape::Alt:
      element = CreateAltElement(description, prefix, name, namespaceUri, value, "x-default");
      break;
    case Shape::Seq:
      element = CreateSeqElement(description, prefix, name, namespaceUri, value);
      break;
    case Shape::Bag:
      if (!value.empty()) element = CreateBagElement(description, prefix, name, namespaceUri, value);
      break;
  }
  if (element) FollowLayout(element);
}

void TPDFXMP::FollowLayout(Node* element) {
  // In a laid-out description the last child is the blank before its end tag: the new property goes
  // before that blank, on a line of its own indented as its elder sibling is.
  Node* closing = element->prev;
  if (!closing || !IsBlankText(closing)) return;
  const Node* sibling = closing->prev;
  const Node* indent = sibling && sibling->type == XML_ELEMENT_NODE ? sibling->prev : nullptr;
  xmlUnlinkNode(element);
  xmlAddPrevSibling(closing, element);
  if (indent && IsBlankText(indent)) xmlAddPrevSibling(element, Checked(xmlNewDocText(DOM, indent->content)));
}

std::vector<TPDFXMP::Node*> TPDFXMP::Descriptions() {
  std::vector<Node*> found;
  if (!NodeExists(RDFNode)) return found;
  for (Node* child = RDFNode->children; child; child = child->next) {
    if (IsElement(child, kRDFNamespace, "Description")) found.push_back(child);
  }
  return found;
}

TPDFXMP::Node* TPDFXMP::FindDescription(const char* namespaceUri) {
  Node* found = nullptr;
  for (Node* description : Descriptions()) {
    for (const xmlNs* declaration = description->nsDef; declaration; declaration = declaration->next) {
      if (declaration->prefix && declaration->href && xmlStrEqual(declaration->href, X(namespaceUri))) {
        found = description;
      }
    }
  }
  return found;
}

void TPDFXMP::RemoveProperty(const char* namespaceUri, std::string_view name) {
  const std::string localName(name);
  for (Node* description : Descriptions()) {
    // The short form: the property as an attribute of the description.
    while (xmlAttrPtr attribute = xmlHasNsProp(description, X(localName.c_str()), X(namespaceUri))) {
      if (xmlRemoveProp(attribute) != 0) break;
    }
    for (Node* child = description->children; child;) {
      Node* next = child->next;
      if (IsElement(child, namespaceUri, localName.c_str())) {
        // Its indentation goes with it, so that a property set on every save leaves no blank lines behind.
        if (Node* before = child->prev; before && IsBlankText(before)) {
          xmlUnlinkNode(before);
          xmlFreeNode(before);
        }
        xmlUnlinkNode(child);
        xmlFreeNode(child);
      }
      child = next;
    }
  }
}

TPDFXMP::Node* TPDFXMP::CreateTextElement(Node* parent, const char* prefix, std::string_view name,
                                          const char* namespaceUri, const std::u16string& value) {
  Node* element = AppendElement(parent, prefix, name, namespaceUri);
  AppendText(element, value);
  return element;
}

TPDFXMP::Node* TPDFXMP::CreateBagElement(Node* parent, const char* prefix, std::string_view name,
                                         const char* namespaceUri, const std::u16string& value) {
  return CreateContainerElement(parent, prefix, name, namespaceUri, "Bag", value, nullptr);
}

TPDFXMP::Node* TPDFXMP::CreateSeqElement(Node* parent, const char* prefix, std::string_view name,
                                         const char* namespaceUri, const std::u16string& value) {
  return CreateContainerElement(parent, prefix, name, namespaceUri, "Seq", value, nullptr);
}

TPDFXMP::Node* TPDFXMP::CreateAltElement(Node* parent, const char* prefix, std::string_view name,
                                         const char* namespaceUri, const std::u16string& value,
                                         const char* language) {
  return CreateContainerElement(parent, prefix, name, namespaceUri, "Alt", value, language);
}

TPDFXMP::Node* TPDFXMP::CreateContainerElement(Node* parent, const char* prefix, std::string_view name,
                                               const char* namespaceUri, const char* container,
                                               const std::u16string& value, const char* language) {
  Node* element = AppendElement(parent, prefix, name, namespaceUri);
  Node* list = AppendElement(element, "rdf", container, kRDFNamespace);
  Node* item = AppendElement(list, "rdf", "li", kRDFNamespace);
  if (language) xmlNodeSetLang(item, X(language));
  AppendText(item, value);
  return element;
}

TPDFXMP::Node* TPDFXMP::AppendElement(Node* parent, const char* prefix, std::string_view name,
                                      const char* namespaceUri) {
  const std::string localName(name);
  Node* element = Checked(xmlNewDocNode(DOM, nullptr, X(localName.c_str()), nullptr));
  xmlAddChild(parent, element);
  xmlNsPtr declaration = xmlSearchNs(DOM, element, X(prefix));
  if (!declaration || !xmlStrEqual(declaration->href, X(namespaceUri))) {
    declaration = Checked(xmlNewNs(element, X(namespaceUri), X(prefix)));
  }
  xmlSetNs(element, declaration);
  return element;
}

void TPDFXMP::AppendText(Node* element, const std::u16string& value) {
  const std::string text = XmlText(value);
  if (!text.empty()) xmlAddChild(element, Checked(xmlNewDocText(DOM, X(text.c_str()))));
}

TPDFXMP::Node* TPDFXMP::SelectSingleNode(const std::string& xpath) { return SelectSingleNodeFrom(xpath, nullptr); }

TPDFXMP::Node* TPDFXMP::SelectSingleNodeFrom(const std::string& xpath, Node* start) {
  const std::vector<Node*> nodes = SelectNodes(xpath, start);
  return nodes.empty() ? nullptr : nodes.front();
}

std::vector<TPDFXMP::Node*> TPDFXMP::SelectNodes(const std::string& xpath, Node* start) {
  std::vector<Node*> nodes;
  if (!selection_) return nodes;
  selection_->node = start ? start : reinterpret_cast<Node*>(DOM);
  xmlXPathObjectPtr result = xmlXPathEvalExpression(X(xpath.c_str()), selection_);
  if (result && result->type == XPATH_NODESET && result->nodesetval) {
    const xmlNodeSet* set = result->nodesetval;
    nodes.assign(set->nodeTab, set->nodeTab + set->nodeNr);
  }
  xmlXPathFreeObject(result);
  return nodes;
}

}  // namespace pdf
