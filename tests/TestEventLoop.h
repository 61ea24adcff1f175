#pragma once
// Test fixture: a stand-in for the main thread's event loop that runs nothing by itself.
// Timers are only recorded; a test fires them with FireTestTimers, so animation ticks are
// exact and no test waits on a clock.

#include <cstddef>

// Runs the tick of every running timer once, in the order they were started.
void FireTestTimers();
std::size_t RunningTestTimers();
// The interval of the timer started last; 0 when none runs.
unsigned LastTestTimerInterval();
