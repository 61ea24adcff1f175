// The whole update run of the real launcher beside its peer pipeline.
//
// A game of about 270 MB in 220 files (text-like data mixed with incompressible bytes, so
// that it compresses about 2:1, two files large enough to be fetched alone) is published with
// `publish` and served by the reference server on loopback. Each repetition installs it
// twice from nothing: once with a copy of build/launcher (the Qt back end on the offscreen
// platform, painting its window for real), timed from its start until it writes data.dat at
// the end of a successful run; and once with the peer `curl -s URL | bzip2 -dc | tee FILE |
// md5sum` for every file, one after another. The two alternate which goes first. Both must
// leave every file with its digest. Printed: the median wall and CPU times (the launcher's
// process, and the peer's shell with everything it ran) and their ratios.
//
//   build/bench/launcher_run_bench [repetitions]      default 5

#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/UpdateServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int SmallFiles = 218;
constexpr std::size_t SmallUnit = 16 * 1024;
constexpr std::size_t LargeBytes = 12 * 1024 * 1024;

struct Figures {
  std::vector<double> wall;
  std::vector<double> cpu;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// CPU seconds of every child reaped so far.
double ChildrenCpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Text-like bytes (a small vocabulary, as game scripts and tables are) with runs of random
// bytes; `randomShare` of every 64 KiB block is random.
std::string GameData(std::mt19937& random, std::size_t bytes, double randomShare) {
  static const char* const Words[] = {
      "texture", "mesh", "sound",  "level", "actor", "shader", "script", "0x3f", "\n",  "weapon",
      "quest",   "npc",  "dialog", "map",   "light", "{",      "}",      "=",    "1.0", "vertex"};
  std::string data;
  data.reserve(bytes + 64);
  constexpr std::size_t Block = 64 * 1024;
  while (data.size() < bytes) {
    const auto noise = static_cast<std::size_t>(Block * randomShare);
    for (std::size_t i = 0; i < noise; ++i) data += static_cast<char>(random() & 0xFF);
    const std::size_t end = data.size() + Block - noise;
    while (data.size() < end) {
      data += Words[random() % std::size(Words)];
      data += static_cast<char>(' ' + random() % 3);
    }
  }
  data.resize(bytes);
  return data;
}

struct Game {
  TTempDir dir{"launcher-run-bench"};
  fs::path game = dir / "game";
  fs::path tree = dir / "tree";
  std::vector<std::string> files;  // paths relative to the game folder, with "/"
  std::uint64_t bytes = 0;

  Game() {
    std::mt19937 random(20261220);
    for (int i = 0; i < SmallFiles + 2; ++i) {
      const bool large = i >= SmallFiles;
      const std::size_t size =
          large ? LargeBytes : SmallUnit * (1 + static_cast<std::size_t>(i) * 97 % 140);
      char name[64];
      std::snprintf(name, sizeof name, "data/pack%02d/file%03d.pak", i % 12, i);
      files.emplace_back(name);
      fs::create_directories((game / name).parent_path());
      WriteText(game / name, GameData(random, size, large ? 0.85 : 0.4));
      bytes += size;
    }
    WriteText(game / "game.sh", "#!/bin/sh\n");
    files.emplace_back("game.sh");
    const TRunResult published =
        RunProgram({PUBLISH_PATH, "--quiet", game.string(), tree.string()});
    if (published.exitCode != 0) throw std::runtime_error("publish failed: " + published.err);
    // The digests every installation must end with, as md5sum prints them.
    ShellOutput("cd '" + game.string() + "' && md5sum " + Names() + " > '" +
                (dir / "expected.md5").string() + "'");
  }

  std::string Names() const {
    std::string names;
    for (const std::string& file : files) names += " '" + file + "'";
    return names;
  }

  // True when `folder` holds every file with its digest.
  bool Complete(const fs::path& folder) const {
    return ShellOutput("cd '" + folder.string() + "' && md5sum --quiet -c '" +
                       (dir / "expected.md5").string() + "' 2>&1 && echo complete")
               .find("complete") != std::string::npos;
  }
};

void Empty(const fs::path& folder, const std::string& keep = {}) {
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != keep) fs::remove_all(entry.path());
  }
}

pid_t Spawn(const std::vector<std::string>& argv, const fs::path& folder,
            const std::vector<std::string>& environment, const fs::path& log) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  FILE* out = std::fopen(log.c_str(), "a");
  if (out == nullptr || chdir(folder.c_str()) != 0) _exit(126);
  dup2(fileno(out), 1);
  dup2(fileno(out), 2);
  for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

// One installation by the launcher; false when it did not finish within ten minutes.
bool LauncherRun(const Game& game, const fs::path& install, Figures& figures) {
  Empty(install, "launcher");
  const int watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watch, install.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  const double cpuBefore = ChildrenCpu();
  const auto start = Clock::now();
  const pid_t pid = Spawn(
      {(install / "launcher").string()}, install,
      {"QT_QPA_PLATFORM=offscreen", "LAUNCHER_MSGBOX_LOG=" + (install / "boxes.log").string()},
      game.dir / "launcher.log");
  bool done = false;
  bool ended = false;
  alignas(inotify_event) char events[4096];
  while (!done && !ended && Clock::now() - start < std::chrono::minutes(10)) {
    pollfd ready{watch, POLLIN, 0};
    if (poll(&ready, 1, 1000) <= 0) {
      ended = waitpid(pid, nullptr, WNOHANG) == pid;  // it gave up without data.dat
      continue;
    }
    const ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::string(event->name) == "data.dat") done = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(watch);
  figures.wall.push_back(wall);
  figures.cpu.push_back(ChildrenCpu() - cpuBefore);
  return done && !fs::exists(install / "boxes.log") && game.Complete(install);
}

// One installation by the peer pipeline, file after file.
bool PeerRun(const Game& game, const std::string& baseUrl, const fs::path& install,
             Figures& figures) {
  Empty(install);
  std::string script;
  for (const std::string& file : game.files) {
    fs::create_directories((install / file).parent_path());
    script += "curl -s '" + baseUrl + file + ".bz2' | bzip2 -dc | tee '" + file + "' | md5sum\n";
  }
  const fs::path scriptPath = game.dir / "peer.sh";
  WriteText(scriptPath, script);
  const double cpuBefore = ChildrenCpu();
  const auto start = Clock::now();
  const pid_t pid = Spawn({"/bin/sh", scriptPath.string()}, install, {}, game.dir / "peer.log");
  int status = 0;
  waitpid(pid, &status, 0);
  figures.wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  figures.cpu.push_back(ChildrenCpu() - cpuBefore);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && game.Complete(install);
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("making the game and its server tree...\n");
  std::fflush(stdout);
  const Game game;
  TUpdateServer server(game.tree);
  const fs::path launcherFolder = game.dir / "launcher-install";
  const fs::path peerFolder = game.dir / "peer-install";
  fs::create_directories(launcherFolder);
  fs::copy_file(LAUNCHER_PATH, launcherFolder / "launcher");
  const TRunResult configured =
      RunProgram({PACKSMITH_PATH, "settings", (launcherFolder / "launcher").string(), "--base-url",
                  server.BaseUrl(), "--game-path", "game.sh", "--skip-shortcut", "1"});
  if (configured.exitCode != 0) {
    std::fprintf(stderr, "packsmith failed: %s\n", configured.err.c_str());
    return 1;
  }

  Figures launcher;
  Figures peer;
  for (int i = 0; i < repetitions; ++i) {
    const bool launcherFirst = i % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool ok = (turn == 0) == launcherFirst
                          ? LauncherRun(game, launcherFolder, launcher)
                          : PeerRun(game, server.BaseUrl(), peerFolder, peer);
      if (!ok) {
        std::fprintf(stderr, "repetition %d: the %s did not install every file intact\n", i + 1,
                     (turn == 0) == launcherFirst ? "launcher" : "peer");
        return 1;
      }
    }
    std::printf("repetition %d: launcher %.2f s (CPU %.2f s), peer %.2f s (CPU %.2f s)\n", i + 1,
                launcher.wall.back(), launcher.cpu.back(), peer.wall.back(), peer.cpu.back());
    std::fflush(stdout);
  }

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  const double launcherWall = Median(launcher.wall);
  const double peerWall = Median(peer.wall);
  const double launcherCpu = Median(launcher.cpu);
  const double peerCpu = Median(peer.cpu);
  std::printf(
      "\nwhole update run, %.0f MB in %zu files from loopback, %d repetitions, interleaved:\n"
      "  launcher  median %.2f s, CPU %.2f s\n"
      "  peer      median %.2f s, CPU %.2f s (curl | bzip2 -dc | tee | md5sum per file)\n"
      "  speed ratio peer/launcher %.2f (target >= 1.0); CPU ratio launcher/peer %.2f "
      "(target <= 1.2)\n"
      "  %u cores, load average %.2f %.2f %.2f\n",
      static_cast<double>(game.bytes) / 1e6, game.files.size(), repetitions, launcherWall,
      launcherCpu, peerWall, peerCpu, peerWall / launcherWall, launcherCpu / peerCpu,
      std::thread::hardware_concurrency(), load[0], load[1], load[2]);
  return 0;
}
