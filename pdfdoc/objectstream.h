// TPDFObjectStream: the decoded contents of one object stream ("Type" "ObjStm"), decoded once and hung on
// the stream's ObjectStreamCache; every object inside it is cut from `Data`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {

class TPDFStructure;

// One (object number, offset) pair of an object stream's header, as the general parser reads the
// header's items: numbers rounded to integers, other values only marked as such.
struct TObjectStreamPair {
  enum Kind : uint8_t { kInteger, kWideInteger, kOther };  // kWideInteger: a number beyond int32
  int64_t Offset = 0;  // bounded to a sane range
  int32_t Number = 0;
  Kind NumberKind = kOther;
  bool OffsetNumeric = false;
};

// The header text read as the items of "[ " + text + " ]": how many items it holds, and its first
// whole pairs, at most `maxPairs`. Headers of plain digits are read directly; any other text goes
// through `structure`'s parser, whose values are freed again.
struct TObjectStreamHeader {
  int64_t ItemCount = 0;
  std::vector<TObjectStreamPair> Pairs;
};
TObjectStreamHeader ReadObjectStreamHeader(TPDFStructure& structure, std::string_view text, int64_t maxPairs);

class TPDFObject;
class TPDFStream;

// The first `limit` bytes of the stream's decoded data (all of them when there are fewer), decoding no
// further than needed where the filters allow.
std::string DecodedDataPrefix(const TPDFStream& stream, size_t limit);

class TPDFObjectStream {
 public:
  std::string Data;  // the decoded stream data
  // The header's first N pairs; empty when it holds fewer.
  std::vector<TObjectStreamPair> Pairs;
  int32_t First = 0;
  int32_t EntryCount = 0;  // "N"
  // The header's first 2 N items are all numbers: the stream reads as an object stream whatever its "Type".
  bool NumberPairs = false;
  // The offsets of the header's first N pairs, in ascending order: each object ends where the next in
  // the data begins.
  std::vector<int64_t> Offsets;
};

// Where the objects of an object stream start in its decoded data, and where its header ends.
struct TObjectStreamStart {
  int64_t First = 0;
  int64_t HeaderEnd = 0;  // the header is read up to here: First when kept, else past its last pair
};

// Checks a stated "First" against the data: the header's (number, offset) pairs are read as integer
// tokens from the data's start (at most `count` pairs when count > 0, else those starting before
// `first`), and First is kept when each pair's offset leads to exactly one object, up to where the next
// begins. Otherwise the nearest First within a few bytes that does is taken (a miscounted header), or
// the stated one when none does. Entries the data do not reach (a cut stream) are not checked.
TObjectStreamStart LocateObjectStreamFirst(std::string_view data, int64_t first, int64_t count);

// The end of the one value that starts at `from` (after white space and comments) in text, or -1 when
// the text holds no complete value there. "N G R" is one value.
int64_t ObjectValueEnd(std::string_view text, int64_t from);

}  // namespace pdf
