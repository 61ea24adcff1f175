// One Synchronize round trip of the update thread with the real window: the launcher's two
// forms on Qt's offscreen platform, the main thread in the real event loop, and a thread that
// applies a change of the file bar (and, as a second figure, what one received chunk of 16 KB
// changes: both bars and the size line) through the run's Apply, the path the update run
// takes, timing each call from before the post to after the wake-up. Back to back, as chunks
// come when the network is fast, and half a millisecond apart, when both threads have gone
// to sleep in between.
//
//   build/bench/synchronize_bench [round trips]     median and 90th percentile, in µs

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "RealWindow.h"
#include "Units/TransferTexts.h"

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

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
  const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 5000;
  TRealWindow window;
  const auto run = window.Run();
  const std::int64_t max = 1'000'000;
  run->fields.SetFileMax(max).SetTotalMax(max);
  run->Apply();  // on the main thread: at once

  const auto barStep = [&](int i) { run->fields.SetFilePosition((i * 7919) % max); };
  // What the stream writer applies for one received chunk of 16 KB of a 1,000 MB transfer.
  const auto chunkStep = [&](int i) {
    const std::uint64_t received = (static_cast<std::uint64_t>(i) + 1) * 16384;
    run->fields.SetFilePosition(received % max).SetTotalPosition(received % max);
    run->fields.SetSizeText(DownloadSizeText(received, 1'000'000'000));
  };
  std::vector<double> busyBar;
  std::vector<double> busyChunk;
  std::vector<double> idleBar;
  std::vector<double> idleChunk;
  window.OnWorker([&] {
    busyBar = RoundTrips(*run, count, {}, barStep);
    busyChunk = RoundTrips(*run, count, {}, chunkStep);
    idleBar = RoundTrips(*run, count / 5, std::chrono::microseconds(500), barStep);
    idleChunk = RoundTrips(*run, count / 5, std::chrono::microseconds(500), chunkStep);
  });

  const auto print = [](const char* what, const std::vector<double>& times) {
    std::printf("  %-44s median %7.1f µs   p90 %7.1f µs   (%zu)\n", what, Percentile(times, 0.5),
                Percentile(times, 0.9), times.size());
  };
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf(
      "Synchronize round trips with the real window (target: bar change median <= 50 µs)\n");
  print("bar change, back to back:", busyBar);
  print("chunk (both bars, size line), back to back:", busyChunk);
  print("bar change, 0.5 ms apart:", idleBar);
  print("chunk (both bars, size line), 0.5 ms apart:", idleChunk);
  std::printf("  %u cores, load average %.2f %.2f %.2f\n", std::thread::hardware_concurrency(),
              load[0], load[1], load[2]);
  return 0;
}
