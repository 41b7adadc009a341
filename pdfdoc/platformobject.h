// Objects of platform features (images, fonts, renderer results) that a document and its page tree hand
// around in lists. None are made on the repair road.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

class TPDFArray;
class TPDFDictionary;
class TPDFStream;

class TPDFPlatformObject {
 public:
  virtual ~TPDFPlatformObject() = default;
};

// A font of the platform renderer; the document manager hands fonts out by ID.
class TPDFFont : public TPDFPlatformObject {};

using TPDFPlatformList = std::vector<TPDFPlatformObject*>;                       // not owning
using TPDFOwnedPlatformList = std::vector<std::unique_ptr<TPDFPlatformObject>>;  // owning

// Stand-ins for the drawing platform the page tree hosts (painter, font collections, annotation list,
// renderer): nothing on the repair road draws, so each only keeps what the page tree hands it.
class TPDFPainter : public TPDFPlatformObject {
 public:
  void Reset() { Target = nullptr; }
  // Further drawing would go after the stream's content.
  void DrawAfter(TPDFStream* stream) { Target = stream; }

  int32_t Decimals = 4;
  TPDFStream* Target = nullptr;
};

class TPDFFontCollection : public TPDFPlatformObject {};

class TPDFAnnotationList : public TPDFPlatformObject {
 public:
  void Load(TPDFArray* annots) { Annots = annots; }
  void Clear() { Annots = nullptr; }

  TPDFArray* Annots = nullptr;
};

// The result object of a renderer run over `page`; the stand-in draws nothing.
inline std::unique_ptr<TPDFPlatformObject> RenderPage(TPDFDictionary* /*page*/, int32_t /*mode*/,
                                                      TPDFFontCollection* /*fonts*/,
                                                      TPDFPlatformObject* /*target*/) {
  return std::make_unique<TPDFPlatformObject>();
}

}  // namespace pdf
