// TPDFDocument: one PDF document held in memory.
//
// The whole input file lives in `FileData`, read once; indirect objects (`Objects`, one TPDFIndObj each, in
// file-offset order) parse themselves from it on first use. The load road (LoadFromStream -> Parse) accepts
// damaged files: junk before the header, a cross-reference table shifted by one, all-zero offsets or no
// usable table at all (rebuilt from a raw scan). Status of a load: 0 loaded, 1 wrong password, 2 failed.
//
// Ownership: the document owns `Structure` (and with it every PDF value), `Objects`, the page tree and the
// decoded object streams. `FileData` must not change while the document lives: objects parse from it lazily.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <istream>
#include <ostream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pdfdoc/indobj.h"
#include "pdfdoc/indobj_p.h"
#include "pdfdoc/numberset.h"
#include "pdfdoc/platformobject.h"
#include "pdfdoc/securityhandler.h"
#include "pdfdoc/structure.h"
#include "pdfdoc/xrefentry.h"

namespace pdf {

class TPDFObjectStream;
class TPDFPageTree;
class TRawIndex;
class TPDFXMP;

namespace detail {
class FileScanIndex;
}

// A file's bytes as a load read them, with the one reading of them made so far (none when the load never
// asked for it). The index views the bytes, which stay where they are for as long as both live.
struct TFileReading {
  std::unique_ptr<std::string> bytes;
  std::unique_ptr<TRawIndex> index;
};

// Makes the one reading of a file's raw bytes; every maker of one asks this, so that a run can count them.
std::unique_ptr<TRawIndex> MakeRawIndex(std::string_view file);
// Test hook: told of each reading made on this thread, with the bytes it reads.
inline thread_local std::function<void(std::string_view file)> OnRawIndexMade;

// How TPDFIndObj reads itself (copied from the document into every object).
constexpr int32_t kLoadModeTolerant = 2;           // below: strict header check; the default
constexpr int32_t kLoadModeWithoutStreamData = 3;  // tolerant, no stream data for objects read from the file

class TPDFDocument {
 public:
  TPDFDocument();  // Init, Clear, then the defaults
  ~TPDFDocument();  // frees what the document owns and deletes the backing file
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // Empties the document (after a failed load, and by the constructor).
  void Clear();

  // ---- Loading ----
  // Reads the whole stream into FileData and parses it. Never throws.
  uint8_t LoadFromStream(std::istream& stream, const std::u16string& password);
  // The same with the file's bytes already in hand (moved into FileData).
  uint8_t LoadFromBytes(std::string bytes, const std::u16string& password);
  // While set on a thread, a load on that thread that fails (status 1 or 2) leaves its bytes and their
  // raw index here instead of freeing them, so that the next reader of the same file (the repair
  // engine's raw road) asks the reading already made. Only bytes whose offsets are the file's are left:
  // none when junk before the header was dropped.
  static inline thread_local TFileReading* KeepFailedReading = nullptr;
  uint8_t Parse(const std::u16string& password);
  bool ReadHeaderVersion();
  bool LoadCrossReference();
  void BuildObjectList();
  // Cross-reference reader callbacks.
  void AddXRefEntry(int32_t number, int32_t generationOrIndex, int64_t offsetOrStream, char kind);
  void SetTrailerText(std::string_view text);
  void AddSectionOffset(int64_t offset);

  // ---- Info, metadata and writing ----
  // Sets an Info entry from text and mirrors it into the XMP packet ("dc:subject" goes to the packet only).
  // `flag` is passed on by callers and has no effect.
  void SetInfo(std::string_view key, const std::u16string& value, bool flag = false);
  void SetInfoEntry(std::string_view key, const std::string& bytes);
  // Writes the document beside `fileName` and renames it over that name once complete, so a failed save
  // leaves no file behind and never touches an existing file of that name. True when written.
  bool SaveToFile(const std::u16string& fileName);
  bool SaveToStream(std::ostream& stream, bool incremental);
  std::string SaveToString(bool incremental);  // empty on failure
  uint8_t LoadFromString(std::string bytes, const std::u16string& password) {
    return LoadFromBytes(std::move(bytes), password);
  }
  void SetMetadata(const std::string& packet);
  std::string GetMetadata();
  bool NewDocument();  // the blank one-page document
  TPDFIndRef* AddIndirectReference(TPDFObject* value);
  bool IsTagged();
  int32_t ImageCount() const { return static_cast<int32_t>(Images.size()); }
  TPDFPlatformObject* Image(int32_t index) const;
  int32_t FontCount() const { return static_cast<int32_t>(Fonts.size()); }
  TPDFFont* Font(int32_t index) const;
  bool HasImage(const TPDFPlatformObject* object) const;
  bool HasListedObject(const TPDFPlatformObject* object) const;

  // ---- Object access ----
  TPDFIndObj* FindObject(int32_t number) const;
  TPDFObject* ResolveReference(int32_t number, int32_t generation);
  void RegisterObject(TPDFObject* value, int32_t& number, int32_t& generation);
  TPDFIndObj* AddIndirectObject(TPDFObject* value, bool reindex);
  void RebuildNumberIndex();
  void DeleteObject(int32_t number, int32_t generation);
  int32_t PageNumberOfRef(const TPDFIndRef* reference);
  TPDFDictionary* Catalog();
  TPDFDictionary* PagesRoot();
  TPDFDictionary* InfoDictionary();
  std::string GetInfoRaw(std::string_view key);
  std::u16string GetInfo(std::string_view key);
  void SetVersion(const std::string& version);
  int32_t PageCount();
  // Sets the pages root's "Count" to the pages its tree holds when the two differ, so that a saved file
  // says what it holds. The page tree's lookups trust the count as read until then.
  void CorrectPageCount();
  int32_t ObjectCount() const { return static_cast<int32_t>(Objects.size()); }
  bool HasFont(const TPDFPlatformObject* object) const;
  bool NeedsDecryption();
  std::string ReadBacking(int32_t key);
  void WriteBacking(int32_t key, std::string_view bytes);

  // ---- Indirect objects' raw text ----
  // The object's bytes in FileData, or its text cut from its decoded object stream.
  std::string ObjectText(TPDFIndObj* object);
  // Offset of an object read straight from FileData; 0 for objects in object streams or made in memory.
  int64_t DataPosition(const TPDFIndObj* object) const;

  // ---- Security handler (securityhandler.h describes what the save road uses) ----
  // 0 not encrypted, 1 a supported handler, 2 encrypted with a handler that is not supported.
  int32_t EncryptionState();
  void ReadEncryptDictionary();
  int32_t KeyLength();
  void SetPermissions(int32_t p);
  // Sets UserAccepted, OwnerAccepted, Password and FileKey.
  void Authenticate(const std::u16string& password);
  // Each leaves the key it computed in WorkKey.
  bool CheckUserPassword(const std::u16string& password);
  bool CheckOwnerPassword(const std::u16string& password);
  void ComputeKey();
  std::string HashAESV3(std::string_view input, std::string_view password, std::string_view extra);
  void PrepareAESV3Keys();
  std::string ObjectKey(int32_t number, int32_t generation);
  void DecryptTree(const std::string& key, TPDFObject* value);
  void EncryptTree(const std::string& key, TPDFObject* value);
  void LoadAllObjects(bool store);
  void EncryptAllObjects(bool store);
  bool RemoveEncryption();
  TPDFArray* EnsureID();
  bool SetEncryption(const std::u16string& ownerPassword, const std::u16string& userPassword, uint8_t mode,
                     const TPDFPermissionFlags& flags, const TPDFExtendedPermissionFlags& extendedFlags);
  // Page-tree callback: loads (and decrypts) the objects a value refers to.
  void WalkReferences(TPDFObject* value);

  // ---- Metadata ----
  // PDF/A-1B for a blank document (mode 2 only): ComplianceMode 2 and the pdfaid entries in the XMP
  // packet, which is made when missing. False, changing nothing, in any other case.
  bool SetPDFACompliance(int32_t mode);

  // ---- Fields ----
  detail::TNumberSet SeenNumbers;           // numbers that already have an in-use record
  std::vector<TPDFXRefEntry> XRef;          // newest section first
  int32_t XRefCount = 0;
  int64_t BackingPosition = 0;
  int64_t StartXRef = -1;
  std::vector<int64_t> SectionOffsets;
  std::vector<std::shared_ptr<TPDFObjectStream>> DecodedObjectStreams;
  std::shared_ptr<TPDFXMP> XMP;  // made on first use by the metadata code
  TPDFPlatformList AuxiliaryObjects;
  bool VersionChanged = false;
  bool KeepModDate = false;
  std::string HeaderVersion;
  std::string FileData;
  std::unique_ptr<TPDFStructure> Structure;
  std::vector<std::unique_ptr<TPDFIndObj>> Objects;
  std::vector<int32_t> IndexNumbers;
  std::vector<int32_t> IndexPositions;
  TPDFDictionary* Trailer = nullptr;  // owned by Structure
  std::unique_ptr<TPDFPageTree> PageTree;
  TPDFOwnedPlatformList Images;
  TPDFOwnedPlatformList ListedObjects;
  TPDFOwnedPlatformList RendererObjects;
  TPDFOwnedPlatformList Fonts;

  // Security-handler group: values of the Encrypt dictionary and of the key computation.
  bool EncryptPresent = false;
  bool EncryptParsed = false;
  int32_t KeyLengthBits = 0;
  int32_t EncryptR = 0;
  int32_t EncryptV = 0;
  std::string EncryptO;
  std::string EncryptU;
  std::string EncryptOE;
  std::string EncryptUE;
  std::string EncryptPerms;
  int32_t EncryptP = 0;
  uint8_t EncryptAES = 0;
  int32_t EncryptObjectNumber = 0;
  // Objects that hold values of the Encrypt dictionary (O, U, a crypt filter...), sorted: stored in the clear.
  std::vector<int32_t> EncryptValueObjects;
  bool EncryptMetadata = true;
  std::string FileKey;
  std::string WorkKey;
  int32_t Permissions = 0;
  TPDFPermissionFlags PermissionFlags;
  TPDFExtendedPermissionFlags ExtendedPermissionFlags;
  bool ShortPermissions = false;
  std::string ComputedO;
  std::string ComputedU;
  std::string ComputedOE;
  std::string ComputedUE;
  std::string ComputedPerms;
  std::string OwnerPassword;
  std::string UserPassword;

  std::u16string Password;
  bool UserAccepted = false;
  bool OwnerAccepted = false;
  bool Linearized = false;
  std::u16string BackingFileName;
  std::unique_ptr<std::fstream> BackingStream;
  bool OpenFailed = false;
  int32_t HighestNumber = 0;
  std::string ExtraHeaderLine;
  uint8_t CryptMode = 0;
  bool FullAccess = false;
  bool EmptyUserPassword = false;
  bool IsBlank = false;
  int32_t ComplianceMode = 0;  // 2: PDF/A-1B asked for
  int32_t LoadMode = kLoadModeTolerant;
  bool Rebuilt = false;
  std::u16string FileName;
  int64_t FileSize = 0;

 private:
  friend class TPDFIndObj;

  void Init();
  // The Encrypt values that Clear resets.
  void ResetEncryptFields();
  void MakePageTree(TPDFDictionary* root);
  void ApplyShiftFixUp();
  // Marks the sections of tables (by offset) whose "XRefStm" section could not be read as having lost
  // entries.
  void NoteLostXRefStms(const std::vector<int64_t>& tables);
  // BuildObjectList in its two steps, so that objects about to be replaced are not made: the records
  // and section offsets in file order (records of one offset put in number order as far as one pass of
  // swaps gets, which changes XRef), then the objects made from that order.
  struct ListedRecord {
    int64_t key;
    int32_t tag;  // index into XRef, or -1 for a section offset
  };
  std::vector<ListedRecord> OrderRecords();
  void SwapEqualOffsets(const std::vector<ListedRecord>& order);
  void MakeObjects(const std::vector<ListedRecord>& order);
  // Per record, the offset it is ordered by, or -1 when it is not in use.
  std::vector<int64_t> RecordKeys() const;
  bool RebuildFromRawScan();
  void MarkLinearization();
  TPDFDictionary* RepairMissingDictionary(const char* key);

  // Searches over FileData that would otherwise rescan the same bytes for every object of a damaged file.
  detail::FileScanIndex& ScanIndex();
  // The one reading of FileData's raw bytes that every reader of them asks.
  TRawIndex& RawIndex();
  std::unique_ptr<TRawIndex> rawIndex_;
  // Drops what was found by searching FileData, when FileData changes.
  void ForgetFileScans();

  // Every object header in FileData, from one raw scan made when the first object is missing from where
  // the table puts it (or by a rebuild, or for a table that lost entries); none while the table has been
  // right. The objects of the file's object streams join it on the first lookup that needs them.
  const detail::RawHeaderIndex& RawHeaders();
  void KeepRawHeaders();
  void ReadRawObjectStreams(detail::RawHeaderIndex& index);
  // The one place that says where object `number` stands when the table cannot: its copy standing last
  // in the file (an object in an object stream standing where that stream does); nullptr when none.
  const detail::RawHeaderIndex::Copy* LastCopyOf(int32_t number);
  // Moves an object whose header is not where the table said (or whose object stream does not hold it)
  // to LastCopyOf its number. False, changing nothing, when that is where it already is or there is none.
  bool RelocateToLastCopy(TPDFIndObj& object);
  // The offset of the first raw header after `from` and before `to`; -1 when none stands there.
  int64_t HeaderBetween(int64_t from, int64_t to);
  // Where another object begins after `from` and before `to`: at the first raw header, else at `listed`
  // (where the table lists the next object) when the object listed there has no header left in the file
  // (damage wiped it). -1 when neither.
  int64_t ObjectStartBetween(int64_t from, int64_t to, int64_t listed);
  // Whether the object stream a compressed object names is one and has room for its index.
  bool ObjectStreamHasRoom(const TPDFIndObj& object);
  // For a table that was read: checks its entries against the file and, where they leave objects to be
  // looked for, completes it from the raw index; `order` follows the records.
  void LocateListedObjects(std::vector<ListedRecord>& order);
  // Settles the records the table could not give (unknown entries) and adds the file's objects that a
  // damaged table does not list, from the raw index.
  void CompleteFromRawIndex(const std::unordered_set<int32_t>& falseStreams);
  // Whether the table that was read leaves objects to be looked for in the raw bytes.
  bool TableLeavesGaps(const std::unordered_set<int32_t>& falseStreams) const;
  // Checks that each entry lands on its own header and reads whole to its "endobj", and that classic
  // sections are not shifted; false when some entry is to be looked for in the raw bytes.
  bool VerifyEntries();
  // An object header stands past the newest section that was read: an update whose section was lost.
  bool UpdatePastNewestSection();
  // A copy at `offset` is newer than an entry of `section`: it stands past the newest section read, or
  // in the update of a newer section that was damaged or shifted.
  bool StandsInALostUpdate(int64_t offset, int32_t section) const;
  // The section to read: the newest one standing in the file, which a cut end may have left without
  // its "startxref"; `x` otherwise.
  int64_t NewestSection(int64_t x) const;
  // For a file appended after another's end, whose offsets count from its own header: that header's
  // position; 0 otherwise.
  int64_t AppendedFileBase(int64_t x) const;
  // Gives the trailer the Encrypt entry (and the ID it goes with) of an older trailer's `text`.
  void TakeOlderEncrypt(std::string_view text);
  // The trailer's /Encrypt is a reference to an object the file does not hold at all: it encrypts
  // nothing, as other readers take it.
  bool EncryptNamesNoObject();
  // The dictionary of the cross-reference stream whose header is at `offset`, as a trailer.
  TPDFDictionary* XRefStreamTrailer(int64_t offset);
  std::unique_ptr<detail::RawHeaderIndex> rawHeaders_;
  // The objects made from plain records as (offset, number), by offset; made for listedAtRecords_ objects.
  std::vector<std::pair<int64_t, int32_t>> listedAt_;
  size_t listedAtRecords_ = 0;
  // Numbers that a table lists as free, with the section that lists them; the gaps of a damaged table
  // are not filled with those of sound sections (a clean classic free line stands unless its section
  // is shifted).
  std::vector<std::pair<int32_t, int32_t>> freeListed_;
  // Sections (counted as the reader starts them) with entries that could not be read or were lost.
  int32_t section_ = 0;
  bool streamSection_ = false;  // the entry being added comes from a cross-reference stream
  std::unordered_set<int32_t> damagedSections_;
  std::unordered_set<int32_t> streamSections_;   // sections that are cross-reference streams
  std::unordered_set<int32_t> shiftedSections_;  // classic sections whose entries land on other headers
  std::vector<int64_t> sectionAt_;               // offset of each section read, by its count less one
  std::unordered_set<int32_t> cutEntries_;       // entries on their own header but cut short
  // A table entry could not be read, or a section claimed entries it does not hold.
  bool unknownEntries_ = false;
  bool entriesLost_ = false;
  // Added to the positions the reader reports (a file appended after another).
  int64_t sectionBase_ = 0;
  // Highest object number the file's table listed (free entries included) or its raw bytes hold: new
  // objects are numbered above it, so no reference of the file leads to one of them.
  int32_t fileHighest_ = 0;
  // Depth of nested object loads (a stream's Length or an object stream resolved while loading).
  int32_t loadDepth_ = 0;
};

}  // namespace pdf
