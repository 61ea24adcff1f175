#pragma once
// Test fixture: a stand-in for the main thread's event loop that runs nothing by itself.
// Posted calls run at once on the caller's thread; timers are only recorded, and a test fires
// them with FireTestTimers, so animation ticks are exact and no test waits on a clock.
//
// A test program links it (launcher_test ... STAND_IN_LOOP) in place of GoogleTest's main:
// its own main installs the loop, then runs the tests.

#include <cstddef>

// Installs the stand-in loop (TestEventLoopMain.cpp does it before the tests run).
void InstallTestEventLoop();

// Runs the tick of every running timer once, in the order they were started.
void FireTestTimers();
std::size_t RunningTestTimers();
// The interval of the timer started last; 0 when none runs.
unsigned LastTestTimerInterval();
