// Whole files through the document's load road; a loaded document then has every object loaded and
// printed, as the writer would. Encrypted documents also have every object encrypted and decrypted
// again, and then get new passwords: both round trips must give back the same object texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/securityhandler.h"

namespace {

std::vector<std::string> Texts(pdf::TPDFDocument& doc, size_t count) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < count; ++i) {
    doc.Objects[i]->Value();
    texts.push_back(doc.Objects[i]->ToText());
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Fixed "random" bytes keep every run of an input the same.
  pdf::SetRandomSourceForTesting([](uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(i * 7 + 1);
  });
  pdf::TPDFDocument doc;
  if (doc.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size), u"") != 0) return 0;
  doc.PageCount();
  doc.GetInfo("Title");
  const size_t count = doc.Objects.size();
  const std::vector<std::string> texts = Texts(doc, count);
  if (doc.EncryptionState() != 1) return 0;

  for (size_t i = 0; i < count; ++i) {
    pdf::TPDFIndObj& object = *doc.Objects[i];
    if (object.Number == doc.EncryptObjectNumber) continue;
    object.Encrypt();
    object.Decrypt();
    if (object.ToText() != texts[i]) __builtin_trap();
  }

  const uint8_t modes[] = {0, 1, 2, 3, 6};
  doc.SetEncryption(u"owner", u"", modes[size % 5], {}, {});
  doc.EncryptAllObjects(false);
  if (Texts(doc, count) != texts) __builtin_trap();
  return 0;
}
