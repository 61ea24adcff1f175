#pragma once
// The main thread's event loop. The window-system back end (platform/qt) implements it;
// everything above the platform layer schedules work on the main thread only through these
// calls. The loop runs on the thread that called InitEventLoop, which is the main thread.
//
// Lifecycle: InitEventLoop once at program start (headless under Qt's "offscreen"
// platform when QT_QPA_PLATFORM says so), then RunEventLoop until QuitEventLoop. Starting the
// loop also installs the rest of the back end: its window system (platform/WindowSystem.h),
// text renderer (platform/TextRenderer.h) and message box windows.

#include <functional>

void InitEventLoop();
bool IsMainThread();

// Thread-safe: queues `call` for the main thread and wakes the loop. Calls run in the order
// they were posted.
void PostToMainThread(std::function<void()> call);
// Runs the calls that are waiting now, on the main thread; used by waits that must keep the
// main thread serving (TThread::WaitFor).
void ProcessPostedCalls();

using TimerId = int;
// Main thread only. `onTick` runs on the main thread every `intervalMs` until StopTimer.
TimerId StartTimer(unsigned intervalMs, std::function<void()> onTick);
void StopTimer(TimerId timer);

void RunEventLoop();
void QuitEventLoop();
