// 2,000 files of 4 KiB from the reference update server (PHP's built-in server with the real
// download.php), interleaved round by round, the order turning each round:
//   batches  the download phase in batches: decoded, checked, flushed to the disk in groups and
//            put in place file by file, its progress shown by the launcher's real window
//            (offscreen)
//   curl     the curl tool making one request per file (one process, a config file naming
//            every URL), writing each reply to a file, flushing nothing
//   curl+sync the same followed by `sync -f` on its folder, so that its files are on the disk
//            too, as the download phase's are
//   single   the download phase with every file fetched by a request of its own
//   plain    the single batch request made plainly, its reply only received: the server's share
// Each side removes the files of its last run first and flushes the file system, untimed: the
// removal's block release (a synchronous discard on mounts with `discard`) would otherwise land
// in the next flush of whichever side runs next. The request counts come from the server's log.
// Prints every round, then the medians and the ratio batches / curl.
//
//   build/bench/batch_bench [rounds] [side...]   rounds (default 5); named sides alone (for a
//                                                profile of one of them), else all five

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "RealWindow.h"
#include "Units/FetchFiles.h"
#include "Units/UpdateRun.h"
#include "tests/support/Http.h"
#include "tests/support/ServerTree.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UpdateServer.h"

namespace {

constexpr int Files = 2000;
constexpr std::size_t FileBytes = 4096;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The published tree, its server (logging every request) and the work list.
struct TSetup {
  TScopedEnv logRequests{"UPDATE_SERVER_LOG_REQUESTS", "1"};
  TServerTree tree;
  std::unique_ptr<TUpdateServer> server;
  std::vector<File> list;
  TRealWindow window;  // the download phase reports to the launcher's painting window
  std::string curlCommand;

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
      list.back().length = static_cast<std::int64_t>(FileBytes);  // as publish writes it
    }
    tree.Publish(files);
    list.emplace_back();
    server = std::make_unique<TUpdateServer>(tree.Root());

    const auto config = window.Work() / "curl.conf";
    std::ofstream out(config);
    for (const File& record : list) {
      if (record.path.empty()) continue;
      std::string path = UnicodeToUtf8(record.path);
      std::replace(path.begin(), path.end(), '\\', '/');
      out << "url = \"" << server->BaseUrl() << path << ".bz2\"\n"
          << "output = \"curl-out/" << path << ".bz2\"\n";
    }
    curlCommand = "curl -s -S --fail --create-dirs -K '" + config.string() + "'";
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

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "batch_bench: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// The download phase over the list; `single` makes every record count as a large file.
void Fetch(TSetup& setup, bool single) {
  std::vector<File> list = setup.list;
  if (single) {
    for (File& record : list) {
      if (!record.path.empty()) record.size += LargeFileThreshold;
    }
  }
  auto run = setup.window.Run(setup.server->BaseUrl());
  run->transferHandle = curl_easy_init();
  for (const File& record : list) run->expected += static_cast<std::uint64_t>(record.size);
  bool fetched = false;
  setup.window.OnWorker([&] { fetched = FetchFiles(*run, list); });
  run->ReleaseTransferHandle();
  if (!fetched) {
    std::fprintf(stderr, "batch_bench: the download phase failed\n");
    std::exit(1);
  }
}

void PlainBatchRequest(TSetup& setup) {
  std::vector<std::string> items;
  for (const File& record : setup.list) {
    if (!record.path.empty()) items.push_back(UnicodeToUtf8(record.path) + ".bz2");
  }
  if (HttpPost(setup.server->BaseUrl() + "download.php", BatchBody(items)).result != CURLE_OK) {
    std::fprintf(stderr, "batch_bench: the batch request failed\n");
    std::exit(1);
  }
}

struct TSide {
  TSide(const char* name, const char* output, std::function<void(TSetup&)> run)
      : name(name), output(output), run(std::move(run)) {}
  const char* name;
  const char* output;  // the folder it writes, removed before each run; null: none
  std::function<void(TSetup&)> run;
  std::vector<double> seconds;
  int requests = 0;  // of its last run
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  TSetup setup;
  const std::string curlOut = (setup.window.Work() / "curl-out").string();
  std::vector<TSide> sides = {
      {"batches", "Data", [](TSetup& s) { Fetch(s, false); }},
      {"curl", "curl-out", [](TSetup& s) { Shell(s.curlCommand); }},
      {"curl+sync", "curl-out",
       [&curlOut](TSetup& s) {
         Shell(s.curlCommand);
         Shell("sync -f '" + curlOut + "'");
       }},
      {"single", "Data", [](TSetup& s) { Fetch(s, true); }},
      {"plain", nullptr, PlainBatchRequest},
  };

  if (argc > 2) {
    std::vector<TSide> chosen;
    for (int i = 2; i < argc; ++i) {
      const auto side = std::find_if(sides.begin(), sides.end(), [&](const TSide& s) {
        return std::string(s.name) == argv[i];
      });
      if (side == sides.end()) {
        std::fprintf(stderr, "batch_bench: no side named %s\n", argv[i]);
        return 2;
      }
      chosen.push_back(*side);
    }
    sides = std::move(chosen);
  }

  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d:", round + 1);
    for (std::size_t i = 0; i < sides.size(); ++i) {
      TSide& side = sides[(i + static_cast<std::size_t>(round)) % sides.size()];
      if (side.output != nullptr) {
        std::filesystem::remove_all(setup.window.Work() / side.output);
        Shell("sync -f '" + setup.window.Work().string() + "'");
      }
      const std::size_t logStart = setup.server->Log().size();
      const auto start = std::chrono::steady_clock::now();
      side.run(setup);
      side.seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      side.requests = setup.Requests(logStart);
      std::printf("  %s %.0f ms", side.name, side.seconds.back() * 1000);
      std::fflush(stdout);
    }
    std::printf("\n");
  }

  std::map<std::string, double> medians;
  for (const TSide& side : sides) {
    medians[side.name] = Median(side.seconds);
    std::printf("%-9s %8.1f ms per run (median of %d), %d requests\n", side.name,
                medians[side.name] * 1000, rounds, side.requests);
  }
  if (medians.contains("batches") && medians.contains("curl")) {
    std::printf("batches / curl %.2f (target <= 0.30)", medians["batches"] / medians["curl"]);
    if (medians.contains("curl+sync"))
      std::printf(", batches / curl+sync %.2f", medians["batches"] / medians["curl+sync"]);
    std::printf("\n");
  }
  return 0;
}
