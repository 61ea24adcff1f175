#pragma once
// Top-level windows of the window-system back end, seen from the class library's forms.
//
// A form does everything that decides behaviour itself: it composes its pixels, converts them
// into what the screen shows (premultiplied B, G, R, A), works out which pixels take the
// pointer, hit-tests, routes the pointer and carries out moves. A platform window only shows
// the pixels it is handed, limits the pointer to the shape it is handed, reports the pointer
// in screen coordinates and goes where it is told. It never moves or resizes by itself, so the
// form's idea of its position is the truth (no window manager is needed).
//
// The back end installs its window system when it starts (InitEventLoop); without one, forms
// work without windows, which is what headless tests of composition and routing use.
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "Text.h"

struct WindowRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

// 32-bit premultiplied pixels, B, G, R, A in memory, rows top to bottom.
struct WindowPixels {
  const unsigned char* Bits = nullptr;  // borrowed: see each call for how long
  int Width = 0;
  int Height = 0;
  int Stride = 0;
};

enum class PointerButton { Left, Right, Middle };

// What a window reports; implemented by the form. Coordinates are the screen's.
class IWindowEvents {
 public:
  virtual void PointerDown(PointerButton button, int screenX, int screenY) = 0;
  virtual void PointerUp(PointerButton button, int screenX, int screenY) = 0;
  // Also while a button is held and the pointer has left the window.
  virtual void PointerMove(int screenX, int screenY) = 0;
  virtual void PointerLeave() = 0;
  // The wheel turned over the point by `delta`: 120 a notch, positive away from the user.
  virtual void PointerWheel(int delta, int screenX, int screenY) = 0;
  // A key went down while the window had the keyboard, as its virtual-key code (VK_RETURN,
  // VK_ESCAPE, ... in platform/WinTypes.h); keys the back end has no code for are not reported.
  virtual void KeyDown(unsigned virtualKey) = 0;
  // The user or the system asked the window to close.
  virtual void CloseRequested() = 0;

 protected:
  ~IWindowEvents() = default;
};

class IPlatformWindow {
 public:
  virtual ~IPlatformWindow() = default;
  virtual void SetGeometry(int left, int top, int width, int height) = 0;
  virtual void SetCaption(const UnicodeString& caption) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void Minimize() = 0;
  // Shows the rectangles `changed` (window coordinates, not overlapping) of `pixels`, which
  // has the window's size, at the window system's next paint, exactly: no scaling, no
  // smoothing. Only those rectangles are repainted; the rest of the window keeps what it
  // showed. The form calls it at most once a frame while changes keep coming. The caller
  // keeps `pixels` alive and unchanged until its next Present, a SetGeometry of no pixels or
  // the window's end, and its pixels outside `changed` are always what the window shows
  // there (nothing, all zero, on a window not presented before), so a back end may show them
  // in place instead of copying.
  virtual void Present(const WindowPixels& pixels, const std::vector<WindowRect>& changed) = 0;
  // The pixels that show and take the pointer, as y-x banded rectangles in window
  // coordinates; nullptr means the whole window.
  virtual void SetShape(const std::vector<WindowRect>* rects) = 0;
  // The picture that stands for the window in the taskbar and the window switcher, as the
  // window's `pixels` are (premultiplied); copied during the call.
  virtual void SetIcon(const WindowPixels& pixels) = 0;
  // The back end's own tooltip showing `text` near the screen point, above every window, until
  // HideToolTip or the next ShowToolTip.
  virtual void ShowToolTip(const UnicodeString& text, int screenX, int screenY) = 0;
  virtual void HideToolTip() = 0;
  // The window system's own handle of the window (an HWND on Windows, an X window id on X11),
  // for the system services of platform/ that act on a window, such as the taskbar's progress.
  virtual std::uintptr_t NativeHandle() = 0;
};

class IWindowSystem {
 public:
  virtual ~IWindowSystem() = default;
  // A hidden, frameless, translucent top-level window. With an owner it has no taskbar entry
  // and stays above the owner; `owner` must outlive it.
  virtual std::unique_ptr<IPlatformWindow> CreateWindow(IWindowEvents& events,
                                                        IPlatformWindow* owner) = 0;
  // The primary screen's rectangle, for centring.
  virtual WindowRect ScreenRect() = 0;
};

// Installed by the back end when it starts; lives to the end of the process.
void SetWindowSystem(IWindowSystem* system);
IWindowSystem* WindowSystem();
