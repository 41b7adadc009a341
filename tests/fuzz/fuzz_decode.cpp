// Runs the stream decoders over arbitrary data with arbitrary parameters.
// Layout: byte 0 picks the decoder, bytes 1-16 give four signed 32-bit parameters, the rest is data.
#include "pdfdoc/filters.h"

#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 17) return 0;
  int32_t p[4];
  std::memcpy(p, data + 1, sizeof p);
  const pdf::TPDFFlateParms parms{p[0], p[1], p[2], p[3]};
  const std::string_view in(reinterpret_cast<const char*>(data + 17), size - 17);
  switch (data[0] % 8) {
    case 0: pdf::FlateExpand(in); break;
    case 1: pdf::FlateExpandPredicted(pdf::FlateCompress(in), parms); break;
    case 2: pdf::RunLengthDecode(in); break;
    case 3: pdf::ASCII85Decode(in); break;
    case 4: pdf::ASCIIHexText(in); break;
    case 5: pdf::LZWDecode(in, (data[0] & 8) != 0, parms); break;
    case 6: pdf::ASCII85Decode(pdf::ASCII85Encode(in)); break;
    case 7: pdf::FlateExpand(pdf::FlateStore(in)); break;
  }
  return 0;
}
