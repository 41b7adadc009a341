// Loading a large file and touching every object: must stay linear in the file's size.
//   build/bench/bench_load [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pdfdoc/document.h"
#include "tests/pdfdoc/pdfbuilder.h"

namespace {

// 200,000 objects with their stream data make a file of about 50 MB.
constexpr int kLargeFile = 200'000;
constexpr size_t kStreamBytes = 300;

// The classic table over offsets[1..] (when withTable) and a trailer naming object 1 as the root.
void AppendTableAndTrailer(std::string& out, const std::vector<int64_t>& offsets, bool withTable) {
  const auto objects = static_cast<int>(offsets.size()) - 1;
  const auto xref = static_cast<int64_t>(out.size());
  if (withTable) {
    out += "xref\n0 " + std::to_string(objects + 1) + "\n" + pdf::test::XRefLine(0, 65535, 'f');
    for (int n = 1; n <= objects; ++n) out += pdf::test::XRefLine(offsets[static_cast<size_t>(n)], 0, 'n');
  }
  out += "trailer\n<< /Size " + std::to_string(objects + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

// Catalog, a flat pages root over every tenth object, pages with content streams and plain
// dictionaries, a classic table and trailer. `brokenTable` leaves the table out, forcing the raw rebuild.
std::string MakeFile(int objects, bool brokenTable) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  out.reserve(static_cast<size_t>(objects) * 260);
  std::vector<int64_t> offsets(objects + 1, 0);
  const std::string data(kStreamBytes, 'q');
  std::string kids;
  int pages = 0;
  for (int n = 3; n <= objects; n += 2) {
    kids += std::to_string(n) + " 0 R ";
    ++pages;
  }
  auto object = [&](int n, const std::string& body) {
    offsets[static_cast<size_t>(n)] = static_cast<int64_t>(out.size());
    out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  for (int n = 3; n <= objects; n += 2) {
    object(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(n + 1) +
                  " 0 R /Resources << /ProcSet [/PDF /Text] >> >>");
    if (n + 1 <= objects) {
      object(n + 1, "<< /Length " + std::to_string(kStreamBytes) + " >>\nstream\n" + data + "\nendstream");
    }
  }
  AppendTableAndTrailer(out, offsets, !brokenTable);
  return out;
}

// Damage that makes every object search the same long stretch: half the table's offsets point at the
// start of a 20 MB run without digits, and no object ends with "endobj", so each dictionary's search for
// "stream" runs to the end of the file.
std::string MakeDamagedFile(int objects) {
  constexpr size_t kRun = 20'000'000;
  std::string out = "%PDF-1.4\n";
  std::vector<int64_t> offsets(static_cast<size_t>(objects) + 1, 0);
  auto object = [&](int n, const std::string& body) {
    offsets[static_cast<size_t>(n)] = static_cast<int64_t>(out.size());
    out += std::to_string(n) + " 0 obj\n" + body + "\n";
  };
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  for (int n = 3; n <= objects; ++n) object(n, "<< /Key " + std::to_string(n) + " /Other /Name >>");
  const auto run = static_cast<int64_t>(out.size());
  out.append(kRun, 'x');
  for (int n = 3; n <= objects; n += 2) offsets[static_cast<size_t>(n)] = run;
  AppendTableAndTrailer(out, offsets, true);
  return out;
}


// Loads `file` per iteration; with `touch`, every object's value is then parsed too.
void LoadEach(benchmark::State& state, const std::string& file, bool touch) {
  for (auto _ : state) {
    pdf::TPDFDocument doc;
    if (doc.LoadFromBytes(file, u"") != 0) {
      state.SkipWithError("load failed");
      break;
    }
    size_t loaded = 0;
    if (touch) {
      for (const auto& object : doc.Objects) loaded += object->Value() != nullptr;
    }
    benchmark::DoNotOptimize(loaded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
  state.counters["MB"] = static_cast<double>(file.size()) / 1e6;
}

void Load(benchmark::State& state, bool brokenTable, bool touch) {
  const int objects = static_cast<int>(state.range(0));
  LoadEach(state, MakeFile(objects, brokenTable), touch);
  state.counters["objects"] = objects;
}

void BM_DamagedLoadAndTouchAll(benchmark::State& state) {
  LoadEach(state, MakeDamagedFile(static_cast<int>(state.range(0))), true);
}

void BM_LoadAndTouchAll(benchmark::State& state) { Load(state, false, true); }
void BM_LoadRebuiltAndTouchAll(benchmark::State& state) { Load(state, true, true); }
void BM_LoadOnly(benchmark::State& state) { Load(state, false, false); }

BENCHMARK(BM_DamagedLoadAndTouchAll)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Two sizes a factor of four apart: the times must differ by about that factor.
BENCHMARK(BM_LoadAndTouchAll)->Arg(kLargeFile / 4)->Arg(kLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadRebuiltAndTouchAll)->Arg(kLargeFile / 4)->Arg(kLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadOnly)->Arg(kLargeFile / 4)->Arg(kLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
