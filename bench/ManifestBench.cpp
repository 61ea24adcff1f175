// Parsing a manifest of 100,000 entries, against pugixml parsing the same text alone (the
// peer: what the XML library costs before any entry is read).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <pugixml.hpp>
#include <string>

#include "Units/Manifest.h"

namespace {

constexpr int Entries = 100000;

// A manifest as publish writes it: folders of a few hundred files, mixed letter case, some
// non-ASCII names, CR LF line ends as a Windows server might send them.
const std::string& Body() {
  static const std::string body = [] {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<files>\r\n";
    text +=
        "<self path=\"launcher\" size=\"123456\" hash=\"0123456789abcdef0123456789abcdef\"/>\r\n";
    char line[256];
    for (int i = 0; i < Entries; ++i) {
      std::snprintf(line, sizeof line,
                    "<%s path=\"Data\\%s%03d\\File_%05d%s.pak\" size=\"%d\" "
                    "hash=\"%08x0123456789ABCDEF%08x\" timestamp=\"41D9%012X\"%s/>\r\n",
                    i % 50 == 0 ? "critical" : "normal", i % 2 ? "Models" : "textures", i / 300, i,
                    i % 7 == 0 ? "_\xc3\xa9t\xc3\xa9" : "", 1000 + i * 37, i, ~i, i * 977,
                    i % 90 == 0 ? " once=\"once\"" : "");
      text += line;
    }
    return text + "</files>\r\n";
  }();
  return body;
}

void SetPerEntry(benchmark::State& state) {
  state.counters["per_entry"] = benchmark::Counter(
      Entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ParseManifest100k(benchmark::State& state) {
  const std::string& body = Body();
  for (auto _ : state) {
    ManifestSet manifest;
    File self;
    if (!ParseManifest(body, manifest, self) || manifest.size() != Entries) {
      state.SkipWithError("the manifest did not parse");
      break;
    }
    benchmark::DoNotOptimize(manifest);
  }
  SetPerEntry(state);
}
BENCHMARK(ParseManifest100k)->Unit(benchmark::kMillisecond);

void PugixmlOnly100k(benchmark::State& state) {
  const std::string& body = Body();
  for (auto _ : state) {
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_buffer(body.data(), body.size()));
  }
  SetPerEntry(state);
}
BENCHMARK(PugixmlOnly100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
