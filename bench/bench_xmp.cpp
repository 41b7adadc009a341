// Rewriting an XMP packet as a save does: load it, set the modification date, write it and load what was
// written. No packet under the size cap should take more than 0.2 s. The two hostile packets are refused
// by the cost check before parsing (the "refused" counter is 1) and then cost only that check; the others
// are the largest of their kind that the check lets through (found by bisection before timing).
#include <benchmark/benchmark.h>

#include <string>

#include "pdfdoc/xmp.h"

namespace {

const std::string kHead =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:ModifyDate>2020-01-01</xmp:ModifyDate>";
const std::string kTail = "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// 40 nested elements around a million empty ones: 4 MB, 6 KB once compressed.
std::string NestedAroundEmpty() {
  return kHead + "<dc:x>" + Repeat("<e>", 40) + Repeat("<f/>", 1'000'000) + Repeat("</e>", 40) + "</dc:x>" + kTail;
}

// 250 levels, each declaring 15 namespaces, and 60,000 elements using an outer prefix.
std::string DeepNamespaces() {
  std::string packet = kHead + "<dc:x>";
  for (int level = 0; level < 250; ++level) {
    packet += "<d";
    for (int n = 0; n < 15; ++n) {
      packet += " xmlns:n" + std::to_string(level) + "_" + std::to_string(n) + "=\"u:" + std::to_string(n) + "\"";
    }
    packet += ">";
  }
  packet += Repeat("<n0_0:e/>", 60'000) + Repeat("</d>", 250) + "</dc:x>" + kTail;
  return packet;
}

// The largest count for which `make` gives a packet the cost check lets through.
size_t LargestAccepted(std::string (*make)(size_t)) {
  size_t accepted = 0;
  size_t refused = size_t{1} << 22;
  while (refused - accepted > 1) {
    const size_t count = accepted + (refused - accepted) / 2;
    pdf::TPDFXMP xmp;
    xmp.Load(make(count));
    (xmp.PacketUnreadable ? refused : accepted) = count;
  }
  return accepted;
}

// A history list, one entry a line, as real packets grow.
std::string History(size_t entries) {
  return kHead + "<dc:subject><rdf:Bag>\n" + Repeat("<rdf:li>e</rdf:li>\n", entries) + "</rdf:Bag></dc:subject>" +
         kTail;
}

// Elements of 16 attributes each: the most the attribute-pair check leaves out of its sum.
std::string Attributes(size_t elements) {
  std::string element = "<rdf:li";
  for (int a = 0; a < 16; ++a) element += " a" + std::to_string(a) + "=\"v\"";
  element += "/>";
  return kHead + "<dc:subject><rdf:Bag>" + Repeat(element, elements) + "</rdf:Bag></dc:subject>" + kTail;
}

// 120 levels declaring 8 namespaces each, then elements resolved against all 960 of them.
std::string Namespaces(size_t elements) {
  std::string packet = kHead + "<dc:x>";
  for (int level = 0; level < 120; ++level) {
    packet += "<d";
    for (int n = 0; n < 8; ++n) {
      packet += " xmlns:n" + std::to_string(level) + "_" + std::to_string(n) + "=\"u:" + std::to_string(n) + "\"";
    }
    packet += ">";
  }
  return packet + Repeat("<n0_0:e/>", elements) + Repeat("</d>", 120) + "</dc:x>" + kTail;
}

// Nesting as deep as the check allows, each level with an attribute and a line of its own.
std::string Nesting(size_t levels) {
  return kHead + "<dc:x>" + Repeat("\n<e a=\"v\">", levels) + Repeat("</e>", levels) + "</dc:x>" + kTail;
}

std::string LongHistory() { return History(LargestAccepted(History)); }
std::string ManyAttributes() { return Attributes(LargestAccepted(Attributes)); }
std::string NamespacesAtTheBound() { return Namespaces(LargestAccepted(Namespaces)); }
std::string DeepestNesting() { return Nesting(LargestAccepted(Nesting)); }

// One value just under the size cap.
std::string OneLargeValue() {
  return kHead + "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + std::string(4'190'000, 'a') +
         "</rdf:li></rdf:Alt></dc:description>" + kTail;
}

void Rewrite(benchmark::State& state, std::string (*make)()) {
  const std::string packet = make();
  bool refused = false;
  size_t written = 0;
  for (auto _ : state) {
    pdf::TPDFXMP xmp;
    xmp.Load(packet);
    refused = xmp.PacketUnreadable;
    xmp.SetModDate(u"D:20240131235959Z");
    const std::string saved = xmp.SaveToString();
    written = saved.size();
    pdf::TPDFXMP again;
    again.Load(saved);
    benchmark::DoNotOptimize(again.PacketUnreadable);
  }
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["read_bytes"] = static_cast<double>(packet.size());
  state.counters["written_bytes"] = refused ? 0 : static_cast<double>(written);
}

BENCHMARK_CAPTURE(Rewrite, NestedAroundEmpty, NestedAroundEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, DeepNamespaces, DeepNamespaces)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, LongHistory, LongHistory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, ManyAttributes, ManyAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, NamespacesAtTheBound, NamespacesAtTheBound)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, DeepestNesting, DeepestNesting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rewrite, OneLargeValue, OneLargeValue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
