// Parsing a manifest of 100,000 entries, against pugixml parsing the same text alone (the
// peer: what the XML library costs before any entry is read): once with the entries in
// publish's order (it writes them sorted as the launcher orders paths) and once with the same
// entries in no order, which the launcher has to sort.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "Units/Manifest.h"

namespace {

constexpr int Entries = 100000;

// A manifest's entries: folders of a few hundred files, mixed letter case, some non-ASCII
// names, CR LF line ends as a Windows server might send them; with their paths.
std::vector<std::pair<UnicodeString, std::string>> Lines() {
  std::vector<std::pair<UnicodeString, std::string>> lines;
  char path[128];
  char line[256];
  for (int i = 0; i < Entries; ++i) {
    std::snprintf(path, sizeof path, "Data\\%s%03d\\File_%05d%s.pak", i % 2 ? "Models" : "textures",
                  i / 300, i, i % 7 == 0 ? "_\xc3\xa9t\xc3\xa9" : "");
    std::snprintf(line, sizeof line,
                  "<%s path=\"%s\" size=\"%d\" hash=\"%08x0123456789ABCDEF%08x\" "
                  "timestamp=\"41D9%012X\"%s/>\r\n",
                  i % 50 == 0 ? "critical" : "normal", path, 1000 + i * 37, i, ~i, i * 977,
                  i % 90 == 0 ? " once=\"once\"" : "");
    lines.emplace_back(Utf8ToUnicode(path), line);
  }
  return lines;
}

std::string Document(const std::vector<std::pair<UnicodeString, std::string>>& lines) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<files>\r\n";
  text += "<self path=\"launcher\" size=\"123456\" hash=\"0123456789abcdef0123456789abcdef\"/>\r\n";
  for (const auto& line : lines) text += line.second;
  return text + "</files>\r\n";
}

// The entries in no order (alternating between two folders).
const std::string& Unordered() {
  static const std::string body = Document(Lines());
  return body;
}

// The entries as publish writes them: sorted as the launcher orders paths.
const std::string& PublishOrder() {
  static const std::string body = [] {
    auto lines = Lines();
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
      return ComparePaths(a.first, b.first) < 0;
    });
    return Document(lines);
  }();
  return body;
}

void SetPerEntry(benchmark::State& state) {
  state.counters["per_entry"] = benchmark::Counter(
      Entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Parse(benchmark::State& state, const std::string& body) {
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

void PugixmlOnly(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_buffer(body.data(), body.size()));
  }
  SetPerEntry(state);
}

void ParseManifest100kInPublishOrder(benchmark::State& state) { Parse(state, PublishOrder()); }
void PugixmlOnly100kInPublishOrder(benchmark::State& state) { PugixmlOnly(state, PublishOrder()); }
void ParseManifest100kInNoOrder(benchmark::State& state) { Parse(state, Unordered()); }
void PugixmlOnly100kInNoOrder(benchmark::State& state) { PugixmlOnly(state, Unordered()); }
BENCHMARK(ParseManifest100kInPublishOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlOnly100kInPublishOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseManifest100kInNoOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlOnly100kInNoOrder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
