#pragma once
// Helpers for tests that need the main thread's event loop (the Qt back end's; the program
// links platform_qt): headless start and a run of the loop that a watchdog ends, so a hang
// fails the test instead of stalling the suite.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/EventLoop.h"
#include "platform/qt/QtEventLoop.h"

// The Qt loop installed and started on the platform that QT_QPA_PLATFORM names. Calls after
// the first change nothing.
inline void StartEventLoop() {
  InstallQtEventLoop();
  InitEventLoop();
}

inline void StartHeadlessEventLoop() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  StartEventLoop();
}

// Runs the loop until QuitEventLoop, at most `limitMs`; false when the watchdog ended it.
inline bool RunEventLoopWithWatchdog(unsigned limitMs = 20000) {
  bool fired = false;
  const TimerId watchdog = StartTimer(limitMs, [&] {
    fired = true;
    QuitEventLoop();
  });
  RunEventLoop();
  StopTimer(watchdog);
  return !fired;
}
