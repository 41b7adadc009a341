// The repair engine: one PdfRepair per repair pass, called once per file by the worker.
//
// Object numbers and PDF type names travel through the engine as PackedNumber: up to eight bytes of
// text held big-endian in a 64-bit integer ("123" is 0x313233, 0 is none), so that they compare as
// integers. The raw road records byte ranges of the damaged input in small records, then the writer
// reads them back. One engine works at a time: the engine-wide state below is process-wide and unlocked.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using PackedNumber = std::uint64_t;

// Packed values of the type names the engine recognises.
inline constexpr PackedNumber kTypePage = 0x50616765;         // "Page"
inline constexpr PackedNumber kTypePages = 0x5061676573;      // "Pages"
inline constexpr PackedNumber kTypeCatalog = 0x436174616c6f67;  // "Catalog"
inline constexpr PackedNumber kTypeObjStm = 0x4f626a53746d;    // "ObjStm"
inline constexpr PackedNumber kTypeXRef = 0x58526566;         // "XRef"

inline constexpr int kMaxPackedLength = 8;  // bytes a PackedNumber holds
// Readers refuse object numbers above this; a header with a higher one is no object of the file.
inline constexpr std::int64_t kMaxObjectNumber = 8'388'607;
inline constexpr int kIdArrayLength = 70;   // "[<" + two 32-digit hex strings + "><" + ">]"

// A page or a page-tree node. start: first byte of the object number in its header; end: the byte
// before the line end that follows "endobj"; parent: the number after /Parent, 0 when none was read.
struct ObjectRecord {
  PackedNumber objnum = 0;
  std::int64_t start = 0;
  PackedNumber parent = 0;
  std::int64_t end = 0;
  friend bool operator==(const ObjectRecord&, const ObjectRecord&) = default;
};

// Any other object, or an object stream; start and end as for ObjectRecord.
struct ObjectSpan {
  PackedNumber objnum = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  friend bool operator==(const ObjectSpan&, const ObjectSpan&) = default;
};

// A piece of the raw layout: one object (objnum its number) or the text between objects (objnum 0).
// Written as the object header when `headed` is set, then bytes, text and tail. text and tail view
// bytes that outlive the writer's pieces (the input, an inflated object stream, fixed texts), so that
// copied objects are not copied again.
struct RawPiece {
  PackedNumber objnum = 0;
  QByteArray bytes;
  QByteArrayView text;
  QByteArrayView tail;
  bool headed = false;  // "N 0 obj" CR, N the text objnum holds
  // Where the copy stands in the input (an object stream's objects: where the stream stands); -1 for
  // what the writer itself made or chose, which stands over every copy of its number.
  std::int64_t at = -1;
};

// One (number, offset) pair of an object stream's header; the offset as the header's text reads.
struct ObjStmEntry {
  PackedNumber objnum = 0;
  std::int64_t offset = 0;
};

namespace rawlayout {
// One key of a dictionary's top level and its value's text.
struct DictEntry {
  QByteArrayView key;    // with its slash
  QByteArrayView value;  // an indirect reference as "N G R"
};
}  // namespace rawlayout

// An object an object stream holds, as the expansion writes it; text views its stream's data.
struct StreamedObject {
  enum class Kind : std::uint8_t { Other, Page, Pages, Catalog };
  PackedNumber objnum = 0;
  QByteArrayView text;
  Kind kind = Kind::Other;
};

// An object stream inflated once for all the writer's passes over it.
struct InflatedStream {
  std::int64_t at = 0;  // where the stream stands in the input
  QByteArray data;
  QList<StreamedObject> objects;  // in header order, up to the first impossible size
};

// The damaged input, read whole into memory once. Positioned reads behave like reads through a file
// handle into a zeroed window: bytes before 0 or at or past the end read as zeros.
namespace pdf {
class TRawIndex;
struct TFileReading;
}

class InputBuffer {
 public:
  // Reads the whole file; false (and closed) when it cannot be opened or read. A reading of the same path
  // offered before is taken instead: the file is read once per run and indexed once.
  bool open(const QString& path);
  // The bytes (and their index, when made) of `path` as the document layer read them; the next open of
  // that path takes them, any other open or close drops them.
  void offer(const QString& path, pdf::TFileReading&& reading);
  void close();
  bool isOpen() const { return open_; }
  std::int64_t size() const { return data_.size(); }
  // Byte at pos, 0 outside the file.
  char at(std::int64_t pos) const {
    return pos >= 0 && pos < data_.size() ? data_.constData()[pos] : '\0';
  }
  // Copies n bytes at pos into out, zero-filling what lies outside the file.
  void readAt(std::int64_t pos, char* out, std::int64_t n) const;
  // n bytes at pos, zero-filled outside the file; empty for n <= 0.
  QByteArray bytesAt(std::int64_t pos, std::int64_t n) const;
  // The bytes from start to end, both included (zero-filled outside the file).
  QByteArray range(std::int64_t start, std::int64_t end) const { return bytesAt(start, end - start + 1); }
  QByteArrayView view() const { return QByteArrayView(data_); }
  // The one reading of these bytes that the raw scan and the writer ask, made on the first question.
  pdf::TRawIndex& index();
  // Test hook: serve these bytes as an open input.
  void setData(QByteArray bytes);
  // Test hook: runs with the path before each open, on the opening thread (lets a test hold the engine
  // inside a file).
  static inline std::function<void(const QString&)> beforeOpen;

 private:
  QByteArray data_;
  bool open_ = false;
  std::shared_ptr<pdf::TRawIndex> index_;
  // The bytes data_ views when taken from an offered reading.
  std::shared_ptr<const std::string> taken_;
  // What offer left for the next open.
  QString offeredPath_;
  std::shared_ptr<pdf::TFileReading> offered_;
};

// Engine-wide working state (once per process; one engine works at a time).
// The damaged input while the raw road reads it. Written: raw scan (opens), writer and engine (close).
extern InputBuffer g_inputHandle;
// The repaired file while the raw writer writes it; null when none. Created by the writer, closed and
// deleted by the writer or the engine's destructor.
extern QFile* g_outputHandle;
// The number after "/Pages" in the catalog the scan found; 0 when none. Written: raw scan, writer (from a
// catalog held in an object stream). Read: writer, expansion.
extern PackedNumber g_catalogPagesNumber;
// writeHex/writeBytes go to the temporary pages file instead of the output. Written and read: expansion.
extern bool g_writeToTempPages;
// A page-tree node was found inside an object stream: the writer generates a flat pages root.
// Written: raw scan (clears), expansion (sets). Read: writer.
extern bool g_pagesFromObjectStreams;
// workFolderPath() + "pages". Written: raw scan. Read: raw scan.
extern QString g_tempPagesPath;

// Offset of the first match of the zero-terminated needle in buf[0, len), or -1. Position 0 is always
// tried; a later position p only while p + n < len, so a match ending on the last byte is not found
// (except at position 0). An empty needle gives 0.
std::int64_t findBytes(const char* buf, std::int64_t len, const char* needle);
inline std::int64_t findBytes(QByteArrayView buf, const char* needle) {
  return findBytes(buf.data(), buf.size(), needle);
}

class PdfRepair : public QObject {
  Q_OBJECT

 public:
  // How a raw road ended, for the repair driver.
  enum class RawOutcome {
    Stopped,        // the stop flag was found set during the scan; nothing recorded
    Encrypted,      // a trailer names an encryption dictionary
    NotRepairable,  // nothing to rebuild, a portfolio, a cut-off object, or the output failed
    Written,        // the writer finished an output; it awaits normalisation
    WriterStopped,  // the stop flag was found set inside the writer
  };

  // How the collection of a raw scan ended.
  enum class ScanEnd {
    Stopped,          // the stop flag was found set; input and temporary pages file closed
    InputUnreadable,  // the input could not be opened
    CutOff,           // an object ran into the end of the file
    Complete,         // the scan ended normally (a portfolio sets g_fileNotRepairable)
  };

  PdfRepair();
  ~PdfRepair() override;

  void reset();
  // Empties the record lists of the last file (the engine-wide state stays).
  void clearRecords();

  // Repairs one file into the work folder (re-save road, or raw road when the document layer refuses it).
  void repairFile(const QString& inputPath);
  // The raw object scan of inputPath, its decision, and (when the file is rebuilt) the writer.
  RawOutcome scanRawFile(const QString& inputPath);
  // Preparation, trailer scan and object scan of the raw road: fills the records without deciding.
  ScanEnd collectRawObjects(const QString& inputPath);
  // Test hook: the same over bytes served as the input (left open afterwards unless stopped).
  ScanEnd collectRawObjectsFromBytes(QByteArray bytes);
  // Writes the raw rebuild of the scanned input into g_outputFolder. True when a complete output was
  // written; false after a stop, or when the output could not be created or written, in which case
  // the writer has recorded the file as not repairable (g_fileNotRepairable, a 0 page count, no name).
  bool writeRepairedFile(const QString& inputPath);
  // Fills kidsLevel with the page order below `root` in the copied page-tree nodes.
  void walkPageTree(PackedNumber root);
  // Expands every recorded object stream into the output and the temporary pages file; pagesRoot is
  // the text of the pages root's number, which the expansion may replace. False after a stop.
  bool expandObjectStreams(QByteArray& pagesRoot);

  // PackedNumber of the first n (0..8) bytes of t.
  static PackedNumber packDigits(int n, const char* t);
  static PackedNumber packDigits(QByteArrayView t) { return packDigits(int(t.size()), t.data()); }
  // The text a PackedNumber holds ("0" for 0).
  static QByteArray unpackNumber(PackedNumber v);
  // Writes the bytes that the hexadecimal pairs of h denote (see writeBytes). False when a write failed.
  bool writeHex(const char* h);
  // Writes to g_outputHandle when it is open and g_writeToTempPages is clear, to the temporary pages
  // file when it is open and g_writeToTempPages is set. False when a write failed.
  bool writeBytes(QByteArrayView bytes);
  // Writes one object as its header ("N 0 obj" CR), then bytes, text and tail: into the writer's pieces
  // while it collects them (text and tail must outlive the pieces), else as writeBytes does.
  // `at`: where the copy stands in the input (see RawPiece).
  bool writeObject(PackedNumber objnum, QByteArray bytes, QByteArrayView text, QByteArrayView tail,
                   std::int64_t at = -1);
  // Length of an object text cut from an object stream, up to its terminating zero byte (mode 1); 0 for
  // any other mode. Bytes past the view read as zeros.
  static std::int64_t embeddedObjectLength(QByteArrayView text, int mode);
  // Index of the first page object (page-tree node) numbered n and `found` set; 0 and `found` clear when none.
  std::int64_t findPageObject(PackedNumber n);
  std::int64_t findPagesNode(PackedNumber n);
  // The page-tree node the scan found that names no parent (the first such in the file), else the first
  // node: the root of the tree that survived, wherever the file's damage moved it.
  PackedNumber treeRootNode() const {
    for (const ObjectRecord& node : pagesNodes)
      if (node.parent == 0) return node.objnum;
    return pagesNodes.first().objnum;
  }
  // A top-level copy of page-tree node n stands after `at` in the input: a copy held before it is older.
  bool nodeStandsAfter(PackedNumber n, std::int64_t at) {
    const std::int64_t i = findPagesNode(n);
    return found && pagesNodes[i].start > at;
  }
  void buildObjectMap();
  // The next number after n's decimal value, as decimal text, whose value names no page, page-tree
  // node or catalog the scan found; 0 when it would need more than eight digits.
  PackedNumber nextFreeObjectNumber(PackedNumber n);
  // A new object number above the decimal value of every other object and every object read from an
  // object-stream header: mode 1 a pages root, mode 2 a catalog.
  PackedNumber newObjectNumber(int mode);
  // Raises highestStreamedNumber to n when n's decimal value is higher.
  void noteStreamedNumber(PackedNumber n);
  // Inflates every recorded object stream once into inflatedStreams (a second call does nothing) and
  // notes the numbers of the objects they write in highestStreamedNumber, so that a number generated
  // before the expansion cannot name an object written out of a stream. False after a stop.
  bool inflateObjectStreams();
  // Fills nodeTexts with the text of every page-tree node the scan recorded and, when withStreams is
  // set, of every node held in an inflated object stream (a later copy replacing an earlier).
  void collectPageTreeNodes(bool withStreams);
  // `rewritten` (the page text with a new /Parent) given the inheritable attributes that the original
  // text `page` lacks, from its nearest original ancestor in nodeTexts that has them.
  QByteArray withInheritedAttributes(QByteArrayView page, QByteArrayView rewritten) const;
  // Reads the catalog's bytes (catalogStart..catalogEnd, two zero bytes after) into catalogText.
  void readCatalog();
  // Without a catalog of the scan's, or when one in an object stream stands after it, takes the last one
  // the inflated object streams hold as if the scan had found it: its number, its text as a plain object
  // in catalogText, and the pages number it names.
  void adoptStreamedCatalog();

  // Lets the worker thread handle its queued events during a long file (bounded cadence).
  void processWorkerEvents();
  void closeTempPagesFile();
  // The stop flag of the current pass.
  static bool stopRequested();

  // Appends a copy of a page-tree node to the temporary pages file with its record in tempPagesNodes.
  // False when the file is not open or the write failed (then no record is appended).
  bool appendTempPagesCopy(PackedNumber objnum, QByteArrayView bytes);

 signals:
  void NotRecover();

 public:
  // Staging records: filled before they are appended to their list, zeroed afterwards.
  ObjectRecord stagePage;
  ObjectRecord stageNode;
  ObjectSpan stageOther;
  ObjectSpan stageObjStm;
  ObjStmEntry stageEntry;
  ObjectRecord stageTempCopy;

  QList<PackedNumber> kidsLevel;  // the current level of the page-tree walk; afterwards its result
  std::int64_t walkedRootCount = -1;  // the /Count of the root the last walk started from; -1 when none
  QList<PackedNumber> kidsNext;   // the next level being collected
  QList<ObjectRecord> pagesNodes;   // /Type /Pages objects, in discovery order
  QList<ObjectRecord> pageObjects;  // /Type /Page objects with /MediaBox or /Contents
  QList<ObjectRecord> tempPagesNodes;  // one per copy in the temporary pages file (offsets into that file)
  QList<ObjectSpan> otherObjects;
  // The start of the object of otherObjects whose stream data the end of the file cut (its span ends at
  // the end of the file); -1 when none. The writer closes its data.
  std::int64_t cutStreamStart = -1;
  QList<ObjectSpan> objectStreams;
  QList<ObjStmEntry> objStmEntries;  // header pairs of the object stream being read
  QList<InflatedStream> inflatedStreams;  // the recorded object streams, while the writer runs
  bool streamsInflated = false;
  QList<PackedNumber> pageNumbers;   // page numbers: the scan's, then those found in object streams
  QMap<PackedNumber, ObjectSpan> objectsByNumber;  // otherObjects by number, built on demand
  // Page-tree node texts by number, while the writer runs; they share the input's or inflatedStreams'
  // bytes wherever those hold them.
  QHash<std::uint64_t, QByteArray> nodeTexts;
  // The top-level entries of nodeTexts, read once each as pages ask for them.
  mutable QHash<std::uint64_t, QList<rawlayout::DictEntry>> nodeEntries;
  QList<RawPiece>* rawPieces = nullptr;            // the writer's pieces while it collects them
  std::FILE* tempPagesFile = nullptr;
  PackedNumber catalogNumber = 0;
  std::int64_t catalogStart = 0;
  std::int64_t catalogEnd = 0;
  PackedNumber generatedRootNumber = 0;
  PackedNumber generatedCatalogNumber = 0;
  PackedNumber highestStreamedNumber = 0;  // highest object number read from object-stream headers
  PackedNumber encryptNumber = 0;
  QByteArray idArrayText;  // kIdArrayLength + 1 bytes; empty (or first byte zero) when none was kept
  QByteArray catalogText;
  bool found = false;
  QString outputPath;

  // Test hook: runs each time the engine processes the worker's events.
  std::function<void()> onProcessEvents;

 private:
  // Index of the first record per number, kept in step with an append-only list.
  struct FirstIndex {
    QHash<PackedNumber, std::int64_t> first;
    std::int64_t covered = 0;
  };
  std::int64_t findIn(const QList<ObjectRecord>& list, FirstIndex& index, PackedNumber n);

  void prepareRawScan();
  ScanEnd scanOpenInput();
  // The re-save road for the document the probe loaded. False when the saved file names a catalog that
  // a reader trusting its table cannot find (a catalog numbered 0): nothing is recorded, nothing is left,
  // and the file goes down the raw road instead.
  bool resaveOpenedFile(const QString& inputPath);
  // Has the document layer read the raw road's output back and save it over itself.
  void normaliseOutput();

  FirstIndex pageIndex_;
  FirstIndex nodeIndex_;
};
