// The gap a self-update leaves on screen: from the moment the old launcher's window goes to the
// moment the new launcher's window shows its skin, with the real launcher binaries, the real
// update.sh and the reference server, on an X server of the benchmark's own (Xvfb with the
// compositor). The old launcher finds a different launcher in the manifest, fetches it, starts
// update.sh and ends; the script waits for it to be gone, puts the new file in place and starts
// it. Beside it, as a peer, interleaved round by round: the same new launcher started straight
// from nothing, from the fork to its window showing its skin, which is the least any hand-over
// can take after the old window has gone.
//
// A window "goes" when the X server unmaps it, it "is mapped" when the X server maps it, and it
// "shows its skin" once a pixel in the middle of the skin is no longer the empty picture of a
// window never painted.
//
//   build/bench/self_update_bench [ROUNDS]      default 10; the target is a gap within 0.5 s

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/WindowWatch.h"
#include "tests/e2e/DesktopDriver.h"
#include "tests/support/ServerTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UpdateServer.h"
#include "tests/support/XServer.h"

namespace {

namespace fs = std::filesystem;
using TClock = TWindowWatch::TClock;
using namespace std::chrono_literals;

// A pixel of the panel's dark middle, opaque in the skin.
constexpr int SkinX = 424;
constexpr int SkinY = 322;

double Milliseconds(TClock::time_point from, TClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A launcher process started by the benchmark, reaped the moment it ends, as a desktop reaps
// the programs it starts: until then the update script would see it as still there.
class TLauncherProcess {
 public:
  TLauncherProcess(const fs::path& launcher, const fs::path& folder)
      : FPid(Spawn({launcher.string()}, folder,
                   {{"LAUNCHER_MSGBOX_LOG", (folder / "boxes.log").string()},
                    {"QT_QPA_PLATFORM", "xcb"}},
                   folder / "launcher.log")) {
    FReaper = std::thread([this] {
      int status = 0;
      while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
      }
      FEnded = true;
    });
  }
  ~TLauncherProcess() {
    if (!FEnded) ::kill(FPid, SIGKILL);
    FReaper.join();
  }
  TLauncherProcess(const TLauncherProcess&) = delete;
  TLauncherProcess& operator=(const TLauncherProcess&) = delete;

  int Pid() const { return FPid; }

 private:
  pid_t FPid = -1;
  std::atomic<bool> FEnded{false};
  std::thread FReaper;
};

// Waits until one of `windows` shows its skin; when it did, the moment it was seen.
std::optional<TClock::time_point> WaitPainted(TWindowWatch& watch,
                                              const std::vector<unsigned long>& windows,
                                              TClock::time_point deadline) {
  while (TClock::now() < deadline) {
    for (const unsigned long window : windows) {
      if (watch.Painted(window, SkinX, SkinY)) return TClock::now();
    }
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

// Ends the launcher `pid` (not a child of ours: update.sh started it) and waits until its
// windows are gone.
void EndLauncher(TWindowWatch& watch, int pid, int windows) {
  ::kill(pid, SIGTERM);
  const auto deadline = TClock::now() + 10s;
  while (windows > 0) {
    const auto event = watch.Next(deadline);
    if (!event) break;
    if (event->change == TWindowWatch::TChange::Unmapped && event->pid == pid) --windows;
  }
}

struct TTimes {
  double mapped = 0;   // ms to the first window mapped
  double painted = 0;  // ms to a window showing its skin
};

// One self-update: the old launcher in a fresh folder until the new one shows its skin;
// the times count from the old launcher's first window going.
std::optional<TTimes> SelfUpdateRound(TWindowWatch& watch, const fs::path& oldLauncher,
                                      const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy_file(oldLauncher, folder / "launcher");
  const TLauncherProcess old(folder / "launcher", folder);
  const auto deadline = TClock::now() + 60s;
  std::optional<TClock::time_point> closed;
  std::vector<unsigned long> fresh;
  int freshPid = 0;
  std::optional<TClock::time_point> mapped;
  while (!mapped) {
    const auto event = watch.Next(deadline);
    if (!event) return std::nullopt;
    if (event->change == TWindowWatch::TChange::Unmapped && event->pid == old.Pid() && !closed) {
      closed = event->at;
    } else if (event->change == TWindowWatch::TChange::Mapped && event->pid != old.Pid() &&
               event->pid != 0) {
      freshPid = event->pid;
      fresh.push_back(event->window);
      mapped = event->at;
    }
  }
  // The new launcher's other window is mapped right after the first.
  while (const auto event = watch.Next(TClock::now() + 200ms)) {
    if (event->change == TWindowWatch::TChange::Mapped && event->pid == freshPid) {
      fresh.push_back(event->window);
    }
    if (fresh.size() == 2) break;
  }
  const auto painted = WaitPainted(watch, fresh, deadline);
  EndLauncher(watch, freshPid, static_cast<int>(fresh.size()));
  if (!closed || !painted) return std::nullopt;
  return TTimes{Milliseconds(*closed, *mapped), Milliseconds(*closed, *painted)};
}

// The peer: the new launcher started straight, from the fork until it shows its skin.
std::optional<TTimes> PlainStartRound(TWindowWatch& watch, const fs::path& newLauncher,
                                      const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy_file(newLauncher, folder / "launcher");
  const auto started = TClock::now();
  const TLauncherProcess launcher(folder / "launcher", folder);
  const auto deadline = started + 60s;
  std::vector<unsigned long> windows;
  std::optional<TClock::time_point> mapped;
  while (windows.size() < 2) {
    const auto event = watch.Next(windows.empty() ? deadline : TClock::now() + 200ms);
    if (!event) break;
    if (event->change == TWindowWatch::TChange::Mapped && event->pid == launcher.Pid()) {
      if (!mapped) mapped = event->at;
      windows.push_back(event->window);
    }
  }
  if (!mapped) return std::nullopt;
  const auto painted = WaitPainted(watch, windows, deadline);
  EndLauncher(watch, launcher.Pid(), static_cast<int>(windows.size()));
  if (!painted) return std::nullopt;
  return TTimes{Milliseconds(started, *mapped), Milliseconds(started, *painted)};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Summary(const char* what, const std::vector<double>& values) {
  std::printf("  %-44s median %7.1f ms  min %7.1f  max %7.1f\n", what, Median(values),
              *std::min_element(values.begin(), values.end()),
              *std::max_element(values.begin(), values.end()));
}

// A copy of the launcher with settings for `baseUrl`; `extra` makes copies differ.
void MakeLauncher(const fs::path& target, const std::string& baseUrl, const std::string& extra) {
  fs::copy_file(LAUNCHER_PATH, target);
  const TRunResult result =
      RunProgram({PACKSMITH_PATH, "settings", target.string(), "--base-url", baseUrl,
                  "--game-path", "game", "--skip-shortcut", "1", "--extra", extra});
  if (result.exitCode != 0) {
    std::fprintf(stderr, "packsmith: %s\n", result.err.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  if (!ToolsInstalled({"Xvfb", "xcompmgr"})) {
    std::fprintf(stderr, "self_update_bench: needs Xvfb and xcompmgr\n");
    return 1;
  }
  const TXServer display(1280, 900);
  TWindowWatch watch;
  TTempDir work("self-update-bench");
  const TScopedEnv home("HOME", work.Path().string());

  TServerTree tree;
  TUpdateServer server(tree.Root());
  const fs::path oldLauncher = work / "old-launcher";
  const fs::path newLauncher = work / "new-launcher";
  MakeLauncher(oldLauncher, server.BaseUrl(), "old");
  MakeLauncher(newLauncher, server.BaseUrl(), "new");
  const TreeFile self{"launcher", ReadText(newLauncher)};
  tree.Publish({{"game", "#!/bin/sh\n", false, false, 1.0}}, &self);

  std::vector<double> gapMapped, gapPainted, startMapped, startPainted;
  for (int round = 0; round < rounds; ++round) {
    const auto update =
        SelfUpdateRound(watch, oldLauncher, work / ("update-" + std::to_string(round)));
    const auto start =
        PlainStartRound(watch, newLauncher, work / ("start-" + std::to_string(round)));
    if (!update || !start) {
      std::fprintf(stderr, "round %d: a launcher showed no window in time\n", round + 1);
      return 1;
    }
    std::printf("round %2d: hand-over gap %6.1f ms to mapped, %6.1f ms to the skin; "
                "plain start %6.1f / %6.1f ms\n",
                round + 1, update->mapped, update->painted, start->mapped, start->painted);
    gapMapped.push_back(update->mapped);
    gapPainted.push_back(update->painted);
    startMapped.push_back(start->mapped);
    startPainted.push_back(start->painted);
  }

  std::printf("\nself-update, old window gone -> new window (%d rounds):\n", rounds);
  Summary("new window mapped", gapMapped);
  Summary("new window showing its skin (target 500 ms)", gapPainted);
  std::printf("peer, the new launcher started straight, fork -> window:\n");
  Summary("window mapped", startMapped);
  Summary("window showing its skin", startPainted);
  std::printf("hand-over gap / plain start (medians, to the skin): %.2f\n",
              Median(gapPainted) / Median(startPainted));
  std::printf("cores: %u; load: %s\n", std::thread::hardware_concurrency(),
              RunProgram({"/usr/bin/uptime"}).out.c_str());
  return 0;
}
