// Opens a PDF file and saves it again through the document layer's flat interface, as the repair engine
// does: pdlsave_cli INPUT OUTPUT. Prints the page count; exit status 0 when opened and saved.
#include <csignal>
#include <cstdio>
#include <string>

#include "pdfdoc/pdflayer.h"

namespace {

// Command-line bytes as UTF-16 (names here are ASCII or UTF-8).
std::u16string Wide(const char* text) {
  std::u16string wide;
  for (const char* p = text; *p; ++p) wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit fails like a full disk (the save reports it and removes its partial
  // file) instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  PDLLibraryEntry(0, 1, 0);
  const InstanceID id = PDLCreateInstance();
  const int opened = PDLOpenFile(id, Wide(argv[1]).c_str(), u"");
  const int pages = PDLPageCount(id);
  const int saved = opened ? PDLSaveToFile(id, Wide(argv[2]).c_str()) : 0;
  PDLReleaseInstance(id);
  std::printf("opened %d, %d pages, saved %d\n", opened, pages, saved);
  return opened && saved ? 0 : 1;
}
