// The full check (every file hashed by the checking workers) of 2,000 files of 512 KiB, about
// 1 GB, beside the peer `find | xargs -P<processors> md5sum` over the same tree. Both run
// on a warm cache; the ratio of their throughputs is printed at the end (target: 0.9 or more).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Units/CheckerThread.h"
#include "platform/SystemInfo.h"
#include "tests/OnWorker.h"
#include "tests/support/UpdateHarness.h"

namespace {

constexpr int Files = 2000;
constexpr std::size_t FileBytes = 512 * 1024;
constexpr std::int64_t TotalBytes = static_cast<std::int64_t>(Files) * FileBytes;

// Throughputs of every repetition, in bytes per second.
std::vector<double> checkRates;
std::vector<double> peerRates;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The update run's window, whose working folder holds the tree "tree/".
TUpdateHarness& Harness() {
  static TUpdateHarness harness;
  return harness;
}

// Writes the tree once (content that no two files share) and reads it once, so both
// contenders start from a warm cache. Returns the work list of a full check.
const std::vector<File>& Tree() {
  static const std::vector<File> list = [] {
    std::vector<File> records;
    const auto folder = Harness().Work() / "tree";
    std::filesystem::create_directories(folder);
    std::vector<std::uint64_t> block(FileBytes / 8);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < Files; ++i) {
      for (auto& word : block) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        word = state;
      }
      char name[32];
      std::snprintf(name, sizeof name, "f%04d.bin", i);
      std::ofstream(folder / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(block.data()), FileBytes);
      // An all-zero hash: every file is read in full and stays to be fetched.
      File record;
      record.path = u"tree\\" + Utf8ToUnicode(name);
      record.size = FileBytes;
      record.timestamp = 1.0;
      records.push_back(record);
    }
    if (std::system("cat tree/* > /dev/null") != 0) std::abort();
    return records;
  }();
  return list;
}

void FullCheck2000Files(benchmark::State& state) {
  const auto& tree = Tree();
  auto run = Harness().Run();
  for (auto _ : state) {
    std::vector<File> list = tree;
    OnWorker([&] { CheckFiles(*run, list, 0, 1.0); });
    if (list.size() != tree.size() + 1) state.SkipWithError("a file was not hashed");
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes);
  state.counters["workers"] = GetLogicalProcessorCount();
}

void Md5sumXargs2000Files(benchmark::State& state) {
  Tree();
  // Without -n, xargs hands every name to one md5sum and nothing runs in parallel.
  const std::string command = "find tree -type f -print0 | xargs -0 -P" +
                              std::to_string(GetLogicalProcessorCount()) +
                              " -n 32 md5sum > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("md5sum failed");
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes);
}

class TRateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.real_accumulated_time <= 0) continue;
      const double rate =
          static_cast<double>(run.iterations) * TotalBytes / run.real_accumulated_time;
      if (run.benchmark_name().rfind("FullCheck", 0) == 0) checkRates.push_back(rate);
      if (run.benchmark_name().rfind("Md5sum", 0) == 0) peerRates.push_back(rate);
    }
  }
};

}  // namespace

// Repetitions of both, interleaved at random, so that a change of the machine's load during
// the run reaches both sides; the ratio is that of the medians.
BENCHMARK(FullCheck2000Files)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1)
    ->Repetitions(8);
BENCHMARK(Md5sumXargs2000Files)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1)
    ->Repetitions(8);

int main(int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave);  // a later flag may still turn it off
  argc = static_cast<int>(arguments.size());
  argv = arguments.data();
  benchmark::Initialize(&argc, argv);
  TRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double checkRate = Median(checkRates);
  const double peerRate = Median(peerRates);
  if (checkRate > 0 && peerRate > 0) {
    std::printf(
        "full check %.0f MB/s, md5sum peer %.0f MB/s (medians), ratio %.2f "
        "(target >= 0.90)\n",
        checkRate / 1e6, peerRate / 1e6, checkRate / peerRate);
  }
  benchmark::Shutdown();
  return 0;
}
