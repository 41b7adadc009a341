// Runs TPDFStream::Decode with arbitrary filter chains and parameters over arbitrary data.
// Layout of an input: a flags byte, then per filter a name byte, a parameter byte and five 32-bit
// parameter values, then the stream data.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "pdfdoc/filters.h"
#include "pdfdoc/object.h"
#include "pdfdoc/structure.h"

namespace {

// Both full and abbreviated filter names; a byte modulo the 12 entries picks one.
constexpr std::string_view kNames[] = {"FlateDecode", "Fl",     "RunLengthDecode", "RL",        "ASCII85Decode",
                                       "A85",         "ASCIIHexDecode", "AHx",     "LZWDecode", "LZW",
                                       "DCTDecode",   "Crypt"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
// Bit k of a filter's parameter byte keeps kParmKeys[k].
constexpr std::string_view kParmKeys[] = {"Predictor", "Colors", "BitsPerComponent", "Columns", "EarlyChange"};

// Reads past the end give zero bytes, so a short input still yields a full header. Int is
// big-endian: bytes 01 02 03 04 give 0x01020304.
struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return static_cast<int32_t>(v);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  pdf::TPDFStructure s;
  const uint8_t flags = in.Byte();
  // Zero to three filters, from the two low bits.
  const int count = flags & 3;

  pdf::TPDFArray* names = s.NewEmptyArray();
  pdf::TPDFArray* parms = s.NewEmptyArray();
  for (int i = 0; i < count; ++i) {
    names->Add(s.NewName(kNames[in.Byte() % kNameCount]));
    const uint8_t parmMask = in.Byte();
    // With bit 0x20 clear the entry is null and no values are read; with it set all five values
    // are read whatever bits 0 to 4 keep.
    if (!(parmMask & 0x20)) {
      parms->Add(s.NewNull());
      continue;
    }
    pdf::TPDFDictionary* d = s.NewDictionary();
    for (int k = 0; k < 5; ++k) {
      const int32_t v = in.Int();
      if (parmMask & (1 << k)) d->SetValue(kParmKeys[k], s.NewNumber(v));
    }
    parms->Add(d);
  }

  pdf::TPDFDictionary* dict = s.NewDictionary();
  // Flag 4 stores a lone name instead of an array and flag 8 a lone parameter entry.
  pdf::TPDFObject* filter = (flags & 4) && count > 0 ? names->Items(0) : names;
  pdf::TPDFObject* decodeParms = (flags & 8) && count > 0 ? parms->Items(0) : parms;
  // Flag 0x10 puts indirect references 1 and 2 in the dictionary instead of the values.
  if (flags & 0x10) {
    // Through references, resolved by the structure.
    s.OnResolveReference = [&](pdf::TPDFIndRef*, int32_t number, int32_t) -> pdf::TPDFObject* {
      return number == 1 ? filter : number == 2 ? decodeParms : nullptr;
    };
    filter = s.NewIndRef(1, 0);
    decodeParms = s.NewIndRef(2, 0);
  }
  dict->SetValue("Filter", filter);
  // Flag 0x20 uses the short key DP.
  dict->SetValue(flags & 0x20 ? "DP" : "DecodeParms", decodeParms);

  pdf::TPDFStream* stream =
      s.NewStreamFrom(std::string(reinterpret_cast<const char*>(in.p), in.n), dict);
  std::string out;
  stream->Decode(out);

  // The encoders must round-trip whatever came out.
  if (out.size() < (1 << 16)) {
    // Each of three encoders must give back the decoded bytes.
    if (pdf::FlateExpand(pdf::FlateCompress(out)) != out) __builtin_trap();
    if (pdf::FlateExpand(pdf::FlateStore(out)) != out) __builtin_trap();
    if (pdf::ASCII85Decode(pdf::ASCII85Encode(out)) != out) __builtin_trap();
  }
  return 0;
}
