// Start-up of the window: from creating the shadow window (settings, pack, premultiplied skin)
// through the interactive window (fonts, language, region, drag mask, the update thread
// started) until its first frame is handed to the screen and the event loop has painted it,
// on Qt's offscreen platform. The program carries the launcher's built-in data and settings
// whose base URL nobody answers, so the update run starts at once and ends quickly. Beside
// it, as a peer, the least that any start-up must do with the same data: load the image pack
// once and decode its skin.
//
//   build/bench/startup_bench             prints both and their ratio; the target is 150 ms

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Units/MainWnd.h"
#include "Units/Pngpack.h"
#include "platform/EventLoop.h"
#include "platform/qt/QtEventLoop.h"
#include "vcl/TApplication.h"

namespace {

double startupSeconds = 0;
double peerSeconds = 0;

// One turn of the event loop: posted presents and paints run.
void OneTurn() {
  const TimerId quit = StartTimer(0, [] { QuitEventLoop(); });
  RunEventLoop();
  StopTimer(quit);
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Application->CreateForm(MainForm);
    Application->CreateForm(MainFormFG);
    MainFormFG->Flush();
    OneTurn();
    const auto end = std::chrono::steady_clock::now();
    total += std::chrono::duration<double>(end - start).count();
    state.PauseTiming();
    Application->DestroyForms();  // waits for the update run, which has nobody to talk to
    MainForm = MainFormFG = nullptr;
    state.ResumeTiming();
  }
  startupSeconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PeerPackAndSkin(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TPngPack pack(ResourceName(std::uint16_t{1}));
    TPngImage skin;
    pack.GetImage(-1, skin);
    benchmark::DoNotOptimize(skin.Scanline(0));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  peerSeconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PeerPackAndSkin)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("LAUNCHER_MSGBOX_LOG", "/dev/null", 0);
  const auto loopStart = std::chrono::steady_clock::now();
  InstallQtEventLoop();
  Application->Initialize();
  Application->MainFormOnTaskBar = true;
  const double loopSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nevent loop and window system start (once per process): %.1f ms\n",
              loopSeconds * 1000);
  std::printf("start-up to the first painted frame: %.1f ms (target under 150 ms)\n",
              startupSeconds * 1000);
  std::printf("peer, image pack loaded and skin decoded: %.1f ms; start-up is %.1fx the peer\n",
              peerSeconds * 1000, peerSeconds > 0 ? startupSeconds / peerSeconds : 0.0);
  return 0;
}
