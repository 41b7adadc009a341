// TPDFObjectStream: the decoded contents of one object stream ("Type" "ObjStm"), decoded once and hung on
// the stream's ObjectStreamCache; every object inside it is cut from `Data`.
#pragma once

#include <cstdint>
#include <string>

namespace pdf {

class TPDFArray;

class TPDFObjectStream {
 public:
  std::string Data;             // the decoded stream data
  TPDFArray* Header = nullptr;  // "[ " + the first First bytes + " ]" parsed; owned by the structure
  int32_t First = 0;
  int32_t EntryCount = 0;  // "N"
  // The header's first 2 N items are all numbers: the stream reads as an object stream whatever its "Type".
  bool NumberPairs = false;
};

}  // namespace pdf
