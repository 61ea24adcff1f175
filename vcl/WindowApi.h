#pragma once
// The window calls of the platform that the system's forms make, on our forms: a window is a
// TForm and its handle is TForm::Handle(). Every call fails (false, 0) for a handle that is
// no live form. Main thread only.

#include <cstdint>
#include <memory>

#include "TCanvas.h"
#include "TColor.h"
#include "TRect.h"
#include "TRegion.h"
#include "platform/Taskbar.h"
#include "platform/WinTypes.h"

constexpr int GWL_EXSTYLE = -20;
constexpr LONG WS_EX_LAYERED = 0x00080000;

// The extended style; SetWindowLong returns the previous value.
LONG GetWindowLong(HWND window, int index);
LONG SetWindowLong(HWND window, int index, LONG value);
inline LONG GetWindowLongW(HWND window, int index) { return GetWindowLong(window, index); }
inline LONG SetWindowLongW(HWND window, int index, LONG value) {
  return SetWindowLong(window, index, value);
}

struct BLENDFUNCTION {
  std::uint8_t BlendOp = 0;
  std::uint8_t BlendFlags = 0;
  std::uint8_t SourceConstantAlpha = 255;
  std::uint8_t AlphaFormat = 0;
};
enum : std::uint8_t { AC_SRC_OVER = 0, AC_SRC_ALPHA = 1 };
enum : DWORD { ULW_COLORKEY = 1, ULW_ALPHA = 2, ULW_OPAQUE = 4 };

// Gives a layered window (WS_EX_LAYERED) its picture: `size` pixels from `source` (a canvas on
// a 32-bit bitmap) at `sourcePoint` ((0, 0) when null), optionally moving the window to
// `position` and resizing it to `size` first. ULW_ALPHA takes the bitmap as premultiplied
// B, G, R, A (AC_SRC_ALPHA) or as opaque, each scaled by the blend's constant alpha;
// ULW_COLORKEY makes pixels of `key` transparent; ULW_OPAQUE shows the colours as they are.
// `dest` is accepted and unused. Fails for a window without WS_EX_LAYERED, a source that is no
// 32-bit bitmap or does not hold the rectangle, or another blend operation than AC_SRC_OVER.
bool UpdateLayeredWindow(HWND window, HDC dest, const POINT* position, const SIZE* size, HDC source,
                         const POINT* sourcePoint, TColor key, const BLENDFUNCTION* blend,
                         DWORD flags);

// The window takes the region (null: none) and owns it from then on, also when the call fails
// for a live window; for a handle that is no window the caller keeps it. Returns non-zero on
// success. `redraw` is accepted; the window always shows the change at the next turn.
int SetWindowRgn(HWND window, HRGN region, bool redraw);

bool GetWindowRect(HWND window, TRect* rect);

enum : unsigned {
  SWP_NOSIZE = 0x0001,
  SWP_NOMOVE = 0x0002,
  SWP_NOZORDER = 0x0004,
  SWP_NOACTIVATE = 0x0010,
  SWP_SHOWWINDOW = 0x0040,
  SWP_HIDEWINDOW = 0x0080,
};
// Moves and sizes the window (a move dispatches WM_MOVE to it); `insertAfter` is ignored:
// the stacking of owner and owned windows is fixed.
bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height,
                  unsigned flags);

// The shell's taskbar list acting on our forms' windows (platform/Taskbar.h), or nullptr where
// the system has none or it cannot be made; it belongs to the main thread, which calls this.
std::unique_ptr<ITaskbarList3> CreateTaskbarList();
