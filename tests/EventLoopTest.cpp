#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/EventLoop.h"
#include "tests/support/MainLoop.h"

namespace {

class EventLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHeadlessEventLoop();
  }

  // Runs the loop with a watchdog, so a missing quit fails the test instead of hanging.
  void RunWithWatchdog() {
    bool fired = false;
    const TimerId watchdog = StartTimer(10000, [&] {
      fired = true;
      QuitEventLoop();
    });
    RunEventLoop();
    StopTimer(watchdog);
    EXPECT_FALSE(fired) << "the loop was ended by the watchdog";
  }
};

TEST_F(EventLoop, CallsFromManyThreadsRunOnTheMainThreadInPostedOrder) {
  constexpr int Threads = 4;
  constexpr int PerThread = 500;
  std::vector<std::vector<int>> seen(Threads);
  std::atomic<int> offMain{0};
  std::atomic<int> done{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < Threads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < PerThread; ++i) {
        PostToMainThread([&, t, i] {
          if (!IsMainThread()) ++offMain;
          seen[t].push_back(i);
          if (++done == Threads * PerThread) QuitEventLoop();
        });
      }
    });
  }
  RunWithWatchdog();
  for (auto& poster : posters) poster.join();
  EXPECT_EQ(offMain.load(), 0);
  for (int t = 0; t < Threads; ++t) {
    ASSERT_EQ(seen[t].size(), std::size_t{PerThread});
    for (int i = 0; i < PerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST_F(EventLoop, ProcessPostedCallsServesTheQueueWithoutTheLoop) {
  std::vector<int> order;
  PostToMainThread([&] {
    order.push_back(1);
    // A call that waits on the main thread and serves the queue meanwhile keeps the order.
    ProcessPostedCalls();
    order.push_back(3);
  });
  PostToMainThread([&] { order.push_back(2); });
  ProcessPostedCalls();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  // A call that posts again does not keep the drain going forever.
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    PostToMainThread(again);
  };
  PostToMainThread(again);
  ProcessPostedCalls();
  EXPECT_EQ(runs, 1);
  ProcessPostedCalls();
  EXPECT_EQ(runs, 2);
  again = [] {};
  ProcessPostedCalls();
}

TEST_F(EventLoop, QuitFromAnotherThreadOrBeforeTheLoopRuns) {
  std::thread quitter([] { QuitEventLoop(); });
  quitter.join();
  RunWithWatchdog();  // the quit asked before the loop ran ends it at once

  std::thread later([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QuitEventLoop();
  });
  RunWithWatchdog();
  later.join();
}

TEST_F(EventLoop, TimersTickUntilStoppedEvenFromTheirOwnTick) {
  int ticksA = 0;
  int ticksB = 0;
  TimerId a = 0;
  a = StartTimer(5, [&] {
    if (++ticksA == 3) StopTimer(a);
  });
  const TimerId b = StartTimer(5, [&] {
    if (++ticksB == 10) QuitEventLoop();
  });
  EXPECT_NE(a, b);
  RunWithWatchdog();
  StopTimer(b);
  EXPECT_EQ(ticksA, 3);
  EXPECT_EQ(ticksB, 10);
  StopTimer(a);  // stopping twice is harmless
}

}  // namespace
