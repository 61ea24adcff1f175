// Start-up of the window beside a bare Qt window, in one process on Qt's offscreen platform.
//
// The launcher: from creating the shadow window (settings, pack, premultiplied skin) through
// the interactive window (fonts, language, region, drag mask, the update thread started)
// until Qt has painted both windows. The program carries the launcher's built-in data and
// settings whose base URL nobody answers, so the update run ends at once. The peer: a
// frameless, translucent 849 x 645 Qt 6 widget that decodes the skin as one PNG (encoded
// here from the image pack before timing) and paints it. The two alternate, 20 times each.
//
//   build/bench/startup_bench [repetitions]      medians and their ratio (target <= 3)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "BareWindowPeer.h"
#include "Units/MainWnd.h"
#include "Units/Pngpack.h"
#include "vcl/TApplication.h"
#include "vcl/TMemoryStream.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double LauncherStartup() {
  const auto start = std::chrono::steady_clock::now();
  ShowAndWaitForPaint(
      [] {
        Application->CreateForm(MainForm);
        Application->CreateForm(MainFormFG);
      },
      2);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Application->DestroyForms();  // waits for the update run, which has nobody to talk to
  MainForm = MainFormFG = nullptr;
  return seconds;
}

// The skin as one PNG file's bytes.
std::vector<std::uint8_t> SkinPng() {
  TPngPack pack(ResourceName(std::uint16_t{1}));
  TPngImage skin;
  pack.GetImage(-1, skin);
  TMemoryStream stream;
  skin.SaveToStream(stream);
  const auto* bytes = static_cast<const std::uint8_t*>(stream.Memory());
  return {bytes, bytes + stream.Size()};
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("LAUNCHER_MSGBOX_LOG", "/dev/null", 0);
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  Application->Initialize();
  Application->MainFormOnTaskBar = true;
  const std::vector<std::uint8_t> png = SkinPng();

  // One of each first, untimed: fonts, plugins and caches that a process loads once.
  LauncherStartup();
  BareWindowStartup(png);
  std::vector<double> launcher;
  std::vector<double> peer;
  for (int i = 0; i < repetitions; ++i) {
    if (i % 2 == 0) launcher.push_back(LauncherStartup());
    peer.push_back(BareWindowStartup(png));
    if (i % 2 != 0) launcher.push_back(LauncherStartup());
  }

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  const double ours = Median(launcher);
  const double bare = Median(peer);
  std::printf(
      "start-up to the first painted frame, %d repetitions, interleaved:\n"
      "  launcher (both windows)                 median %.1f ms\n"
      "  bare Qt window showing the skin's PNG   median %.1f ms\n"
      "  ratio %.2f (target <= 3)\n"
      "  %u cores, load average %.2f %.2f %.2f\n",
      repetitions, ours * 1000, bare * 1000, ours / bare, std::thread::hardware_concurrency(),
      load[0], load[1], load[2]);
  return 0;
}
