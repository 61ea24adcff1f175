#pragma once
// The shell's taskbar list (ITaskbarList3 of <shobjidl.h>) behind a header free of the
// system's names: platform/win32/Taskbar.cpp implements our interface of the same name, which
// would clash with them. Only ShellTaskbar.cpp includes the system's headers.

#include <cstdint>
#include <memory>

namespace win32 {

class TShellTaskbar {
 public:
  // CoCreateInstance(CLSID_TaskbarList) and HrInit, on a thread whose COM is initialised;
  // nullptr when either fails.
  static std::unique_ptr<TShellTaskbar> Create();
  ~TShellTaskbar();  // releases the interface
  TShellTaskbar(const TShellTaskbar&) = delete;
  TShellTaskbar& operator=(const TShellTaskbar&) = delete;

  // The system's calls on the window `window` (an HWND); each returns the system's HRESULT.
  // `state` is a TBPF_* value, which our interface shares with the system's.
  long SetProgressState(std::uintptr_t window, unsigned state);
  long SetProgressValue(std::uintptr_t window, std::uint64_t completed, std::uint64_t total);

 private:
  explicit TShellTaskbar(void* list) : FList(list) {}
  void* FList;  // owned: the ITaskbarList3 interface, one reference
};

}  // namespace win32
