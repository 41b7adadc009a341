/*
 * Builds, empties and tears down a TPDFDocument. Init gives it a fresh structure whose reference
 * lookups and new indirect values are routed back to the document. Clear then empties the objects,
 * trailer, page tree and lists. The raw index is made from FileData on first request and dropped
 * by ForgetFileScans whenever FileData changes.
 */
#include "pdfdoc/document.h"
#include "pdfdoc/rawindex.h"

#include <filesystem>
#include <system_error>

#include "pdfdoc/indobj_p.h"
#include "pdfdoc/objectstream.h"
#include "pdfdoc/pagetree.h"
#include "pdfdoc/xmp.h"

namespace pdf {

TPDFDocument::TPDFDocument() {
  Init();
  // Init must run first: Clear dereferences Structure, which Init creates.
  Clear();
  FileName.clear();
  FileSize = 0;
  LoadMode = kLoadModeTolerant;
}

TPDFDocument::~TPDFDocument() {
  // Objects and the page tree point into the structure's values: free them first.
  PageTree.reset();
  Objects.clear();
  Structure.reset();
  BackingStream.reset();
  if (!BackingFileName.empty()) {
    std::error_code ignored;
    // The error_code overload reports failure instead of throwing, so a missing backing file
    // cannot make the destructor throw.
    std::filesystem::remove(std::filesystem::path(BackingFileName), ignored);
  }
}

void TPDFDocument::Init() {
  BackingStream.reset();
  VersionChanged = false;
  KeepModDate = false;
  Password.clear();
  FileData.clear();
  ForgetFileScans();
  BackingPosition = 0;
  Structure = std::make_unique<TPDFStructure>();
  // These callbacks capture this; the document owns Structure, so they are dropped together with
  // it.
  Structure->OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t generation) {
    return ResolveReference(number, generation);
  };
  Structure->OnRegisterObject = [this](TPDFObject* value, int32_t& number, int32_t& generation) {
    RegisterObject(value, number, generation);
  };
  Objects.clear();
  SeenNumbers.Clear();
  BackingFileName.clear();
  XRef.clear();
  XRefCount = 0;
  Rebuilt = false;
  XMP.reset();
}

void TPDFDocument::Clear() {
  PageTree.reset();
  Objects.clear();
  Structure->Clear();
  // Structure->Clear has already freed the old trailer, so a new one is made from the emptied
  // structure.
  Trailer = Structure->NewDictionary();
  // The number index describes Objects; an index left over from before would point past its end.
  RebuildNumberIndex();
  FileData.clear();
  ForgetFileScans();
  // A null root gives an empty page tree, so PageTree is never null after Clear.
  MakePageTree(nullptr);
  Images.clear();
  ListedObjects.clear();
  RendererObjects.clear();
  Fonts.clear();
  Password.clear();
  UserAccepted = false;
  OwnerAccepted = false;
  IsBlank = true;
  ExtraHeaderLine.clear();
  ResetEncryptFields();
}

bool TPDFDocument::SetPDFACompliance(int32_t mode) {
  // Only mode 2 on a blank document is accepted; for example, mode 1 or a loaded file returns
  // false with nothing changed.
  if (!IsBlank || mode != 2) return false;
  ComplianceMode = 2;
  if (!XMP) XMP = std::make_shared<TPDFXMP>();
  XMP->SetPDFAConformance(u"1B");
  return true;
}

void TPDFDocument::ResetEncryptFields() {
  KeyLengthBits = 0;
  EncryptR = 0;
  EncryptV = 0;
  EncryptP = 0;
  EncryptObjectNumber = 0;
  EncryptO.clear();
  EncryptU.clear();
  EncryptParsed = false;
  EncryptPresent = false;
}

void TPDFDocument::MakePageTree(TPDFDictionary* root) {
  PageTree.reset();
  // The tree keeps pointers to the document's lists, which is why the destructor resets PageTree
  // before anything else.
  PageTree = std::make_unique<TPDFPageTree>(root, &Images, &ListedObjects, &RendererObjects, &AuxiliaryObjects);
  PageTree->OnLoadObject = [this](TPDFObject* value) { WalkReferences(value); };
  PageTree->OnDeleteObject = [this](int32_t number, int32_t generation) { DeleteObject(number, generation); };
  PageTree->OnPageNumber = [this](const TPDFIndRef* reference) { return PageNumberOfRef(reference); };
}

void TPDFDocument::ForgetFileScans() {
  rawIndex_.reset();
  rawHeaders_.reset();
  fileHighest_ = 0;
}

detail::FileScanIndex& TPDFDocument::ScanIndex() { return RawIndex().Scan(); }

TRawIndex& TPDFDocument::RawIndex() {
  // The index is built from whatever FileData holds at the first call; ForgetFileScans makes the
  // next call read it again.
  if (!rawIndex_) rawIndex_ = MakeRawIndex(FileData);
  return *rawIndex_;
}

std::unique_ptr<TRawIndex> MakeRawIndex(std::string_view file) {
  if (OnRawIndexMade) OnRawIndexMade(file);
  return std::make_unique<TRawIndex>(file);
}

}  // namespace pdf
