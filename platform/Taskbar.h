#pragma once
// The taskbar button's progress display, as an interface of our own shaped like the one the
// window calls, and the system's object behind it where the system has one (the shell's
// taskbar list on Windows; nothing on POSIX, where the window's slot stays null). Tests put a
// recording double in the slot.

#include <cstdint>
#include <memory>

#include "WinTypes.h"

using HRESULT = long;
constexpr HRESULT S_OK = 0;

enum TBPFLAG : unsigned {
  TBPF_NOPROGRESS = 0,
  TBPF_INDETERMINATE = 0x1,
  TBPF_NORMAL = 0x2,
  TBPF_ERROR = 0x4,
  TBPF_PAUSED = 0x8,
};

class ITaskbarList3 {
 public:
  virtual ~ITaskbarList3() = default;
  virtual HRESULT SetProgressValue(HWND window, std::uint64_t completed, std::uint64_t total) = 0;
  virtual HRESULT SetProgressState(HWND window, TBPFLAG state) = 0;
};

// The window system's own handle (IPlatformWindow::NativeHandle) of the window behind a handle
// that the calls take; 0 when there is none.
using NativeWindowOf = std::uintptr_t (*)(HWND window);

// The shell's taskbar list, made and initialised, or nullptr where the system offers none or
// the object cannot be made. Its calls act on the system's window that `nativeWindow` gives
// for their handle; a handle without one makes the call do nothing. The object belongs to the
// main thread, where this is called: a call made on another thread is queued for the main
// thread and answers S_OK at once; one made there answers what the system answered. A queued
// call that runs after the object was destroyed does nothing.
std::unique_ptr<ITaskbarList3> CreateSystemTaskbarList(NativeWindowOf nativeWindow);
