#pragma once
// Facts about the machine and a monotonic clock, shaped like the calls the units make.

#include <cstdint>

// A monotonic counter in ticks of QueryPerformanceFrequency (nanoseconds here).
std::int64_t QueryPerformanceCounter();
std::int64_t QueryPerformanceFrequency();

// The logical processors this process may run on (at least 1).
unsigned GetLogicalProcessorCount();

struct OsVersion {
  unsigned major = 0;
  unsigned minor = 0;
};
// The kernel's release numbers ("6.1.0-..." gives 6 and 1).
OsVersion GetOsVersion();
