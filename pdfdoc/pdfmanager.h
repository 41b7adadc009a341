// TPDFManager: the document manager behind one instance of the flat interface. It owns every document
// opened in the instance (plus the blank document it starts with), knows which one is selected, and hands
// out 32-bit IDs for the objects callers may name.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/platformobject.h"

namespace pdf {

// LastErrorCode values.
constexpr int32_t kErrorOpenFailed = 401;
constexpr int32_t kErrorWrongPassword = 404;

// An object ID is kObjectIDBase + the object's index in ObjectIDs.
constexpr uint32_t kObjectIDBase = 0x58000000;
constexpr uint32_t kObjectIDIndexMask = 0x07FFFFFF;

// "Producer" and "Creator" of the blank document: the application's name and version.
std::u16string ProductText();

// An object a manager has given an ID: a document, or an image or font of the platform.
using TPDFManagedObject = std::variant<TPDFDocument*, TPDFPlatformObject*>;

class TPDFManager {
 public:
  // Starts with the blank one-page document, selected, with page 1 selected.
  TPDFManager();
  virtual ~TPDFManager();
  TPDFManager(const TPDFManager&) = delete;
  TPDFManager& operator=(const TPDFManager&) = delete;

  // 1 when loaded (the document becomes the selected one), else 0 with LastErrorCode 401 or 404.
  int32_t LoadFromFile(const std::u16string& fileName, const std::u16string& password);
  int32_t LoadFromStream(std::istream& stream, const std::u16string& password);
  // The selected document's page count as its pages root states it.
  int32_t PageCount();
  // Sets the Info "ModDate" (unless the document keeps its date) and saves: 1 written, 0 failed.
  int32_t SaveToFile(const std::u16string& fileName);
  // 1 when `id` names a document of this manager, which is then selected.
  int32_t SelectDocument(int32_t id);
  void SelectPage(int32_t pageNumber);

  // The object's ID, registering it when new; 0 for none. IDs are never reused.
  int32_t ObjectID(TPDFDocument* document);
  int32_t ObjectID(TPDFPlatformObject* object);
  // The registered object, or nullptr when the ID is not one this manager gave out.
  const TPDFManagedObject* ObjectFromID(int32_t id) const;
  TPDFDocument* DocumentFromID(int32_t id) const;
  TPDFFont* FontFromID(int32_t id) const;

  std::vector<std::unique_ptr<TPDFDocument>> Documents;
  TPDFDocument* SelectedDocument = nullptr;
  TPDFPlatformObject* SelectedImage = nullptr;
  TPDFFont* SelectedFont = nullptr;
  int32_t LastErrorCode = 0;
  int32_t JPEGQuality = 75;  // for the page renderer
  std::vector<TPDFManagedObject> ObjectIDs;  // not owning
  int32_t LoadMode = kLoadModeTolerant;

 private:
  int32_t RegisterID(TPDFManagedObject object);
  // Takes a document that finished loading with `status`.
  int32_t Adopt(std::unique_ptr<TPDFDocument> document, uint8_t status);
};

// The manager class the instances own.
class TPDFLibrary final : public TPDFManager {};

}  // namespace pdf
