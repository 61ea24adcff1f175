#pragma once
// The taskbar button's progress display, as an interface of our own shaped like the one the
// window calls. This platform has no taskbar progress: the window's slot stays null, and
// tests put a recording double in it.

#include <cstdint>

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
