// One Synchronize round trip of the update thread with the real window: the launcher's two
// forms on Qt's offscreen platform, the main thread in the real event loop, and a thread that
// applies a change of the file bar (and, as a second figure, what one received chunk changes:
// both bars and the size line) through the same ApplyFields path the update run takes,
// timing each call from before the post to after the wake-up.
//
//   build/bench/synchronize_bench [round trips]     median and 90th percentile, in µs

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Units/MainWnd.h"
#include "platform/EventLoop.h"
#include "platform/qt/QtEventLoop.h"
#include "vcl/TApplication.h"
#include "vcl/TThread.h"

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// A thread of its own that runs `body` and then ends the main loop.
class TBenchThread : public TThread {
 public:
  explicit TBenchThread(std::function<void()> body)
      : TThread(true, "bench"), FBody(std::move(body)) {}
  ~TBenchThread() override { TerminateAndWait(); }

 protected:
  void Execute() override {
    FBody();
    QuitEventLoop();
  }

 private:
  std::function<void()> FBody;
};

struct Figures {
  std::vector<double> bar;    // µs per round trip of a bar change
  std::vector<double> chunk;  // µs per round trip of a chunk's changes
};

// Times `count` round trips of `change` followed by Apply, with `gap` between them.
std::vector<double> RoundTrips(TUpdateRun& run, int count, Clock::duration gap,
                               const std::function<void(int)>& change) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    change(i);
    const auto start = Clock::now();
    run.Apply();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (gap > Clock::duration::zero()) std::this_thread::sleep_for(gap);
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("LAUNCHER_MSGBOX_LOG", "/dev/null", 0);
  const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 5000;
  InstallQtEventLoop();
  Application->Initialize();
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(MainForm);
  Application->CreateForm(MainFormFG);
  // The first run has nobody to talk to and ends at once; its thread object then carries the
  // bridge to this window.
  MainFormFG->thread->WaitFor();
  TUpdateRun& run = MainFormFG->thread->UpdateRun();
  const std::int64_t max = 1'000'000;
  run.fields.SetFileMax(max).SetTotalMax(max);
  run.Apply();  // on the main thread: at once

  Figures busy;
  Figures idle;
  TBenchThread bench([&] {
    const auto barStep = [&](int i) { run.fields.SetFilePosition((i * 7919) % max); };
    const auto chunkStep = [&](int i) {
      const std::uint64_t at = (static_cast<std::uint64_t>(i) * 7919) % max;
      run.fields.SetFilePosition(at).SetTotalPosition(at).SetSizeText(
          u"Downloaded " + Utf8ToUnicode(std::to_string(at / 1000)) + u" KB of 1000 KB");
    };
    busy.bar = RoundTrips(run, count, {}, barStep);
    busy.chunk = RoundTrips(run, count, {}, chunkStep);
    idle.bar = RoundTrips(run, count / 5, std::chrono::microseconds(500), barStep);
    idle.chunk = RoundTrips(run, count / 5, std::chrono::microseconds(500), chunkStep);
  });
  bench.Start();
  RunEventLoop();
  bench.WaitFor();

  const auto print = [](const char* what, const std::vector<double>& times) {
    std::printf("%-44s median %7.1f µs   p90 %7.1f µs   (%zu round trips)\n", what,
                Percentile(times, 0.5), Percentile(times, 0.9), times.size());
  };
  std::printf(
      "Synchronize round trips with the real window (target: bar change median <= 50 µs)\n");
  print("bar change, back to back:", busy.bar);
  print("chunk (both bars, size line), back to back:", busy.chunk);
  print("bar change, 0.5 ms apart:", idle.bar);
  print("chunk (both bars, size line), 0.5 ms apart:", idle.chunk);
  Application->DestroyForms();
  return 0;
}
