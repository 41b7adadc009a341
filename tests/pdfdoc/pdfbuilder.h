// Test helper: writes a PDF file piece by piece and remembers where each piece starts, so that
// hand-written fixtures can use real offsets (table entries, "startxref", "Prev") without counting bytes.
//
//   PdfBuilder b;                                   // starts with "%PDF-1.4\n"
//   b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>").Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
//   b.XRefTable().Trailer("/Size 3 /Root 1 0 R").StartXRef(b.At("xref"));
//   std::string file = b.str();
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pdf::test {

// One 20-byte classic table line: 10-digit offset, 5-digit generation, kind, two-byte line end.
inline std::string XRefLine(int64_t offset, int32_t generation, char kind, std::string_view eol = " \n") {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%010lld %05d %c", static_cast<long long>(offset), generation, kind);
  return std::string(buf) + std::string(eol);
}

// Cross-reference stream rows (type, field 2, field 3) packed big-endian with widths `w`.
inline std::string PackXRefRows(std::array<int, 3> w, const std::vector<std::array<int64_t, 3>>& rows) {
  std::string out;
  for (const auto& row : rows)
    for (int f = 0; f < 3; ++f)
      for (int b = w[f] - 1; b >= 0; --b)
        out += static_cast<char>((static_cast<uint64_t>(row[f]) >> (8 * b)) & 0xFF);
  return out;
}

class PdfBuilder {
 public:
  explicit PdfBuilder(std::string_view header = "%PDF-1.4\n") : out_(header) {}

  PdfBuilder& Raw(std::string_view bytes) {
    out_ += bytes;
    return *this;
  }
  // Remembers the current offset under `name`.
  PdfBuilder& Mark(const std::string& name) {
    marks_[name] = Size();
    return *this;
  }
  // "N G obj\n" body "\nendobj\n"; remembers where N starts (the last object with a number wins).
  // A `header` given is written in place of "N G obj".
  PdfBuilder& Obj(int32_t number, std::string_view body, int32_t generation = 0, std::string_view header = {}) {
    objects_[number] = {Size(), generation};
    out_ += header.empty() ? std::to_string(number) + " " + std::to_string(generation) + " obj" : std::string(header);
    out_ += "\n";
    out_ += body;
    out_ += "\nendobj\n";
    return *this;
  }
  // A stream object whose dictionary holds `entries` and the right "Length".
  PdfBuilder& StreamObj(int32_t number, std::string_view entries, std::string_view data,
                        std::string_view header = {}) {
    std::string body =
        "<< " + std::string(entries) + " /Length " + std::to_string(data.size()) + " >>\nstream\n";
    body += data;
    body += "\nendstream";
    return Obj(number, body, 0, header);
  }
  // "xref" and one subsection 0..highest object number: entry 0 free, objects in use, gaps free.
  // Marks "xref" at the keyword.
  PdfBuilder& XRefTable(std::string_view eol = " \n") {
    Mark("xref");
    const int32_t highest = objects_.empty() ? 0 : objects_.rbegin()->first;
    out_ += "xref\n0 " + std::to_string(highest + 1) + "\n";
    out_ += XRefLine(0, 65535, 'f', eol);
    for (int32_t n = 1; n <= highest; ++n) {
      auto it = objects_.find(n);
      out_ += it == objects_.end() ? XRefLine(0, 0, 'f', eol)
                                   : XRefLine(it->second.offset, it->second.generation, 'n', eol);
    }
    return *this;
  }
  // "trailer\n<< entries >>\n".
  PdfBuilder& Trailer(std::string_view entries) {
    out_ += "trailer\n<< " + std::string(entries) + " >>\n";
    return *this;
  }
  // "startxref\n" offset "\n%%EOF\n".
  PdfBuilder& StartXRef(int64_t offset) {
    out_ += "startxref\n" + std::to_string(offset) + "\n%%EOF\n";
    return *this;
  }

  int64_t Size() const { return static_cast<int64_t>(out_.size()); }
  int64_t Offset(int32_t number) const {
    auto it = objects_.find(number);
    if (it == objects_.end()) throw std::out_of_range("no object " + std::to_string(number));
    return it->second.offset;
  }
  int64_t At(const std::string& name) const {
    auto it = marks_.find(name);
    if (it == marks_.end()) throw std::out_of_range("no mark " + name);
    return it->second;
  }
  const std::string& str() const { return out_; }

 private:
  struct Placed {
    int64_t offset;
    int32_t generation;
  };
  std::string out_;
  std::map<int32_t, Placed> objects_;
  std::map<std::string, int64_t> marks_;
};

}  // namespace pdf::test
