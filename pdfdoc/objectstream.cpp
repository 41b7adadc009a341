#include "pdfdoc/objectstream.h"

#include <algorithm>
#include <memory>

#include "pdfdoc/document.h"
#include "pdfdoc/indobj_p.h"
#include "pdfdoc/object.h"
#include "pdfdoc/structure.h"

namespace pdf {

namespace {

// Offsets in an object stream's header beyond this are nonsense; bounding them keeps the arithmetic exact.
constexpr int64_t kMaxHeaderOffset = int64_t{1} << 40;

std::string CompressedHeader(const TPDFIndObj* object) {
  return std::to_string(object->Number) + " " + std::to_string(object->Generation) + " obj\r";
}

std::string Cut(std::string_view data, int64_t start, int64_t count) {
  return std::string(detail::Slice(data, start, count));
}

// The decoded object stream held by `stream`, decoding it on first use.
TPDFObjectStream& DecodedObjectStream(TPDFDocument& document, TPDFIndObj& holder, TPDFStream& stream) {
  if (stream.ObjectStreamCache) return *stream.ObjectStreamCache;
  if (document.EncryptionState() == 1) holder.Decrypt();
  auto decoded = std::make_shared<TPDFObjectStream>();
  TPDFDictionary* dict = stream.Dictionary();
  decoded->First = static_cast<int32_t>(std::clamp<int64_t>(dict->GetInteger("First", 0), INT32_MIN, INT32_MAX));
  decoded->EntryCount = static_cast<int32_t>(std::clamp<int64_t>(dict->GetInteger("N", 0), INT32_MIN, INT32_MAX));
  decoded->Data = stream.DecodedData();
  const std::string headerText = "[ " + Cut(decoded->Data, 0, decoded->First) + " ]";
  decoded->Header = As<TPDFArray>(document.Structure->ParseText(headerText));
  if (const TPDFArray* header = decoded->Header; header && decoded->EntryCount > 0 &&
                                                 header->Count() / 2 >= decoded->EntryCount) {
    decoded->NumberPairs = true;
    for (int32_t i = 0; i < 2 * decoded->EntryCount && decoded->NumberPairs; ++i) {
      decoded->NumberPairs = As<TPDFNumeric>(header->Items(i)) != nullptr;
    }
  }
  stream.ObjectStreamCache = decoded;
  document.DecodedObjectStreams.push_back(decoded);
  return *decoded;
}

}  // namespace

int64_t TPDFDocument::DataPosition(const TPDFIndObj* object) const {
  return !object->Compressed && object->Offset > 0 ? object->Offset : 0;
}

std::string TPDFDocument::ObjectText(TPDFIndObj* object) {
  if (!object->Compressed) {
    if (object->Offset <= 0) return {};
    return Cut(FileData, object->Offset, object->Span);
  }
  std::string text = CompressedHeader(object) + "null\rendobj";
  TPDFIndObj* holder = FindObject(object->StreamNumber);
  auto* stream = holder ? As<TPDFStream>(holder->Value()) : nullptr;
  if (!stream) return text;
  // A damaged "Type" does not hide the objects of a stream that reads as an object stream: numeric
  // "N" and "First" and a header of number pairs.
  const bool typed = stream->Dictionary()->TypeName() == "ObjStm";
  if (!typed && !(As<TPDFNumeric>(stream->Dictionary()->GetValue("N", true)) &&
                  As<TPDFNumeric>(stream->Dictionary()->GetValue("First", true)))) {
    return text;
  }
  const TPDFObjectStream& decoded = DecodedObjectStream(*this, *holder, *stream);
  if (!typed && !decoded.NumberPairs) return text;

  const int64_t n = decoded.EntryCount;
  const int64_t index = object->StreamIndex;
  const TPDFArray* header = decoded.Header;
  if (decoded.First <= 0 || n <= 0 || index < 0 || index >= n || !header || header->Count() < 2 * n) return text;
  auto item = [&](int64_t i) { return As<TPDFNumeric>(header->Items(static_cast<int32_t>(i))); };
  const TPDFNumeric* number = item(2 * index);
  const TPDFNumeric* offset = item(2 * index + 1);
  if (!number || number->AsInteger() != object->Number || !offset) return text;
  auto bounded = [](int64_t v) { return std::clamp(v, -kMaxHeaderOffset, kMaxHeaderOffset); };
  const int64_t off = bounded(offset->AsInteger());
  int64_t end = static_cast<int64_t>(decoded.Data.size());
  if (index < n - 1) {
    if (const TPDFNumeric* next = item(2 * index + 3)) end = bounded(next->AsInteger());
  }
  return CompressedHeader(object) + Cut(decoded.Data, int64_t{decoded.First} + off, end - off);
}

}  // namespace pdf
