/*
 * Reads the performance counter and its rate, the processor count and the system's version
 * straight from Windows. The functions share no state; the difference of two counter readings
 * divided by the frequency gives seconds.
 */
#include "platform/SystemInfo.h"

#include <windows.h>

#include <bit>

std::int64_t QueryPerformanceCounter() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return now.QuadPart;
}

std::int64_t QueryPerformanceFrequency() {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

unsigned GetLogicalProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != FALSE) {
    // One bit is set per processor the process may run on: a mask of binary 1011 gives 3. A zero
    // mask, as for a process spanning processor groups, falls through to the system's count.
    const int count = std::popcount(process);
    if (count > 0) return static_cast<unsigned>(count);
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

OsVersion GetOsVersion() {
  // GetVersionExW reports what the program's manifest claims to support; ntdll's own call
  // reports the system.
  OsVersion version;
  using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return version;
  const auto call = reinterpret_cast<RtlGetVersionCall>(
      reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlGetVersion")));
  if (call == nullptr) return version;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // Any status but 0 leaves the version at its defaults.
  if (call(&info) != 0) return version;
  version.major = info.dwMajorVersion;
  version.minor = info.dwMinorVersion;
  return version;
}
