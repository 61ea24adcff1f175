// The stream writer against its peer: a published tree of 200 MiB streamed from the loopback
// reference server through FileWriteCallback (decompressed, hashed and written, with every
// window update applied on the main thread), beside `curl -s URL | bzip2 -dc | md5sum` on
// the same files in the same run; and the peak memory of one transfer of a 1 GiB file beside
// one of a 1 MiB file, each measured in a process of its own; and the price of a signed
// manifest: the same tree streamed with every record carrying its SHA-256 (checked beside
// MD5) against without, interleaved.
//
//   build/bench/transfer_bench            runs everything and prints the ratios at the end

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "Units/Transfer.h"
#include "Units/UpdateRun.h"
#include "platform/SystemInfo.h"
#include "tests/support/ServerTree.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UpdateServer.h"
#include "tests/OnWorker.h"
#include "tests/support/UpdateHarness.h"

namespace {

constexpr std::size_t FileCount = 20;
constexpr std::size_t FileBytes = 10 * 1024 * 1024;

struct BenchFile {
  std::string path;
  std::string md5;
  std::string sha256;  // empty when unknown
  std::int64_t compressedSize = 0;
};

// Whether the records carry their SHA-256, as those of a signed manifest do.
enum class TRecords { Md5Only, WithSha256 };

// Text of words with some repetition, so that it compresses about as game data does.
std::string Words(unsigned seed, std::size_t length) {
  static const char* const Vocabulary[] = {
      "texture", "mesh", "sound",  "level", "actor", "shader", "script", "0x3f", "\n",  "weapon",
      "quest",   "npc",  "dialog", "map",   "light", "{",      "}",      "=",    "1.0", "vertex"};
  std::string text;
  text.reserve(length + 16);
  std::uint32_t state = seed * 2654435761u + 17;
  while (text.size() < length) {
    state = state * 1664525u + 1013904223u;
    text += Vocabulary[(state >> 16) % std::size(Vocabulary)];
    text += static_cast<char>(' ' + (state >> 27));
  }
  text.resize(length);
  return text;
}

struct BenchTree {
  TServerTree tree;
  std::vector<BenchFile> files;
  std::uint64_t plainBytes = 0;
  std::unique_ptr<TUpdateServer> server;

  BenchTree() {
    files.resize(FileCount);
    std::vector<std::string> streams(FileCount);
    std::vector<std::thread> workers;
    const unsigned threads = std::min(6u, GetLogicalProcessorCount());
    for (unsigned w = 0; w < threads; ++w) {
      workers.emplace_back([&, w] {
        for (std::size_t i = w; i < FileCount; i += threads) {
          const std::string content = Words(static_cast<unsigned>(i), FileBytes);
          streams[i] = TServerTree::Compress(content);
          files[i].md5 = TServerTree::Md5Hex(content);
          files[i].sha256 = TServerTree::Sha256Hex(content);
        }
      });
    }
    for (auto& worker : workers) worker.join();
    for (std::size_t i = 0; i < FileCount; ++i) {
      files[i].path = "data" + std::to_string(i) + ".pak";
      files[i].compressedSize = static_cast<std::int64_t>(streams[i].size());
      tree.WriteRaw(files[i].path + ".bz2", streams[i]);
      plainBytes += FileBytes;
    }
    server = std::make_unique<TUpdateServer>(tree.Root());
  }
};

BenchTree& Tree() {
  static BenchTree* tree = new BenchTree;
  return *tree;
}

// Streams `files` from `baseUrl` through the stream writer, one GET each, on an update
// thread while this (main) thread serves its window calls. True when every file arrived
// and passed its check.
bool StreamThroughEngine(const std::string& baseUrl, const std::vector<BenchFile>& files,
                         TRecords records = TRecords::Md5Only) {
  TUpdateHarness harness;
  auto run = harness.Run(baseUrl);
  std::vector<File> list;
  std::uint64_t expected = 0;
  for (const auto& file : files) {
    list.emplace_back(false, false, Utf8ToUnicode(file.path), Utf8ToUnicode(file.md5),
                      file.compressedSize, 1.0);
    if (records == TRecords::WithSha256) {
      std::array<std::uint8_t, 32> digest{};
      if (!BytesFromHex(file.sha256, digest)) return false;
      list.back().sha256 = digest;
    }
    expected += static_cast<std::uint64_t>(file.compressedSize);
  }
  list.emplace_back();
  run->Writer().Begin(list.data());
  run->expected = expected;
  run->startCounter = QueryPerformanceCounter();
  bool ok = true;
  OnWorker([&] {
    for (const auto& file : files) {
      CURL* handle = curl_easy_init();
      SetLargeFileRequestOptions(handle, *run, baseUrl + file.path + ".bz2");
      ok = ok && PerformTransfer(handle, *run) == CURLE_OK;
      curl_easy_cleanup(handle);
    }
  });
  return ok && run->Writer().Current() == &list.back() && harness.Boxes().empty();
}

// One pass of the peer pipeline over the tree; false when a digest differs.
bool StreamThroughPeer(const BenchTree& tree) {
  for (const auto& file : tree.files) {
    const std::string printed = ShellOutput("curl -s '" + tree.server->BaseUrl() + file.path +
                                            ".bz2' | bzip2 -dc | md5sum");
    if (printed.substr(0, 32) != file.md5) return false;
  }
  return true;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double engineSeconds = 0;
double peerSeconds = 0;

// Each iteration streams the tree through the engine and then through the peer, so that
// both meet the same load of the machine; the time reported is the engine's.
void BM_EngineVsPeer(benchmark::State& state) {
  BenchTree& tree = Tree();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!StreamThroughEngine(tree.server->BaseUrl(), tree.files)) {
      state.SkipWithError("a file did not arrive intact through the engine");
      return;
    }
    const double engine = Seconds(start);
    state.SetIterationTime(engine);
    start = std::chrono::steady_clock::now();
    const bool peerOk = StreamThroughPeer(tree);
    const double peer = Seconds(start);
    if (!peerOk) {
      state.SkipWithError("the peer pipeline gave another digest");
      return;
    }
    engineSeconds += engine;
    peerSeconds += peer;
  }
  const double megabytes =
      static_cast<double>(tree.plainBytes) / 1e6 * static_cast<double>(state.iterations());
  state.counters["engine_MBps"] = megabytes / engineSeconds;
  state.counters["peer_MBps"] = megabytes / peerSeconds;
  state.counters["ratio"] = peerSeconds / engineSeconds;
}

double signedSeconds = 0;
double unsignedSeconds = 0;

// Each iteration streams the tree with SHA-256 in the records and then without; the time
// reported is the signed one's.
void BM_SignedVsUnsigned(benchmark::State& state) {
  BenchTree& tree = Tree();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!StreamThroughEngine(tree.server->BaseUrl(), tree.files, TRecords::WithSha256)) {
      state.SkipWithError("a file did not arrive intact with its SHA-256");
      return;
    }
    const double withSha256 = Seconds(start);
    state.SetIterationTime(withSha256);
    start = std::chrono::steady_clock::now();
    if (!StreamThroughEngine(tree.server->BaseUrl(), tree.files)) {
      state.SkipWithError("a file did not arrive intact");
      return;
    }
    signedSeconds += withSha256;
    unsignedSeconds += Seconds(start);
  }
  state.counters["ratio"] = unsignedSeconds / signedSeconds;
}

// One file of zeros in the tree, made by the bzip2 tool.
BenchFile ZeroFile(std::uint64_t bytes) {
  BenchTree& tree = Tree();
  BenchFile file;
  file.path = "zeros-" + std::to_string(bytes) + ".bin";
  const std::string target = (tree.tree.Root() / (file.path + ".bz2")).string();
  const std::string source = "head -c " + std::to_string(bytes) + " /dev/zero";
  ShellOutput(source + " | bzip2 -9 > '" + target + "'");
  file.md5 = ShellOutput(source + " | md5sum").substr(0, 32);
  file.compressedSize = static_cast<std::int64_t>(ReadText(target).size());
  return file;
}

std::map<std::uint64_t, long> peakKiB;

// The peak resident memory of a process of its own that streams `file`: the child reports
// its VmHWM, which a fresh image starts anew (the rusage of a spawned child also counts the
// parent's pages that it shared before exec).
long ChildPeakKiB(const BenchFile& file) {
  const TRunResult run = RunProgram({"/proc/self/exe", "--child-transfer", Tree().server->BaseUrl(),
                                     file.path, file.md5, std::to_string(file.compressedSize)});
  if (run.exitCode != 0) return -1;
  return std::stol(run.out);
}

void BM_PeakMemory(benchmark::State& state) {
  const auto bytes = static_cast<std::uint64_t>(state.range(0));
  const BenchFile file = ZeroFile(bytes);
  long peak = 0;
  for (auto _ : state) {
    peak = ChildPeakKiB(file);
    if (peak < 0) {
      state.SkipWithError("the transfer in the child process failed");
      return;
    }
  }
  peakKiB[bytes] = peak;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

constexpr int Passes = 3;
BENCHMARK(BM_EngineVsPeer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Passes);
BENCHMARK(BM_SignedVsUnsigned)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Passes);
BENCHMARK(BM_PeakMemory)
    ->Arg(1 << 20)
    ->Arg(64 << 20)
    ->Arg(std::int64_t{1} << 30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Child mode: one transfer, then the peak resident memory in KiB on standard output.
int ChildTransfer(char** argv) {
  BenchFile file;
  file.path = argv[3];
  file.md5 = argv[4];
  file.compressedSize = std::stoll(argv[5]);
  if (!StreamThroughEngine(argv[2], {file})) return 1;
  const std::string status = ReadText("/proc/self/status");
  const auto at = status.find("VmHWM:");
  if (at == std::string::npos) return 1;
  std::printf("%ld\n", std::stol(status.substr(at + 6)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  StartHeadlessEventLoop();
  if (argc == 6 && std::string(argv[1]) == "--child-transfer") return ChildTransfer(argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (engineSeconds > 0 && peerSeconds > 0) {
    const double megabytes = static_cast<double>(Tree().plainBytes) / 1e6;
    std::printf(
        "\nthroughput over %.0f MB, alternating passes: engine %.1f MB/s, peer %.1f MB/s,"
        " ratio %.2f (target >= 0.90)\n",
        megabytes, Passes * megabytes / engineSeconds, Passes * megabytes / peerSeconds,
        peerSeconds / engineSeconds);
  }
  if (signedSeconds > 0 && unsignedSeconds > 0) {
    const double megabytes = static_cast<double>(Tree().plainBytes) / 1e6;
    std::printf(
        "records with SHA-256 %.1f MB/s, without %.1f MB/s, ratio %.2f (1.00: signing costs "
        "nothing)\n",
        Passes * megabytes / signedSeconds, Passes * megabytes / unsignedSeconds,
        unsignedSeconds / signedSeconds);
  }
  if (peakKiB.size() >= 2) {
    std::printf("peak memory of one transfer: 1 MiB file %.1f MiB, 1 GiB file %.1f MiB\n",
                static_cast<double>(peakKiB.begin()->second) / 1024.0,
                static_cast<double>(peakKiB.rbegin()->second) / 1024.0);
  }
  return 0;
}
