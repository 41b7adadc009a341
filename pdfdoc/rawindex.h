// One reading of a file's raw bytes, made once and asked by every reader of them (the locator, the carver,
// the raw scan, the raw writer): where literal strings close, where stream data holding a whole file end,
// where object headers stand and where each object ends, and where the keywords "trailer", "startxref"
// and "xref" stand outside strings, comments and stream data. Each part is made on its first question,
// in time linear in the file's size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "pdfdoc/indobj_p.h"
#include "pdfdoc/rawanalyser.h"

namespace pdf {

class TRawIndex {
 public:
  explicit TRawIndex(std::string_view file);
  ~TRawIndex();
  TRawIndex(const TRawIndex&) = delete;
  TRawIndex& operator=(const TRawIndex&) = delete;

  std::string_view File() const { return file_; }
  TLiteralStrings& Strings() { return strings_; }
  TEmbeddedFileEnds& EmbeddedEnds() { return embedded_; }
  detail::FileScanIndex& Scan() { return scan_; }

  // An object as the carver reads it from its header.
  struct Object {
    int32_t number = 0;  // -1 when the digits do not fit
    int32_t generation = 0;
    int64_t offset = 0;    // of the number's first digit
    int64_t body = 0;      // past "obj"
    int64_t end = 0;       // past "endobj"; where it was cut otherwise
    int64_t streamAt = -1;  // its "stream" keyword
    bool whole = false;
    // A number a cross-reference section can list: the document keeps headers of these only.
    bool HasFileNumber() const;
  };
  // The objects, kept in 24 bytes each: positions as 32 bits, with their upper bits aside in files of
  // 4 GiB or more. A file of nothing but headers holds one every 8 bytes.
  class ObjectList {
   public:
    size_t size() const { return packed_.size(); }
    bool empty() const { return packed_.empty(); }
    Object operator[](size_t k) const;
    class const_iterator {
     public:
      using value_type = Object;
      using difference_type = std::ptrdiff_t;
      const_iterator() = default;
      const_iterator(const ObjectList* list, size_t k) : list_(list), k_(k) {}
      Object operator*() const { return (*list_)[k_]; }
      const_iterator& operator++() {
        ++k_;
        return *this;
      }
      const_iterator operator++(int) {
        const_iterator was = *this;
        ++k_;
        return was;
      }
      bool operator==(const const_iterator& other) const { return k_ == other.k_; }

     private:
      const ObjectList* list_ = nullptr;
      size_t k_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, packed_.size()}; }

   private:
    friend class TRawIndex;
    void Reserve(size_t count, bool wide);
    void Add(const Object& object);
    // Gives back the room made for headers that proved to be none, where that is most of it.
    void Fit();
    struct Packed {
      uint32_t offset;
      uint32_t end;
      uint32_t streamAt;  // kNoStream for none
      int32_t number;
      int32_t generation;
      uint16_t body;  // past "obj", counted from the offset: "obj" is looked for only near the number
      bool whole;
    };
    static constexpr uint32_t kNoStream = UINT32_MAX;
    // Per object in files of 4 GiB or more: the upper 32 bits of offset, end and streamAt.
    struct High {
      uint32_t offset;
      uint32_t end;
      uint32_t streamAt;
    };
    std::vector<Packed> packed_;
    std::vector<High> high_;
    bool wide_ = false;
  };
  // Every object of the file in file order, headers inside strings, comments and stream data left out.
  const ObjectList& Objects();

  // Where the data of the stream whose "stream" keyword stands at `streamAt` end, as the objects'
  // reading ends them: the offset of their "endstream"; -1 when they ran into another object or the end
  // of the file; nullopt when that reading met no stream keyword there.
  std::optional<int64_t> StreamDataEnd(int64_t streamAt);

  enum Keyword { kTrailer, kStartxref, kXref, kKeywords };
  // Offsets of the keyword ("xref" never the tail of "startxref") standing outside literal strings,
  // comments and the stream data the objects' reading passed over, in ascending order.
  const std::vector<int64_t>& Keywords(Keyword keyword);
  // The offset of the last such keyword before `before`; -1 when none.
  int64_t LastKeywordBefore(Keyword keyword, int64_t before);

 private:
  void ReadStructure();

  std::string_view file_;
  TLiteralStrings strings_;
  TEmbeddedFileEnds embedded_;
  detail::FileScanIndex scan_;
  bool read_ = false;
  ObjectList objects_;
  std::vector<std::pair<int64_t, int64_t>> streamDataEnds_;  // (keyword, end) in file order
  std::array<std::vector<int64_t>, kKeywords> keywords_;
};

}  // namespace pdf
