// TPDFXMP: a document's XMP metadata packet, held as an XML DOM (libxml2).
//
// A new object holds the fresh packet: the xpacket begin instruction, x:xmpmeta, rdf:RDF with three
// rdf:Description elements (dc, xmp, pdf, in that order) and the xpacket end instruction. The document
// mirrors its Info entries into it through the setters, loads the catalog's packet into it (Load) and
// stores its serialised form (SaveToString) in the catalog's Metadata stream.
//
// Setters: each does nothing when the value equals the one last set (the field of the same name) or
// without a DOM; otherwise it stores the value and replaces the property, which moves the property to the
// end of its rdf:Description. Shapes: Title and Subject an rdf:Alt with one x-default rdf:li, Author an
// rdf:Seq, DCSubject an rdf:Bag (no element at all for an empty value), the rest plain text.
//
// A packet from a file is untrusted: it is parsed without network access, and a packet with a document
// type declaration is refused outright, so no entity is ever fetched or expanded. UTF-16 and UTF-32
// packets are read as well as UTF-8 ones. A packet that does not parse, or that would cost too much to
// parse, write and reload (several megabytes, hundreds of thousands of elements, deep nesting, thousands
// of attributes on its elements or of namespace declarations in scope), changes nothing: the object keeps
// its DOM and fields and goes on working, and PacketUnreadable tells the document to keep the packet it
// has stored. A loaded packet is written back in its own layout; the setters' new properties follow it.
//
// A setter replaces its property wherever a description under rdf:RDF holds it, as an element or as an
// attribute (the short form), and adds the element to the last description declaring the schema. A packet
// whose root is rdf:RDF, without the x:xmpmeta envelope, is edited in place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;
struct _xmlXPathContext;

namespace pdf {

// The schemas the packet uses (x is the XMP envelope's own namespace).
inline constexpr char kXMetaNamespace[] = "adobe:ns:meta/";
inline constexpr char kRDFNamespace[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr char kDCNamespace[] = "http://purl.org/dc/elements/1.1/";
inline constexpr char kXMPNamespace[] = "http://ns.adobe.com/xap/1.0/";
inline constexpr char kPDFNamespace[] = "http://ns.adobe.com/pdf/1.3/";
inline constexpr char kPDFAIDNamespace[] = "http://www.aiim.org/pdfa/ns/id/";

class TPDFXMP {
 public:
  // Builds the fresh packet; NoDOM when no DOM could be made.
  TPDFXMP();
  ~TPDFXMP();
  TPDFXMP(const TPDFXMP&) = delete;
  TPDFXMP& operator=(const TPDFXMP&) = delete;

  // Replaces the DOM with the packet (UTF-8; bad sequences read as U+FFFD) when it parses. Author and
  // DCSubject are then read from it: Author from dc:creator's rdf:Seq, else its rdf:Bag; DCSubject from
  // dc:subject's rdf:Bag. Other fields keep their values. An empty packet changes nothing.
  void Load(const std::string& packet);
  // The packet as UTF-8 without an XML declaration, with 1,023 blanks and an LF just before the
  // xpacket end instruction (room to edit it in place). Empty under NoDOM.
  std::string SaveToString() const;

  void SetTitle(const std::u16string& value);         // dc:title
  void SetAuthor(const std::u16string& value);        // dc:creator
  void SetSubject(const std::u16string& value);       // dc:description
  void SetDCSubject(const std::u16string& value);     // dc:subject
  void SetKeywords(const std::u16string& value);      // pdf:Keywords
  void SetProducer(const std::u16string& value);      // pdf:Producer
  void SetCreator(const std::u16string& value);       // xmp:CreatorTool
  void SetCreationDate(const std::u16string& value);  // xmp:CreateDate, a PDF date converted
  void SetModDate(const std::u16string& value);       // xmp:ModifyDate, a PDF date converted
  // "1B": pdfaid:part "1" and pdfaid:conformance "B".
  void SetPDFAConformance(const std::u16string& value);

  // Whether stored bytes hold an XMP packet (the envelope or the RDF namespace), in any encoding Load reads.
  static bool LooksLikePacket(const std::string& bytes);

  // A PDF date ("D:20240131235959+05'30'") in the XMP form ("2024-01-31T23:59:59+05:30"); a shorter
  // date gives the parts it has. A value without "D:" comes back unchanged.
  static std::u16string XMPDate(const std::u16string& pdfDate);

  bool NoDOM = false;
  // The packet stored in the document was not read (it does not parse, costs too much to parse, or its
  // stream could not be read): the document keeps it as stored.
  bool PacketUnreadable = false;
  // Last values set (dates converted) or read by Load; read them, change them only through the setters.
  std::u16string Title;
  std::u16string Author;
  std::u16string Subject;
  std::u16string Keywords;
  std::u16string Creator;
  std::u16string Producer;
  std::u16string CreationDate;
  std::u16string ModDate;
  std::u16string PDFAConformance;
  std::u16string DCSubject;

 private:
  using Node = _xmlNode;
  enum class Shape { Text, Alt, Seq, Bag };

  void BuildEmptyPacket();
  void WriteAllProperties();
  // Binds the prefixes x, rdf, xmp, dc, pdf and pdfaid for XPath over the current DOM.
  void SetSelectionNamespaces();
  void SetDcProperty(std::string_view name, const std::u16string& value);
  void SetXmpProperty(std::string_view name, const std::u16string& value);
  void SetPdfProperty(std::string_view name, const std::u16string& value);
  void SetPdfaidProperty(std::string_view name, const std::u16string& value);
  // Replaces prefix:name in the schema's description (made when missing) by a new last child.
  void SetProperty(const char* prefix, const char* namespaceUri, std::string_view name,
                   const std::u16string& value, Shape shape);
  // Stores the value in the field and tells whether the property must be replaced.
  bool Changes(std::u16string& field, const std::u16string& value);
  // The rdf:Description children of RDFNode.
  std::vector<Node*> Descriptions();
  // The last of them that declares the namespace, or nullptr.
  Node* FindDescription(const char* namespaceUri);
  // Removes the property from every description, as element and as attribute.
  void RemoveProperty(const char* namespaceUri, std::string_view name);
  Node* CreateTextElement(Node* parent, const char* prefix, std::string_view name, const char* namespaceUri,
                          const std::u16string& value);
  Node* CreateBagElement(Node* parent, const char* prefix, std::string_view name, const char* namespaceUri,
                         const std::u16string& value);
  Node* CreateSeqElement(Node* parent, const char* prefix, std::string_view name, const char* namespaceUri,
                         const std::u16string& value);
  Node* CreateAltElement(Node* parent, const char* prefix, std::string_view name, const char* namespaceUri,
                         const std::u16string& value, const char* language);
  Node* CreateContainerElement(Node* parent, const char* prefix, std::string_view name,
                               const char* namespaceUri, const char* container, const std::u16string& value,
                               const char* language);
  // A new element appended to parent, reusing an in-scope declaration of the prefix when it binds the
  // same namespace and declaring it on the element otherwise.
  Node* AppendElement(Node* parent, const char* prefix, std::string_view name, const char* namespaceUri);
  void AppendText(Node* element, const std::u16string& value);
  // Moves a property just added to a laid-out description into that layout.
  void FollowLayout(Node* element);
  // XPath over the DOM (or from a start node); a failed selection gives nothing.
  Node* SelectSingleNode(const std::string& xpath);
  Node* SelectSingleNodeFrom(const std::string& xpath, Node* start);
  std::vector<Node*> SelectNodes(const std::string& xpath, Node* start);
  static bool NodeExists(const Node* node) { return node != nullptr; }
  // Text of the first rdf:li of dc:property's rdf:container, when it and its first child exist.
  bool ReadListItem(const char* property, const char* container, std::u16string& value);
  void ReleaseDOM();

  _xmlDoc* DOM = nullptr;
  Node* XmpMetaNode = nullptr;
  Node* RDFNode = nullptr;
  _xmlXPathContext* selection_ = nullptr;
  // The DOM holds a loaded packet, written back in its own layout.
  bool ownLayout_ = false;
};

}  // namespace pdf
