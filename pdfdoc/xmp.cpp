#include "pdfdoc/xmp.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <mutex>
#include <new>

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
// declaration says. Blank text between elements goes, so the saved packet is indented afresh.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR |
                              XML_PARSE_NOWARNING;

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
  const UtfParams utf8{UtfTarget::Utf8, BomMode::Drop, 3};
  xmlDocPtr doc = ParsePacket(ConvertUTF16ToUTF8(UTF8ToWide(packet), utf8));
  if (!doc) return;
  ReleaseDOM();
  DOM = doc;
  try {
    SetSelectionNamespaces();
    // Without x:xmpmeta the packet is kept as it came, and the setters have nowhere to write.
    XmpMetaNode = SelectSingleNode("/x:xmpmeta");
    if (!NodeExists(XmpMetaNode)) return;
    RDFNode = SelectSingleNode("/x:xmpmeta/rdf:RDF");
    if (!NodeExists(RDFNode)) RDFNode = AppendElement(XmpMetaNode, "rdf", "RDF", kRDFNamespace);
    std::u16string value;
    if (ReadListItem("/x:xmpmeta/rdf:RDF/rdf:Description/dc:creator/rdf:Bag/rdf:li", value)) Author = value;
    if (ReadListItem("/x:xmpmeta/rdf:RDF/rdf:Description/dc:creator/rdf:Seq/rdf:li", value)) Author = value;
    if (ReadListItem("/x:xmpmeta/rdf:RDF/rdf:Description/dc:subject/rdf:Bag/rdf:li", value)) DCSubject = value;
  } catch (...) {
    // What was bound so far stays; the packet itself is loaded.
  }
}

bool TPDFXMP::ReadListItem(const std::string& xpath, std::u16string& value) {
  const Node* item = SelectSingleNode(xpath);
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
  xmlSaveCtxtPtr writer = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_FORMAT | XML_SAVE_NO_DECL);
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
  const std::string qualified = std::string(prefix) + ":" + std::string(name);
  if (Node* existing = SelectSingleNodeFrom(qualified, description)) {
    xmlUnlinkNode(existing);
    xmlFreeNode(existing);
  }
  switch (shape) {
    case Shape::Text:
      CreateTextElement(description, prefix, name, namespaceUri, value);
      break;
    case Shape::Alt:
      CreateAltElement(description, prefix, name, namespaceUri, value, "x-default");
      break;
    case Shape::Seq:
      CreateSeqElement(description, prefix, name, namespaceUri, value);
      break;
    case Shape::Bag:
      if (!value.empty()) CreateBagElement(description, prefix, name, namespaceUri, value);
      break;
  }
}

TPDFXMP::Node* TPDFXMP::FindDescription(const char* namespaceUri) {
  Node* found = nullptr;
  for (Node* description : SelectNodes("/x:xmpmeta/rdf:RDF/rdf:Description", nullptr)) {
    for (const xmlNs* declaration = description->nsDef; declaration; declaration = declaration->next) {
      if (declaration->prefix && declaration->href && xmlStrEqual(declaration->href, X(namespaceUri))) {
        found = description;
      }
    }
  }
  return found;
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
