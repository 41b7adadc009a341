// Stream data: decoding through the filter chain and storing new data.
#include <algorithm>
#include <climits>
#include <istream>
#include <iterator>
#include <vector>

#include "pdfdoc/filters.h"
#include "pdfdoc/objectstream.h"
#include "pdfdoc/object.h"
#include "pdfdoc/structure.h"

namespace pdf {

namespace {

TPDFObject* ResolveWith(TPDFObject* value, const TPDFStream::ReferenceResolver& resolver) {
  TPDFIndRef* ref = As<TPDFIndRef>(value);
  if (!ref) return value;
  return resolver ? resolver(ref) : ref->Resolve();
}

// The filter names in order: a name, or the names among an array's items.
std::vector<std::string> FilterNames(const TPDFDictionary& dict, const TPDFStream::ReferenceResolver& resolver) {
  std::vector<std::string> names;
  TPDFObject* filter = ResolveWith(dict.GetValue("Filter"), resolver);
  if (const TPDFName* name = As<TPDFName>(filter)) {
    names.push_back(name->Name);
  } else if (const TPDFArray* array = As<TPDFArray>(filter)) {
    for (int32_t i = 0; i < array->Count(); ++i)
      if (const TPDFName* item = As<TPDFName>(ResolveWith(array->Items(i), resolver))) names.push_back(item->Name);
  }
  return names;
}

// The parameter dictionary of each filter (nullptr where there is none).
std::vector<const TPDFDictionary*> FilterParms(const TPDFDictionary& dict, size_t filterCount) {
  std::vector<const TPDFDictionary*> parms(filterCount, nullptr);
  TPDFObject* value = dict.GetValue("DecodeParms", true);
  if (!value) value = dict.GetValue("DP", true);
  if (const TPDFDictionary* single = As<TPDFDictionary>(value)) {
    parms[0] = single;
  } else if (const TPDFArray* array = As<TPDFArray>(value)) {
    const size_t n = std::min(filterCount, static_cast<size_t>(std::max(array->Count(), 0)));
    for (size_t i = 0; i < n; ++i) parms[i] = As<TPDFDictionary>(array->Items(static_cast<int32_t>(i)));
  }
  return parms;
}

int32_t ParmInteger(const TPDFDictionary& parms, std::string_view key, int32_t defaultValue) {
  return static_cast<int32_t>(std::clamp<int64_t>(parms.GetInteger(key, defaultValue), INT32_MIN, INT32_MAX));
}

TPDFFlateParms PredictorParms(const TPDFDictionary& parms) {
  TPDFFlateParms p;
  p.Predictor = ParmInteger(parms, "Predictor", p.Predictor);
  p.Colors = ParmInteger(parms, "Colors", p.Colors);
  p.BitsPerComponent = ParmInteger(parms, "BitsPerComponent", p.BitsPerComponent);
  p.Columns = ParmInteger(parms, "Columns", p.Columns);
  return p;
}

std::string ApplyFilter(const std::string& name, const TPDFDictionary* parms, std::string_view data) {
  if (name == "FlateDecode" || name == "Fl") {
    if (parms) {
      const TPDFFlateParms p = PredictorParms(*parms);
      if (p.Predictor > 1) return FlateExpandPredicted(data, p);
    }
    return FlateExpand(data);
  }
  if (name == "RunLengthDecode" || name == "RL") return RunLengthDecode(data);
  if (name == "ASCII85Decode" || name == "A85") return ASCII85Decode(data);
  if (name == "ASCIIHexDecode") return ASCIIHexText("<" + std::string(data) + ">");
  if (name == "LZWDecode") {
    if (!parms) return LZWDecode(data, true);
    return LZWDecode(data, parms->GetInteger("EarlyChange", 1) == 1, PredictorParms(*parms));
  }
  // Image codecs, Crypt and names we do not know leave the data as it is.
  return std::string(data);
}

}  // namespace

void TPDFStream::Decode(std::string& result, const ReferenceResolver& resolver) const {
  const std::vector<std::string> names = dictionary_ ? FilterNames(*dictionary_, resolver) : std::vector<std::string>{};
  if (names.empty()) {
    result = Data;
    return;
  }
  const std::vector<const TPDFDictionary*> parms = FilterParms(*dictionary_, names.size());
  // The first filter reads the stored data in place: a copy of them would only be dropped again.
  result = ApplyFilter(names[0], parms[0], Data);
  for (size_t i = 1; i < names.size(); ++i) result = ApplyFilter(names[i], parms[i], result);
}

std::string TPDFStream::DecodedData() const {
  std::string result;
  Decode(result);
  return result;
}

std::string DecodedDataPrefix(const TPDFStream& stream, size_t limit) {
  // A lone Flate filter without a predictor inflates only as far as needed: inflating is deterministic,
  // so the bytes are the first of the whole data, and they fall short only where the whole data do.
  if (const TPDFDictionary* dict = stream.Dictionary()) {
    const std::vector<std::string> names = FilterNames(*dict, nullptr);
    if (names.empty()) return stream.Data.substr(0, limit);
    const TPDFDictionary* parms = FilterParms(*dict, names.size())[0];
    if (names.size() == 1 && (names[0] == "FlateDecode" || names[0] == "Fl") &&
        (!parms || PredictorParms(*parms).Predictor <= 1)) {
      return FlateExpand(stream.Data, std::min(limit, kMaxDecodedBytes));
    }
  }
  std::string data = stream.DecodedData();
  if (data.size() > limit) data.resize(limit);
  return data;
}

void TPDFStream::SetData(std::string bytes, bool compress) {
  if (compress) bytes = FlateCompress(bytes);
  SetRawData(std::move(bytes));
  if (dictionary_) {
    dictionary_->Delete("Filter");
    if (compress) dictionary_->SetValue("Filter", Owner->NewKeyName("FlateDecode"));
  }
  Modified = true;
}

void TPDFStream::LoadFromStream(std::istream& source, bool compress) {
  source.clear();
  source.seekg(0);
  std::string bytes{std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()};
  if (compress) bytes = FlateCompress(bytes);
  // Unlike SetData, "Filter" is settled before "Length", and an existing "Filter" keeps its place.
  if (dictionary_) {
    if (compress)
      dictionary_->SetValue("Filter", Owner->NewKeyName("FlateDecode"));
    else
      dictionary_->Delete("Filter");
  }
  SetRawData(std::move(bytes));
}

std::string TPDFStructure::HexToBytes(std::string_view text) { return ASCIIHexText(text); }

}  // namespace pdf
