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

std::map<TimerId, Timer>& Timers() {
  static std::map<TimerId, Timer> timers;
  return timers;
}

TimerId nextId = 1;
const std::thread::id mainThread = std::this_thread::get_id();

}  // namespace

void InitEventLoop() {}
bool IsMainThread() { return std::this_thread::get_id() == mainThread; }
void PostToMainThread(std::function<void()> call) { call(); }
void ProcessPostedCalls() {}

TimerId StartTimer(unsigned intervalMs, std::function<void()> onTick) {
  Timers()[nextId] = {intervalMs, std::move(onTick)};
  return nextId++;
}

void StopTimer(TimerId timer) { Timers().erase(timer); }
void RunEventLoop() {}
void QuitEventLoop() {}

void FireTestTimers() {
  std::map<TimerId, Timer> now = Timers();  // a tick may start or stop timers
  for (auto& [id, timer] : now) {
    if (Timers().count(id) != 0) timer.onTick();
  }
}

std::size_t RunningTestTimers() { return Timers().size(); }

unsigned LastTestTimerInterval() {
  return Timers().empty() ? 0 : Timers().rbegin()->second.intervalMs;
}
