// Cross-reference reading and raw object analysis over a large generated file (~50 MB, 200,000
// objects): bytes per second of the whole file.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "pdfdoc/filters.h"
#include "pdfdoc/rawanalyser.h"
#include "pdfdoc/xrefentry.h"
#include "pdfdoc/xrefreader.h"
#include "tests/pdfdoc/pdfbuilder.h"

namespace {

constexpr int kObjects = 200000;
constexpr size_t kObjectSize = 256;  // bytes per object, header to "endobj"

// Prose gives the analyser a realistic share of "o" bytes to look at.
constexpr std::string_view kProse =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore "
    "et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut "
    "aliquip ex ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse.";

// Objects 1..kObjects of kObjectSize bytes each, then a classic table or a cross-reference stream.
std::string MakeFile(bool xrefStream) {
  std::string file = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::vector<int64_t> offsets;
  offsets.reserve(kObjects);
  for (int n = 1; n <= kObjects; ++n) {
    offsets.push_back(static_cast<int64_t>(file.size()));
    std::string obj = std::to_string(n) + " 0 obj\n<< /Type /Sample /Text (";
    const std::string tail = ") >>\nendobj\n";
    obj += kProse.substr(0, kObjectSize - obj.size() - tail.size());
    obj += tail;
    file += obj;
  }
  const int64_t xref = static_cast<int64_t>(file.size());
  if (xrefStream) {
    // Flate with PNG "Up" rows, as writers usually store it.
    constexpr size_t kRow = 7;  // /W [1 4 2]
    std::vector<std::array<int64_t, 3>> entries{{0, 0, 0}};
    for (int64_t off : offsets) entries.push_back({1, off, 0});
    const std::string packed = pdf::test::PackXRefRows({1, 4, 2}, entries);
    std::string rows;
    const std::string zeros(kRow, '\0');
    std::string_view above = zeros;
    for (size_t at = 0; at < packed.size(); at += kRow) {
      const std::string_view row(packed.data() + at, kRow);
      rows += '\x02';
      for (size_t b = 0; b < kRow; ++b) rows += static_cast<char>(row[b] - above[b]);
      above = row;
    }
    const std::string data = pdf::FlateCompress(rows);
    file +=
        std::to_string(kObjects + 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(kObjects + 1) +
        " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 7 >> /Length " +
        std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
  } else {
    file += "xref\n0 " + std::to_string(kObjects + 1) + "\n" + pdf::test::XRefLine(0, 65535, 'f');
    for (int64_t off : offsets) file += pdf::test::XRefLine(off, 0, 'n');
    file += "trailer\n<< /Size " + std::to_string(kObjects + 1) + " /Root 1 0 R >>\n";
  }
  file += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

const std::string& File(bool xrefStream) {
  static const std::string table = MakeFile(false);
  static const std::string stream = MakeFile(true);
  return xrefStream ? stream : table;
}

void BM_Analyse(benchmark::State& state) {
  const std::string& file = File(false);
  for (auto _ : state) {
    pdf::TPDFRawAnalyser analyser;
    analyser.Analyse(file);
    benchmark::DoNotOptimize(analyser.Count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_Analyse)->Unit(benchmark::kMillisecond);

// The load road: find "startxref", read the section, keep one record per in-use entry.
void ReadXRef(benchmark::State& state, bool xrefStream) {
  const std::string& file = File(xrefStream);
  for (auto _ : state) {
    pdf::TPDFXRefReader reader(file);
    std::vector<pdf::TPDFXRefEntry> records;
    reader.OnEntry = [&](int32_t number, int32_t third, int64_t second, char kind) {
      if (kind == 'n') records.push_back({number, third, second, true, 0, 0, false});
    };
    reader.OnTrailer = [](std::string_view) {};
    reader.OnSection = [](int64_t) {};
    const bool ok = reader.ReadSection(reader.FindStartXRef());
    if (!ok || records.size() != static_cast<size_t>(kObjects))
      state.SkipWithError("cross-reference not read");
    benchmark::DoNotOptimize(records.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
void BM_ReadXRefTable(benchmark::State& state) { ReadXRef(state, false); }
void BM_ReadXRefStream(benchmark::State& state) { ReadXRef(state, true); }
BENCHMARK(BM_ReadXRefTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXRefStream)->Unit(benchmark::kMillisecond);

// Reference point: one pass that only counts the "o" bytes of the file.
void BM_CountBytes(benchmark::State& state) {
  const std::string& file = File(false);
  for (auto _ : state) {
    size_t n = 0;
    for (char c : file) n += c == 'o';
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_CountBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
