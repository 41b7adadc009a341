// XMP packets from files through Load, the setters of the save road and SaveToString. What is written
// must load again: the document reloads its packet on every save.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdfdoc/xmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pdf::TPDFXMP xmp;
  xmp.Load(std::string(reinterpret_cast<const char*>(data), size));
  xmp.SetModDate(u"D:20240131235959+05'30'");
  xmp.SetAuthor(u"Author");
  const std::string packet = xmp.SaveToString();

  // A packet that does not parse leaves the marker of the object it was loaded into.
  const char kMarker[] = "fuzz-marker-7f3a";
  pdf::TPDFXMP again;
  again.SetKeywords(u"fuzz-marker-7f3a");
  again.Load(packet);
  if (packet.find(kMarker) == std::string::npos && again.SaveToString().find(kMarker) != std::string::npos)
    __builtin_trap();
  return 0;
}
