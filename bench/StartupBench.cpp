// Start-up of the window beside a bare Qt window, each in a fresh process on Qt's offscreen
// platform, from the end of the application object's start (the Qt application and the back
// end exist in both) until Qt has painted.
//
// The launcher: from creating the shadow window (settings, pack, premultiplied skin) through
// the interactive window (fonts, language, region, drag mask, the update thread started)
// until both windows are painted. The program carries the launcher's built-in data and
// settings whose base URL nobody answers, so the update run ends at once. The peer: a
// frameless, translucent 849 x 645 Qt 6 widget that decodes the skin's PNG (the very bytes the
// image pack holds, taken out before timing) and paints it. Children of both kinds alternate.
//
//   build/bench/startup_bench [repetitions]      medians and their ratio (target <= 3)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BareWindowPeer.h"
#include "Units/MainWnd.h"
#include "Units/Pngpack.h"
#include "platform/Process.h"
#include "platform/qt/QtEventLoop.h"
#include "tests/support/TestSupport.h"
#include "vcl/TApplication.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::uint32_t BigEndian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// The skin's PNG stream as the image pack stores it: from its offset through its IEND chunk.
std::vector<std::uint8_t> SkinPng() {
  TPngPack pack(ResourceName(std::uint16_t{1}));
  const auto entry = std::find_if(pack.Index().begin(), pack.Index().end(),
                                  [](const TEntry& e) { return e.Number == -1; });
  const std::uint8_t* content = pack.Content().Memory();
  const auto size = static_cast<std::size_t>(pack.Content().Size());
  std::size_t at = entry->Offset + 8;  // the signature
  for (;;) {
    const std::size_t length = BigEndian(content + at);
    const bool end = std::memcmp(content + at + 4, "IEND", 4) == 0;
    at += 12 + length;
    if (end || at >= size) break;
  }
  return {content + entry->Offset, content + at};
}

void Start() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("LAUNCHER_MSGBOX_LOG", "/dev/null", 0);
  InstallQtEventLoop(TFontLoading::Ahead);  // as the launcher's main
  Application->Initialize();
  Application->MainFormOnTaskBar = true;
}

double LauncherStartup() {
  const auto start = std::chrono::steady_clock::now();
  ShowAndWaitForPaint(
      [] {
        Application->CreateForm(MainForm);
        Application->CreateForm(MainFormFG);
      },
      2);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs this program as a child of `kind` and returns the seconds it printed.
double Child(const char* kind) {
  const TRunResult run = RunProgram({"/proc/self/exe", kind});
  if (run.exitCode != 0) {
    std::fprintf(stderr, "the %s child failed: %s\n", kind, run.err.c_str());
    std::exit(1);
  }
  return std::stod(run.out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--launcher") == 0) {
    Start();
    std::printf("%.6f\n", LauncherStartup());
    std::fflush(stdout);
    ExitProcess(0);  // the update thread has nothing left to say
  }
  if (argc == 2 && std::strcmp(argv[1], "--peer") == 0) {
    Start();
    const std::vector<std::uint8_t> png = SkinPng();
    std::printf("%.6f\n", BareWindowStartup(png));
    return 0;
  }

  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::vector<double> launcher;
  std::vector<double> peer;
  for (int i = 0; i < repetitions; ++i) {
    if (i % 2 == 0) launcher.push_back(Child("--launcher"));
    peer.push_back(Child("--peer"));
    if (i % 2 != 0) launcher.push_back(Child("--launcher"));
  }

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  const double ours = Median(launcher);
  const double bare = Median(peer);
  std::printf(
      "start-up to the first painted frame, a fresh process each, %d repetitions, "
      "interleaved:\n"
      "  launcher (both windows)                 median %.1f ms\n"
      "  bare Qt window showing the skin's PNG   median %.1f ms\n"
      "  ratio %.2f (target <= 3)\n"
      "  %u cores, load average %.2f %.2f %.2f\n",
      repetitions, ours * 1000, bare * 1000, ours / bare, std::thread::hardware_concurrency(),
      load[0], load[1], load[2]);
  return 0;
}
