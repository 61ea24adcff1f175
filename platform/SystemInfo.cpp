/*
 * Answers timing, processor and kernel version queries straight from system calls, keeping no
 * state between them.
 */
#include "SystemInfo.h"

#include <cstdio>
#include <ctime>

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

std::int64_t QueryPerformanceCounter() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t QueryPerformanceFrequency() { return 1'000'000'000; }

unsigned GetLogicalProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask comes first because it can allow fewer processors than are online; the
  // online count serves only when the mask cannot be read.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

OsVersion GetOsVersion() {
  OsVersion version;
  utsname name{};
  // A failed call or an unparsable release leaves the zeros from OsVersion.
  if (::uname(&name) == 0) std::sscanf(name.release, "%u.%u", &version.major, &version.minor);
  return version;
}
