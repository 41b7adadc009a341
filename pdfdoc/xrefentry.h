// One cross-reference record as the document keeps it in memory.
#pragma once

#include <cstdint>

namespace pdf {

struct TPDFXRefEntry {
  int32_t Number = 0;
  int32_t Generation = 0;    // 0 for an object inside an object stream
  int64_t Offset = 0;        // offset of the object's header in the file; 0 inside an object stream
  bool InUse = false;        // always set for stored records
  int32_t StreamNumber = 0;  // object stream that holds the object (compressed records)
  int32_t StreamIndex = 0;   // index inside that object stream
  bool Compressed = false;   // the object lies inside an object stream
  bool Unknown = false;      // the table's entry could not be read: the object is looked for in the file
  int32_t Section = 0;       // the section that gave it, counted as they are read (the newest is 1)
};

}  // namespace pdf
