// Parsing and printing large values must stay linear in their size: bytes per second should not fall
// as the input grows (compare the sizes of each benchmark).
#include <benchmark/benchmark.h>

#include <string>

#include "pdfdoc/structure.h"

namespace {

// An array of numbers of about `bytes` bytes, mixing integers and reals as content streams do.
std::string NumberArray(size_t bytes) {
  std::string text = "[";
  for (int i = 0; text.size() < bytes; ++i) {
    text += std::to_string(i % 1000);
    text += (i % 3 == 0) ? ".25 " : " ";
  }
  text += "]";
  return text;
}

// A stream dictionary with `keys` distinct keys, a few of them repeated, and references among the values.
std::string StreamDictionary(int keys) {
  std::string text = "<< /Length 100 /Filter /FlateDecode";
  for (int i = 0; i < keys; ++i) {
    text += " /Key" + std::to_string(i) + " ";
    text += (i % 2) ? std::to_string(i) + " 0 R" : "(value " + std::to_string(i) + ")";
  }
  text += " /Length 200 >>";
  return text;
}

void ParseNumbers(benchmark::State& state) {
  const std::string text = NumberArray(state.range(0));
  for (auto _ : state) {
    pdf::TPDFStructure s;
    benchmark::DoNotOptimize(s.ParseText(text));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(ParseNumbers)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

void PrintNumbers(benchmark::State& state) {
  const std::string text = NumberArray(state.range(0));
  pdf::TPDFStructure s;
  const pdf::TPDFObject* value = s.ParseText(text);
  for (auto _ : state) benchmark::DoNotOptimize(value->ToString());
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(PrintNumbers)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

void ParseDictionary(benchmark::State& state) {
  const std::string text = StreamDictionary(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pdf::TPDFStructure s;
    benchmark::DoNotOptimize(s.ParseText(text));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(ParseDictionary)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void PrintDictionary(benchmark::State& state) {
  const std::string text = StreamDictionary(static_cast<int>(state.range(0)));
  pdf::TPDFStructure s;
  const pdf::TPDFObject* value = s.ParseText(text);
  for (auto _ : state) benchmark::DoNotOptimize(value->ToString());
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(PrintDictionary)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Releasing every value of a large document one by one must not cost a pass over all of them each.
void ReleaseAll(benchmark::State& state) {
  const std::string text = NumberArray(state.range(0));
  for (auto _ : state) {
    pdf::TPDFStructure s;
    auto* array = pdf::As<pdf::TPDFArray>(s.ParseText(text));
    std::vector<pdf::TPDFObject*> items;
    for (int32_t i = 0; i < array->Count(); ++i) items.push_back(array->Items(i));
    array->Release();
    for (pdf::TPDFObject* item : items) s.ReleaseObject(item);
    benchmark::DoNotOptimize(s.ObjectCount());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(ReleaseAll)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
