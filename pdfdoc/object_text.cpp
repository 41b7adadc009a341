// Values that carry PDF text strings (PDFDocEncoding or UTF-16BE with a byte-order mark).
#include "pdfdoc/encoding.h"
#include "pdfdoc/object.h"

namespace pdf {

std::u16string TPDFString::Text() const { return PDFTextDecode(Bytes); }

void TPDFString::SetText(const std::u16string& text) {
  Bytes = PDFTextEncode(text);
  HexForm = false;
  Modified = true;
}

void TPDFStream::SetText(const std::u16string& text, bool compress) { SetData(PDFTextEncode(text), compress); }

std::u16string TPDFStream::DecodedText() const { return PDFTextDecode(DecodedData()); }

}  // namespace pdf
