#pragma once
// The main thread's event loop, a service installed at run time like the window system
// (platform/WindowSystem.h), the text renderer and the message-box presenter. The
// window-system back end provides one (platform/qt: InstallQtEventLoop), a test may install
// a stand-in; everything above the platform layer schedules work on the main thread only
// through the free calls below, which go to the installed loop. A call made while no loop is
// installed is a fault of the program: it ends the process with a message on stderr.
//
// Lifecycle: the program installs its loop once at start, on the main thread, before any
// other thread exists; then InitEventLoop once (the Qt loop starts Qt there, headless under
// its "offscreen" platform when QT_QPA_PLATFORM says so, and installs the rest of its back
// end), then RunEventLoop until QuitEventLoop. The installed loop lives to the end of the
// process.

#include <functional>

using TimerId = int;

class IEventLoop {
 public:
  virtual ~IEventLoop() = default;
  virtual void Init() = 0;
  // Thread-safe.
  virtual bool IsMainThread() = 0;
  // Thread-safe: queues `call` for the main thread and wakes the loop. Calls run in the
  // order they were posted.
  virtual void Post(std::function<void()> call) = 0;
  // Main thread: runs the calls that are waiting now.
  virtual void ProcessPosted() = 0;
  // Main thread. `onTick` runs on the main thread every `intervalMs` until StopTimer.
  virtual TimerId StartTimer(unsigned intervalMs, std::function<void()> onTick) = 0;
  virtual void StopTimer(TimerId timer) = 0;
  virtual void Run() = 0;
  // Thread-safe; a quit asked for before Run makes the next Run return at once.
  virtual void Quit() = 0;
};

// `loop` is borrowed and must live to the end of the process.
void SetEventLoop(IEventLoop* loop);
IEventLoop* EventLoop();

// The installed loop's calls.
void InitEventLoop();
bool IsMainThread();
void PostToMainThread(std::function<void()> call);
// Used by waits that must keep the main thread serving (TThread::WaitFor).
void ProcessPostedCalls();
TimerId StartTimer(unsigned intervalMs, std::function<void()> onTick);
void StopTimer(TimerId timer);
void RunEventLoop();
void QuitEventLoop();
