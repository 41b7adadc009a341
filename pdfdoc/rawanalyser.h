// Rebuilds cross-reference information from the raw bytes of a file whose table is unusable:
// every "N G obj" header gives one object, the last "trailer" keyword gives the trailer text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {

class TPDFRawAnalyser {
 public:
  // Text log of the last analyses (counts and one line per object, CR LF line ends).
  std::string Log;
  // The three arrays run in parallel with Count entries, in file order; a number may repeat
  // (incremental updates, header-like text inside stream data).
  int32_t Count = 0;
  std::vector<int32_t> Numbers;
  std::vector<int32_t> Generations;
  std::vector<int64_t> Offsets;  // offset of the first digit of the object number
  // "<<" up to and including the first ">>" after the last "trailer"; empty when none.
  std::string TrailerText;

  // Scans the whole file (from its first byte) and fills the fields; Log is appended to.
  void Analyse(std::string_view file);

  // 0 when the index is negative or not below Count.
  int32_t Number(int32_t index) const;
  int32_t Generation(int32_t index) const;
  int64_t Offset(int32_t index) const;
};

}  // namespace pdf
