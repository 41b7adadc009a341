// TPDFIndObj: one indirect object of a loaded document.
//
// The value is parsed on first use (`Value`), straight from the document's file bytes or, for an object
// inside an object stream, from the text cut out of the decoded object stream. Loading tolerates damage: the
// header is looked for near the recorded offset, stream data are found even when "Length" lies, and an
// object whose header cannot be found becomes a null marked `Damaged`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pdf {

class TPDFDocument;
class TPDFDictionary;
class TPDFObject;

namespace detail {
class FileScanIndex;
struct ObjectHeader;
}  // namespace detail

class TPDFIndObj {
 public:
  explicit TPDFIndObj(TPDFDocument* document);
  TPDFIndObj(const TPDFIndObj&) = delete;
  TPDFIndObj& operator=(const TPDFIndObj&) = delete;

  // The value, loaded on first use and then decrypted once; nullptr when there is none.
  TPDFObject* Value();
  // Loads by LoadMode: below 2 the strict load, else LoadTolerant.
  void Load();
  void LoadTolerant();
  // The object's text: kept by Unload (or in the backing store), else the document's ObjectText.
  std::string RawText();
  // Stream data after the dictionary `dict`, whose text ends at the 0-based position `dictEnd` of `text`.
  // On success `start` and `length` give the data (0-based); on failure `length` is 0.
  bool FindStreamData(std::string_view text, TPDFDictionary* dict, int64_t dictEnd, int64_t& start,
                      int64_t& length);
  bool ReadStreamData(std::string_view text, TPDFDictionary* dict, int64_t dictEnd, int64_t& start,
                      int64_t& length);
  // "n g obj", LF, the value's text, "endobj", LF: the object as the writer prints it.
  std::string ToText();
  void Decrypt();
  void Encrypt();
  bool IsModified() const;
  // Turns the value back into text and releases it.
  void Unload();

  // Fields are ordered by size: a document holds one of these per object.
  TPDFDocument* Document;
  TPDFObject* LoadedValue = nullptr;  // owned by the document's structure
  int64_t Offset = 0;                 // of the header in FileData; 0 inside object streams and in memory
  int64_t Span = 0;                   // bytes from Offset that belong to the object
  std::string CachedText;
  int32_t Number = 0;
  int32_t Generation = 0;
  int32_t StreamNumber = 0;
  int32_t StreamIndex = 0;
  int32_t LoadMode = 2;
  bool Loaded = false;
  bool Modified = false;  // changed, made in memory or already decrypted: no decryption
  bool Unloaded = false;
  bool InBacking = false;
  bool Compressed = false;  // lies inside an object stream
  bool Damaged = false;     // the header did not match; the value is a null made in its place

 private:
  void LoadStrict();
  // Releases the value before a load.
  void DropValue();
  // Whether `header` is this object's "number generation obj".
  bool Names(const detail::ObjectHeader& header) const;
  // The document's search index when `text` is its FileData, else nullptr.
  detail::FileScanIndex* ScanIndexFor(std::string_view text);
  // Parses the value from `text` just after `header` and, for a dictionary, attaches its stream data; a
  // header naming another object gives a null marked Damaged. `fromFile` says whether `text` is FileData.
  void ParseValueAt(std::string_view text, const detail::ObjectHeader& header, bool fromFile);
  void SetValue(TPDFObject* value, int32_t number, int32_t generation);
  // Steps shared by both stream-data searches: the data start after "stream" (false when there is none)
  // and the rounded "Length", a reference followed; `length` stays empty when there is no number.
  bool StreamDataHead(std::string_view text, TPDFDictionary* dict, int64_t dictEnd, int64_t& start,
                      std::optional<int64_t>& length);
};

}  // namespace pdf
