/*
 * Holds the documents of one instance, tracks which of them is selected, and maps the objects
 * callers name to 32-bit IDs. Loading runs LoadFromFile, then LoadFromStream, then Adopt: a
 * document that loads is appended to Documents and selected, while earlier ones, starting with the
 * blank document the constructor makes, stay owned. A failed load leaves the selection as it was
 * and sets LastErrorCode. IDs are indexes into ObjectIDs, a non-owning list, added to
 * kObjectIDBase, and SelectDocument accepts an ID only when its document is still in Documents.
 */
#include "pdfdoc/pdfmanager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "pdfdoc/encoding.h"
#include "pdfdoc/pagetree.h"

#ifndef PDF_PRODUCT_VERSION
#error "PDF_PRODUCT_VERSION must come from the build"
#endif

namespace pdf {

namespace fs = std::filesystem;

// The build must define PDF_PRODUCT_VERSION as a string literal, which the compiler joins to the
// name.
std::u16string ProductText() { return u"Korvane Ulvarin Repair for PDF " PDF_PRODUCT_VERSION; }

TPDFManager::TPDFManager() {
  auto blank = std::make_unique<TPDFDocument>();
  // The blank document takes the manager's LoadMode as it stands at construction.
  blank->LoadMode = LoadMode;
  blank->NewDocument();
  const std::u16string product = ProductText();
  const std::u16string now = AsciiToWide(PDFDateNow());
  blank->SetInfo("Producer", product);
  blank->SetInfo("Creator", product);
  blank->SetInfo("CreationDate", now);
  blank->SetInfo("ModDate", now);
  TPDFDocument* document = blank.get();
  Documents.push_back(std::move(blank));
  // The blank document is registered first, so its ID is kObjectIDBase + 0, that is 0x58000000.
  SelectDocument(ObjectID(document));
  SelectPage(1);
}

TPDFManager::~TPDFManager() {
  // Documents point at nothing outside themselves; freeing one cannot stop the others from being freed.
  SelectedDocument = nullptr;
  Documents.clear();
}

int32_t TPDFManager::LoadFromFile(const std::u16string& fileName, const std::u16string& password) {
  LastErrorCode = 0;
  int32_t result = 0;
  std::error_code ec;
  fs::path path;
  try {
    path = fs::path(fileName);
  } catch (...) {
    path.clear();  // a name that is no valid text names no file
  }
  // A path that names no regular file, or that cannot be checked, leaves result at 0 without
  // opening a stream.
  if (!path.empty() && fs::is_regular_file(path, ec)) {
    try {
      // The file is read whole and closed before parsing starts: nothing holds it open afterwards.
      std::ifstream stream(path, std::ios::binary);
      if (!stream) throw std::ios_base::failure("cannot open");
      result = LoadFromStream(stream, password);
    } catch (...) {
      result = 0;
      LastErrorCode = kErrorOpenFailed;
    }
  }
  if (result == 1) {
    // Adopt has just selected the loaded document, so the name is stored on that one.
    SelectedDocument->FileName = fileName;
  } else if (LastErrorCode == 0) {
    LastErrorCode = kErrorOpenFailed;
  }
  return result;
}

int32_t TPDFManager::LoadFromStream(std::istream& stream, const std::u16string& password) {
  LastErrorCode = 0;
  auto document = std::make_unique<TPDFDocument>();
  document->LoadMode = LoadMode;
  const uint8_t status = document->LoadFromStream(stream, password);
  return Adopt(std::move(document), status);
}

int32_t TPDFManager::Adopt(std::unique_ptr<TPDFDocument> document, uint8_t status) {
  // Status 0 means success; status 1 means the password was refused (404), and any other value
  // means the load failed (401).
  if (status == 0) {
    TPDFDocument* loaded = document.get();
    // Earlier documents stay in Documents; only the selection moves to the new one.
    Documents.push_back(std::move(document));
    SelectDocument(ObjectID(loaded));
    return 1;
  }
  LastErrorCode = status == 1 ? kErrorWrongPassword : kErrorOpenFailed;
  return 0;
}

int32_t TPDFManager::PageCount() { return SelectedDocument ? SelectedDocument->PageCount() : 0; }

int32_t TPDFManager::SaveToFile(const std::u16string& fileName) {
  LastErrorCode = 0;
  // The selected font is cleared on every call, before the check for a selected document.
  SelectedFont = nullptr;
  if (!SelectedDocument) return 0;
  if (!SelectedDocument->KeepModDate) SelectedDocument->SetInfo("ModDate", AsciiToWide(PDFDateNow()));
  // A count the tree does not bear out makes readers refuse the file; the one written is also the one
  // PageCount reports from now on.
  SelectedDocument->CorrectPageCount();
  return SelectedDocument->SaveToFile(fileName) ? 1 : 0;
}

int32_t TPDFManager::SelectDocument(int32_t id) {
  TPDFDocument* document = DocumentFromID(id);
  // The registry owns none of its pointers, so the ID must also resolve to a document this manager
  // still holds.
  const bool owned = document && std::any_of(Documents.begin(), Documents.end(),
                                              [&](const auto& d) { return d.get() == document; });
  if (!owned) return 0;
  SelectedDocument = document;
  // The document's Image(0) and Font(0) become the selected image and font along with it.
  SelectedImage = document->Image(0);
  SelectedFont = document->Font(0);
  return 1;
}

void TPDFManager::SelectPage(int32_t pageNumber) {
  if (SelectedDocument && SelectedDocument->PageTree) SelectedDocument->PageTree->SelectPage(pageNumber);
}

int32_t TPDFManager::RegisterID(TPDFManagedObject object) {
  auto it = std::find(ObjectIDs.begin(), ObjectIDs.end(), object);
  if (it == ObjectIDs.end()) {
    // Past the last index an ID can carry, nothing more can be named.
    if (ObjectIDs.size() > kObjectIDIndexMask) return 0;
    ObjectIDs.push_back(object);
    it = ObjectIDs.end() - 1;
  }
  // An object already registered keeps its first index, so the third distinct object gets
  // 0x58000002 every time it is asked for.
  return static_cast<int32_t>(kObjectIDBase + static_cast<uint32_t>(it - ObjectIDs.begin()));
}

int32_t TPDFManager::ObjectID(TPDFDocument* document) { return document ? RegisterID(document) : 0; }

int32_t TPDFManager::ObjectID(TPDFPlatformObject* object) { return object ? RegisterID(object) : 0; }

const TPDFManagedObject* TPDFManager::ObjectFromID(int32_t id) const {
  const auto bits = static_cast<uint32_t>(id);
  // All bits of kObjectIDBase must be set, and the low 27 bits then index ObjectIDs, so 0x58000003
  // gives index 3.
  if ((bits & kObjectIDBase) != kObjectIDBase) return nullptr;
  const uint32_t index = bits & kObjectIDIndexMask;
  return index < ObjectIDs.size() ? &ObjectIDs[index] : nullptr;
}

TPDFDocument* TPDFManager::DocumentFromID(int32_t id) const {
  const TPDFManagedObject* object = ObjectFromID(id);
  // An ID that names a platform object rather than a document yields nullptr.
  TPDFDocument* const* document = object ? std::get_if<TPDFDocument*>(object) : nullptr;
  return document ? *document : nullptr;
}

TPDFFont* TPDFManager::FontFromID(int32_t id) const {
  const TPDFManagedObject* object = ObjectFromID(id);
  TPDFPlatformObject* const* platform = object ? std::get_if<TPDFPlatformObject*>(object) : nullptr;
  // A platform object that is not a font, such as an image, gives nullptr through dynamic_cast.
  return platform ? dynamic_cast<TPDFFont*>(*platform) : nullptr;
}

}  // namespace pdf
