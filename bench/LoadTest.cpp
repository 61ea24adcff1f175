// The load test behind server/README.md's pool size: N real launchers (default 100), headless
// on Qt's offscreen platform, each in an empty folder of its own, start their update runs at
// once against nginx and php-fpm configured exactly as the guide says (TGuideServer), over
// HTTPS and HTTP/2 on loopback. The game (published with the real publish tool) has one file
// above 9 MiB, which every launcher fetches alone, and 1,500 small files, fetched in
// batches through download.php.
//
// A launcher is done when it has written data.dat (a run that succeeded), shown a box, or
// ended. Every installation is then compared with the game byte for byte. Printed: the wall
// time from the first start to the last launcher done, the failures with their reasons, the
// server's peak memory (all its processes' resident memory added up, sampled every 50 ms, so
// shared pages count once per process; and the largest php-fpm worker's and nginx
// process's own peaks), the requests by kind and status from nginx's log with the time
// php-fpm took per batch, the core count and the load.
//
//   build/bench/load_test [N]
//
// The certificate is the test's own, so the launchers are given the two TLS switches off.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/GuideServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int SmallFiles = 1500;
constexpr std::size_t LargeFileBytes = 10u << 20;
const char GamePath[] = "bin\\game";  // data.dat goes into bin/

// The game: random bytes (as game data compresses poorly) of assorted sizes in nested folders.
// Returns its size in bytes.
std::size_t MakeGame(const fs::path& game) {
  std::mt19937 random(2024);
  const auto bytes = [&](std::size_t size) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    return data;
  };
  fs::create_directories(game / "Data");
  fs::create_directories(game / "bin");
  WriteText(game / "Data/world.pak", bytes(LargeFileBytes));
  WriteText(game / "bin/game", "#!/bin/sh\n");
  std::size_t total = LargeFileBytes + 10;
  for (int i = 0; i < SmallFiles; ++i) {
    const fs::path folder = game / ("Data/Part" + std::to_string(i / 100));
    fs::create_directories(folder);
    const std::size_t size = 1000 + random() % 12000;
    WriteText(folder / ("file" + std::to_string(i) + ".dat"), bytes(size));
    total += size;
  }
  return total;
}

struct TLauncher {
  fs::path folder;
  TChildProcess process;
  bool done = false;
  std::string failure;  // empty: the installation matched
};

// Why the installation in `folder` differs from `game`, or empty when every file matches.
std::string Difference(const fs::path& game, const fs::path& folder) {
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(game)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const fs::path relative = entry.path().lexically_relative(game);
    if (ReadText(folder / relative) != ReadText(entry.path())) {
      return relative.string() + " differs";
    }
  }
  return files == 0 ? "the game is empty" : "";
}

std::string Uptime() { return ShellOutput("uptime"); }

// What nginx's access log tells of the requests: by kind, their statuses, and how long
// php-fpm took for the batches (a worker is busy that long).
std::string RequestFigures(const std::string& log) {
  std::map<std::string, int> counts;  // "<kind> <status>"
  std::vector<double> workerSeconds;
  std::istringstream lines(log);
  std::string method, path, status, bytes, total, upstream;
  while (lines >> method >> path >> status >> bytes >> total >> upstream) {
    const std::string kind = path == "/download.php" ? "batch"
                             : path == "/files.xml"  ? "manifest"
                                                     : "file";
    ++counts[kind + " " + status];
    if (kind == "batch" && upstream != "-") workerSeconds.push_back(std::stod(upstream));
  }
  std::string text = "requests:";
  for (const auto& [key, n] : counts) text += " " + std::to_string(n) + " " + key + ",";
  text.back() = '\n';
  std::sort(workerSeconds.begin(), workerSeconds.end());
  if (!workerSeconds.empty()) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "php-fpm time per batch: median %.0f ms, 95th percentile %.0f ms, max %.0f ms\n",
                  1000 * workerSeconds[workerSeconds.size() / 2],
                  1000 * workerSeconds[workerSeconds.size() * 95 / 100],
                  1000 * workerSeconds.back());
    text += line;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100;
  if (count <= 0) {
    std::fprintf(stderr, "usage: load_test [N]   (N launchers, default 100)\n");
    return 2;
  }
  const TTempDir work("load-test");
  const fs::path game = work / "game";
  const fs::path tree = work / "tree";
  const std::size_t gameBytes = MakeGame(game);
  if (RunProgram({PUBLISH_PATH, "--quiet", game.string(), tree.string()}).exitCode != 0) {
    std::fprintf(stderr, "load_test: publish failed\n");
    return 1;
  }
  TGuideServer server(tree, 0);

  const fs::path launcher = work / "launcher";
  fs::copy_file(LAUNCHER_PATH, launcher);
  const TRunResult settings =
      RunProgram({PACKSMITH_PATH, "settings", launcher.string(), "--base-url", server.BaseUrl(),
                  "--game-path", GamePath, "--skip-shortcut", "1"});
  const TRunResult options = RunProgram(
      {PACKSMITH_PATH, "options", launcher.string(), "--skip-peer-check", "--skip-host-check"});
  if (settings.exitCode != 0 || options.exitCode != 0) {
    std::fprintf(stderr, "load_test: packsmith failed: %s%s\n", settings.err.c_str(),
                 options.err.c_str());
    return 1;
  }

  std::atomic<bool> sampling{true};
  std::size_t peakTotal = 0;
  std::thread sampler([&] {
    while (sampling) {
      std::size_t total = 0;
      for (const pid_t pid : server.NginxProcesses()) total += ResidentBytes(pid);
      for (const pid_t pid : server.PhpProcesses()) total += ResidentBytes(pid);
      peakTotal = std::max(peakTotal, total);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  std::vector<TLauncher> launchers(static_cast<std::size_t>(count));
  const fs::path home = work / "home";
  fs::create_directories(home);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < launchers.size(); ++i) {
    TLauncher& l = launchers[i];
    l.folder = work / "install" / std::to_string(i);
    fs::create_directories(l.folder);
    fs::copy_file(launcher, l.folder / "launcher");
    // The launcher's working folder must be its own.
    l.process.Start({"/bin/sh", "-c", "cd \"$0\" && exec ./launcher", l.folder.string()},
                    (l.folder / "launcher.log").string(),
                    {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                     "LAUNCHER_MSGBOX_LOG=" + (l.folder / "boxes.log").string()});
  }

  const auto deadline = start + std::chrono::minutes(15);
  std::size_t left = launchers.size();
  auto lastDone = start;
  while (left > 0 && Clock::now() < deadline) {
    for (TLauncher& l : launchers) {
      if (l.done) continue;
      const bool stored = fs::exists(l.folder / "bin/data.dat");
      const bool box =
          fs::exists(l.folder / "boxes.log") && fs::file_size(l.folder / "boxes.log") > 0;
      int status = 0;
      const bool ended = l.process.Exited(&status);
      if (!stored && !box && !ended) continue;
      l.done = true;
      --left;
      lastDone = Clock::now();
      if (box) {
        l.failure = "a box: " + ReadText(l.folder / "boxes.log");
      } else if (!stored) {
        l.failure = "ended without data.dat (status " + std::to_string(status) + ")";
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double seconds = std::chrono::duration<double>(lastDone - start).count();
  sampling = false;
  sampler.join();
  std::size_t peakWorker = 0;
  for (const pid_t pid : server.PhpWorkers())
    peakWorker = std::max(peakWorker, PeakResidentBytes(pid));
  std::size_t peakNginx = 0;
  for (const pid_t pid : server.NginxProcesses())
    peakNginx = std::max(peakNginx, PeakResidentBytes(pid));

  int failures = 0;
  for (TLauncher& l : launchers) {
    l.process.Kill();
    if (!l.done) l.failure = "not done within 15 minutes";
    if (l.failure.empty()) l.failure = Difference(game, l.folder);
    if (l.failure.empty()) continue;
    ++failures;
    std::printf("launcher %s: %s\n", l.folder.filename().c_str(), l.failure.c_str());
  }
  std::printf(
      "load_test: %d launchers, %d files (%.1f MB) each, %d failed, wall %.1f s\n"
      "server peak memory: %.1f MiB all processes together, %.1f MiB the largest php-fpm "
      "worker, %.1f MiB the largest nginx process\n"
      "%s"
      "%u cores, %s",
      count, SmallFiles + 2, static_cast<double>(gameBytes) * 1e-6, failures, seconds,
      static_cast<double>(peakTotal) / (1 << 20), static_cast<double>(peakWorker) / (1 << 20),
      static_cast<double>(peakNginx) / (1 << 20), RequestFigures(server.AccessLog()).c_str(),
      std::thread::hardware_concurrency(), Uptime().c_str());
  return failures == 0 ? 0 : 1;
}
