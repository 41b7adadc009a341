// Stream data: decoding through the filter chain and storing new data.
#include <cctype>

#include "pdfdoc/object.h"
#include "pdfdoc/structure.h"

namespace pdf {

void TPDFStream::Decode(std::string& result, const ReferenceResolver&) const { result = Data; }

std::string TPDFStream::DecodedData() const {
  std::string result;
  Decode(result);
  return result;
}

void TPDFStream::SetData(std::string bytes, bool) {
  SetRawData(std::move(bytes));
  if (TPDFDictionary* dict = Dictionary()) dict->Delete("Filter");
  Modified = true;
}

std::string TPDFStructure::HexToBytes(std::string_view text) {
  if (text.size() < 2 || text.front() != '<' || text.back() != '>') return {};
  std::string digits;
  for (unsigned char c : text.substr(1, text.size() - 2))
    if (std::isalnum(c)) digits.push_back(static_cast<char>(std::toupper(c)));
  if (digits.size() % 2) digits.push_back('0');
  std::string bytes;
  bytes.reserve(digits.size() / 2);
  auto value = [](char c) { return c <= '9' ? c - '0' : c <= 'F' ? c - 'A' + 10 : -1; };
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = value(digits[i]);
    const int lo = value(digits[i + 1]);
    bytes.push_back(hi < 0 || lo < 0 ? '\0' : static_cast<char>(hi << 4 | lo));
  }
  return bytes;
}

}  // namespace pdf
