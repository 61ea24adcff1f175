#pragma once
// Internal checks on library calls that fail only when memory is exhausted. A failed check
// shows "Assertion failure (<unit>, line <n>)" and ends the process with exit code 1.
// `unit` names the source as the program's units are named: "Units\\DownloaderThread".

[[noreturn]] void AssertionFailure(const char* unit, int line);

#define LAUNCHER_ASSERT(condition, unit)                \
  do {                                                  \
    if (!(condition)) AssertionFailure(unit, __LINE__); \
  } while (false)
