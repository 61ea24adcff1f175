/*
 * Forwards the free calls to one installed loop through a shared atomic pointer, which must be set
 * before any of the forwarding calls is made.
 */
#include "EventLoop.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Set once at start, before other threads exist; read by every thread that posts.
std::atomic<IEventLoop*> installed{nullptr};

// Ends the process instead of returning null, so the forwarding calls below can use the result
// unchecked.
IEventLoop& Loop() {
  IEventLoop* loop = installed.load();
  if (loop == nullptr) {
    std::fputs("no event loop installed (platform/EventLoop.h)\n", stderr);
    std::abort();
  }
  return *loop;
}

}  // namespace

void SetEventLoop(IEventLoop* loop) { installed.store(loop); }
// Gives null when nothing is installed, where the calls below would abort.
IEventLoop* EventLoop() { return installed.load(); }

void InitEventLoop() { Loop().Init(); }
bool IsMainThread() { return Loop().IsMainThread(); }
void PostToMainThread(std::function<void()> call) { Loop().Post(std::move(call)); }
void ProcessPostedCalls() { Loop().ProcessPosted(); }
TimerId StartTimer(unsigned intervalMs, std::function<void()> onTick) {
  return Loop().StartTimer(intervalMs, std::move(onTick));
}
void StopTimer(TimerId timer) { Loop().StopTimer(timer); }
void RunEventLoop() { Loop().Run(); }
void QuitEventLoop() { Loop().Quit(); }
