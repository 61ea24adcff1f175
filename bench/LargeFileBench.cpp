// The real launcher downloading one large file from nginx on loopback (HTTPS, HTTP/2), beside
// its peer `curl URL | bzip2 -dc | tee FILE | md5sum` on the same published stream and beside
// the run probe (the same update run without a window: what the engine costs without the
// painting of each chunk's progress), interleaved round by round; then the launcher's peak
// memory for a run with one 1 GiB file of random bytes beside a run with one 1 MiB file (a
// batch item, decoded by libbz2 alone), each in a launcher of its own, from the reference
// server.
//
// The file is published with the real `publish`; the launcher is a copy of the real binary
// with its settings written by packsmith, on Qt's offscreen platform. A launcher's time runs
// from its start until the file is in place (its staged file gone), so it includes the
// start-up, the manifest and the check.
//
//   build/bench/large_file_bench [MiB]     the size of the timed file (default 200)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTiming.h"
#include "tests/Bz2Corpus.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RangeServer.h"
#include "tests/support/ServerTree.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UpdateServer.h"

namespace {

constexpr int Rounds = 3;

std::string Q(const fs::path& path) { return "'" + path.string() + "'"; }

// A game folder holding `name` with `content`, published into `tree`.
void Publish(const fs::path& work, const fs::path& tree, const std::string& name,
             const std::string& content) {
  const fs::path game = work / "game";
  fs::remove_all(game);
  fs::create_directories(game);
  WriteText(game / name, content);
  Shell(Q(PUBLISH_PATH) + " --force --quiet " + Q(game) + " " + Q(tree) + " > /dev/null");
  fs::remove_all(game);
}

// An installation folder `name` with a copy of `program` as its launcher, set up for the
// server.
fs::path MakeInstallation(const fs::path& work, const std::string& name, const fs::path& program,
                          const std::string& baseUrl) {
  const fs::path folder = work / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(program, folder / "launcher");
  const std::string launcher = (folder / "launcher").string();
  Shell(Q(PACKSMITH_PATH) + " settings " + Q(launcher) + " --base-url " + baseUrl +
        " --game-path game --skip-shortcut 1");
  Shell(Q(PACKSMITH_PATH) + " options " + Q(launcher) + " --skip-peer-check");
  return folder;
}

bool HasStagedFiles(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".launcher~") && name != ".launcher~lock") return true;
  }
  return false;
}

struct TLauncherRun {
  double seconds = 0;
  std::size_t peakBytes = 0;
};

// One launcher run in `folder` until `name` is in place; the file is removed afterwards.
TLauncherRun RunLauncher(const fs::path& folder, const std::string& name,
                         const std::string& expectedMd5) {
  fs::remove(folder / name);
  fs::remove(folder / "data.dat");
  TChildProcess launcher;
  TLauncherRun run;
  const auto start = std::chrono::steady_clock::now();
  launcher.Start({"/bin/sh", "-c", "cd \"$1\" && exec ./launcher", "sh", folder.string()},
                 (folder.parent_path() / "launcher.log").string(),
                 {"QT_QPA_PLATFORM=offscreen",
                  "LAUNCHER_MSGBOX_LOG=" + (folder.parent_path() / "boxes.log").string()});
  const auto done = [&] { return fs::exists(folder / name) && !HasStagedFiles(folder); };
  while (!done()) {
    if ((launcher.Exited() && !done()) ||
        std::chrono::steady_clock::now() - start > std::chrono::minutes(5)) {
      std::fprintf(stderr, "large_file_bench: the launcher did not finish; see %s\n",
                   (folder.parent_path() / "launcher.log").c_str());
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakBytes = PeakResidentBytes(launcher.Pid());
  launcher.Kill();
  if (ShellOutput("md5sum < " + Q(folder / name)).substr(0, 32) != expectedMd5) {
    std::fprintf(stderr, "large_file_bench: %s has the wrong digest\n", name.c_str());
    std::exit(1);
  }
  fs::remove(folder / name);
  return run;
}

std::string RandomBytes(std::size_t length, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i + 8 <= length; i += 8) {
    const std::uint64_t value = random();
    std::copy_n(reinterpret_cast<const char*>(&value), 8, bytes.data() + i);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mebibytes = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 200;
  TTempDir work("large-file-bench");
  const fs::path tree = work / "tree";
  const fs::path out = work / "peer-out";
  const unsigned cores = static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN));

  {
    const std::string content = GameData(mebibytes << 20, 2024);
    const std::string md5 = TServerTree::Md5Hex(content);
    Publish(work.Path(), tree, "data.pak", content);
    const TRangeServer server(tree);
    const fs::path folder =
        MakeInstallation(work.Path(), "install", LAUNCHER_PATH, server.BaseUrl());
    const fs::path probe = MakeInstallation(work.Path(), "probe", RUN_PROBE_PATH, server.BaseUrl());
    std::printf("%zu MiB mixed file: %.1f MB published as one stream; %u cores\n", mebibytes,
                static_cast<double>(fs::file_size(tree / "data.pak.bz2")) / 1e6, cores);
    const std::string peer = "curl -sk " + server.BaseUrl() + "data.pak.bz2 | bzip2 -dc | tee " +
                             Q(out) + " | md5sum > /dev/null";
    std::vector<double> ours, engine, theirs;
    for (int round = 0; round < Rounds; ++round) {
      ours.push_back(RunLauncher(folder, "data.pak", md5).seconds);
      engine.push_back(RunLauncher(probe, "data.pak", md5).seconds);
      theirs.push_back(Seconds([&] { Shell(peer); }));
      if (ShellOutput("md5sum < " + Q(out)).substr(0, 32) != md5) return 1;
      fs::remove(out);
    }
    std::printf(
        "download: launcher %.2f s, run probe %.2f s, curl | bzip2 -dc | tee | md5sum "
        "%.2f s\n",
        Median(ours), Median(engine), Median(theirs));
    std::printf("download: launcher %.2fx the peer (target 3), run probe %.2fx\n",
                Median(theirs) / Median(ours), Median(theirs) / Median(engine));
  }

  fs::remove_all(tree);
  fs::create_directories(tree);
  const TUpdateServer server(tree);
  const fs::path folder = MakeInstallation(work.Path(), "install", LAUNCHER_PATH, server.BaseUrl());

  std::size_t peaks[2] = {};
  const std::size_t sizes[2] = {1u << 20, 1u << 30};
  for (int i = 0; i < 2; ++i) {
    const std::string content = RandomBytes(sizes[i], 7 + static_cast<unsigned>(i));
    const std::string md5 = TServerTree::Md5Hex(content);
    Publish(work.Path(), tree, "random.bin", content);
    peaks[i] = RunLauncher(folder, "random.bin", md5).peakBytes;
  }
  std::printf(
      "peak memory: %.1f MiB with 1 MiB of random bytes, %.1f MiB with 1 GiB: %.1f MiB "
      "more\n",
      static_cast<double>(peaks[0]) / 1048576, static_cast<double>(peaks[1]) / 1048576,
      (static_cast<double>(peaks[1]) - static_cast<double>(peaks[0])) / 1048576);
  return 0;
}
