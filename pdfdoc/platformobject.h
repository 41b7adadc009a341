// Objects of platform features (images, fonts, renderer results) that a document and its page tree hand
// around in lists. None are made on the repair road.
#pragma once

#include <memory>
#include <vector>

namespace pdf {

class TPDFPlatformObject {
 public:
  virtual ~TPDFPlatformObject() = default;
};

// A font of the platform renderer; the document manager hands fonts out by ID.
class TPDFFont : public TPDFPlatformObject {};

using TPDFPlatformList = std::vector<TPDFPlatformObject*>;                     // not owning
using TPDFOwnedPlatformList = std::vector<std::unique_ptr<TPDFPlatformObject>>;  // owning

}  // namespace pdf
