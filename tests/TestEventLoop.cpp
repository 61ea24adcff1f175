/*
 * Keeps timers in a map that nothing fires by itself. A posted call runs inside Post, before it
 * returns. InstallTestEventLoop hands out one static loop, whose timers the other free functions
 * read and fire directly.
 */
#include "TestEventLoop.h"

#include <functional>
#include <map>
#include <thread>

#include "platform/EventLoop.h"

namespace {

struct Timer {
  unsigned intervalMs;
  std::function<void()> onTick;
};

class TestEventLoop : public IEventLoop {
 public:
  void Init() override {}
  bool IsMainThread() override { return std::this_thread::get_id() == FMainThread; }
  void Post(std::function<void()> call) override { call(); }
  void ProcessPosted() override {}
  TimerId StartTimer(unsigned intervalMs, std::function<void()> onTick) override {
    timers[FNextId] = {intervalMs, std::move(onTick)};
    return FNextId++;
  }
  void StopTimer(TimerId timer) override { timers.erase(timer); }
  void Run() override {}
  void Quit() override {}

  std::map<TimerId, Timer> timers;

 private:
  TimerId FNextId = 1;
  const std::thread::id FMainThread = std::this_thread::get_id();
};

TestEventLoop& Loop() {
  static TestEventLoop loop;
  return loop;
}

}  // namespace

void InstallTestEventLoop() { SetEventLoop(&Loop()); }

void FireTestTimers() {
  std::map<TimerId, Timer> now = Loop().timers;  // a tick may start or stop timers
  for (auto& [id, timer] : now) {
    // A timer stopped by an earlier tick is skipped; one started by a tick waits for the next
    // call.
    if (Loop().timers.count(id) != 0) timer.onTick();
  }
}

std::size_t RunningTestTimers() { return Loop().timers.size(); }

// Ids only grow, so the last key is the newest timer still running.
unsigned LastTestTimerInterval() {
  return Loop().timers.empty() ? 0 : Loop().timers.rbegin()->second.intervalMs;
}
