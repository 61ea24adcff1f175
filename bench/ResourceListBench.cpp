// packsmith list on launchers holding 100,000 and 200,000 resources, beside `cat` reading the
// same file, interleaved, three rounds each. Linear reading shows as twice the time for twice
// the entries; the old reader, with a lookup per entry, took four times (10.4 s and 39 s).
//
//   build/bench/resource_list_bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ResourceContainer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

double Seconds(const std::vector<std::string>& command) {
  const auto start = std::chrono::steady_clock::now();
  const TRunResult run = RunProgram(command);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (run.exitCode != 0)
    std::fprintf(stderr, "%s failed: %s\n", command[0].c_str(), run.err.c_str());
  return seconds;
}

}  // namespace

int main() {
  const TTempDir dir("resource-list-bench");
  double listed[2] = {0, 0};
  int index = 0;
  for (const int count : {100000, 200000}) {
    ResourceContainer resources;
    for (int i = 0; i < count; ++i) {
      resources.Put({RT_RCDATA, Utf8ToUnicode("entry-" + std::to_string(i)),
                     std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(i))});
    }
    std::vector<std::uint8_t> bytes = ReadBytes(LAUNCHER_PATH);
    const std::vector<std::uint8_t> container = resources.Serialize();
    bytes.insert(bytes.end(), container.begin(), container.end());
    const std::string file = (dir / ("launcher-" + std::to_string(count))).string();
    WriteBytes(file, bytes);

    double list = 1e9;
    double cat = 1e9;
    for (int round = 0; round < 3; ++round) {
      list = std::min(list, Seconds({PACKSMITH_PATH, "list", file}));
      cat = std::min(cat, Seconds({"/bin/sh", "-c", "cat \"$0\" > /dev/null", file}));
    }
    listed[index++] = list;
    std::printf("%d entries (%.1f MB): packsmith list %.3f s, cat %.3f s, ratio %.1f\n", count,
                static_cast<double>(bytes.size()) * 1e-6, list, cat, list / cat);
  }
  std::printf("200,000 against 100,000 entries: %.2f times the time\n", listed[1] / listed[0]);
  return 0;
}
