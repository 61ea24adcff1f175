// 2,000 files of 4 KiB from the reference update server (PHP's built-in server with the real
// download.php): the download phase in batches, beside the curl tool making one request per
// file, and beside the download phase with every file fetched by a request of its own. The
// request counts come from the server's log; the times and counts are printed at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Units/FetchFiles.h"
#include "Units/UpdateRun.h"
#include "tests/OnWorker.h"
#include "tests/support/Http.h"
#include "tests/support/ServerTree.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UpdateServer.h"
#include "tests/support/UpdateHarness.h"

namespace {

constexpr int Files = 2000;
constexpr std::size_t FileBytes = 4096;

struct TFigures {
  double seconds = 0;  // per run
  int requests = 0;    // per run
};
std::map<std::string, TFigures> figures;

// The published tree, its server (logging every request) and the work list.
struct TSetup {
  TScopedEnv logRequests{"UPDATE_SERVER_LOG_REQUESTS", "1"};
  TServerTree tree;
  std::unique_ptr<TUpdateServer> server;
  std::vector<File> list;
  TUpdateHarness harness;

  TSetup() {
    std::vector<TreeFile> files;
    std::uint32_t state = 12345;
    for (int i = 0; i < Files; ++i) {
      std::string content(FileBytes, ' ');
      for (char& c : content) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>('a' + (state >> 24) % 26);
      }
      char name[48];
      std::snprintf(name, sizeof name, "Data\\Part%02d\\file%04d.dat", i / 100, i);
      files.push_back({name, content});
      list.emplace_back(false, false, Utf8ToUnicode(name),
                        Utf8ToUnicode(TServerTree::Md5Hex(content)),
                        static_cast<std::int64_t>(TServerTree::Compress(content).size()), 1.0);
    }
    tree.Publish(files);
    list.emplace_back();
    server = std::make_unique<TUpdateServer>(tree.Root());
  }

  int Requests(std::size_t logStart) const {
    const std::string log = server->Log().substr(logStart);
    int count = 0;
    for (auto at = log.find("request: "); at != std::string::npos;
         at = log.find("request: ", at + 1))
      ++count;
    return count;
  }
};

TSetup& Setup() {
  static TSetup setup;
  return setup;
}

// Removes the files of the last run, untimed: replacing them would time the file system's
// block release (synchronous discards on some mounts) instead of the transfers.
void ClearOutput(benchmark::State& state, const std::filesystem::path& folder) {
  state.PauseTiming();
  std::filesystem::remove_all(folder);
  state.ResumeTiming();
}

void Record(benchmark::State& state, const std::string& name, std::size_t logStart) {
  TSetup& setup = Setup();
  const int requests = setup.Requests(logStart);
  const auto runs = static_cast<int>(state.iterations());
  state.counters["requests"] = static_cast<double>(requests) / runs;
  figures[name].requests = requests / runs;
}

// The download phase over the list; `single` makes every record count as a large file.
void RunFetch(benchmark::State& state, bool single) {
  TSetup& setup = Setup();
  const std::size_t logStart = setup.server->Log().size();
  for (auto _ : state) {
    ClearOutput(state, setup.harness.Work() / "Data");
    std::vector<File> list = setup.list;
    if (single) {
      for (File& record : list) {
        if (!record.path.empty()) record.size += LargeFileThreshold;
      }
    }
    auto run = setup.harness.Run(setup.server->BaseUrl());
    run->transferHandle = curl_easy_init();
    for (const File& record : list) run->expected += static_cast<std::uint64_t>(record.size);
    bool fetched = false;
    OnWorker([&] { fetched = FetchFiles(*run, list); });
    if (!fetched) state.SkipWithError("the download phase failed");
  }
  Record(state, single ? "single" : "batches", logStart);
}

void FetchFilesInBatches(benchmark::State& state) { RunFetch(state, false); }
void FetchFilesOneRequestEach(benchmark::State& state) { RunFetch(state, true); }

// The same single batch request made plainly, its reply only received: the server's share.
void PlainBatchRequest(benchmark::State& state) {
  TSetup& setup = Setup();
  std::vector<std::string> items;
  for (const File& record : setup.list) {
    if (!record.path.empty()) items.push_back(UnicodeToUtf8(record.path) + ".bz2");
  }
  const std::string body = BatchBody(items);
  const std::size_t logStart = setup.server->Log().size();
  for (auto _ : state) {
    const HttpReply reply = HttpPost(setup.server->BaseUrl() + "download.php", body);
    if (reply.result != CURLE_OK) state.SkipWithError("the batch request failed");
  }
  Record(state, "plain", logStart);
}

// The curl tool with one request per file (one process, a config file naming every URL).
void CurlToolOneRequestPerFile(benchmark::State& state) {
  TSetup& setup = Setup();
  const auto config = setup.harness.Work() / "curl.conf";
  {
    std::ofstream out(config);
    for (const File& record : setup.list) {
      if (record.path.empty()) continue;
      std::string path = UnicodeToUtf8(record.path);
      for (char& c : path) {
        if (c == '\\') c = '/';
      }
      out << "url = \"" << setup.server->BaseUrl() << path << ".bz2\"\n"
          << "output = \"curl-out/" << path << ".bz2\"\n";
    }
  }
  const std::string command = "curl -s -S --fail --create-dirs -K '" + config.string() + "'";
  const std::size_t logStart = setup.server->Log().size();
  for (auto _ : state) {
    ClearOutput(state, setup.harness.Work() / "curl-out");
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  Record(state, "curl", logStart);
}

class TTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (name.rfind("FetchFilesInBatches", 0) == 0) figures["batches"].seconds = seconds;
      if (name.rfind("FetchFilesOneRequestEach", 0) == 0) figures["single"].seconds = seconds;
      if (name.rfind("CurlTool", 0) == 0) figures["curl"].seconds = seconds;
      if (name.rfind("PlainBatch", 0) == 0) figures["plain"].seconds = seconds;
    }
  }
};

}  // namespace

BENCHMARK(FetchFilesInBatches)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(FetchFilesOneRequestEach)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(PlainBatchRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(CurlToolOneRequestPerFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [name, figure] : figures) {
    std::printf("%-8s %8.1f ms per run, %d requests\n", name.c_str(), figure.seconds * 1000,
                figure.requests);
  }
  benchmark::Shutdown();
  return 0;
}
