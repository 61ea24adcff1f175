/*
 * Turns the X server's map, unmap and destroy notices for the root window's children into timed
 * events that carry the process id of the window's owner. The constructor subscribes, Next hands
 * out one event per call, and Painted samples a pixel on the same connection. FMapped links the
 * two kinds of event: it keeps the pid read at mapping, because a destroyed window can no longer
 * be asked.
 */
#include "bench/WindowWatch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <stdexcept>

namespace {

// Windows vanish while they are looked at; such a request's error is expected.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Gives 0 when the window is gone or carries no single 32-bit value.
int WindowPid(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  int pid = 0;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1) {
    // Xlib returns format 32 items as longs, even where a long has 64 bits.
    pid = static_cast<int>(*reinterpret_cast<const unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return pid;
}

}  // namespace

TWindowWatch::TWindowWatch() : FDisplay(XOpenDisplay(nullptr)) {
  if (FDisplay == nullptr) throw std::runtime_error("no X display");
  // The handler is process-wide; Xlib's default one would end the program on the first vanished
  // window.
  XSetErrorHandler(IgnoreError);
  XSelectInput(FDisplay, DefaultRootWindow(FDisplay), SubstructureNotifyMask);
  // Without the flush the request could wait in Xlib's buffer, and windows mapped meanwhile would
  // go unreported.
  XFlush(FDisplay);
}

TWindowWatch::~TWindowWatch() { XCloseDisplay(FDisplay); }

std::optional<TWindowWatch::TEvent> TWindowWatch::Next(TClock::time_point deadline) {
  for (;;) {
    while (XPending(FDisplay) > 0) {
      XEvent event;
      XNextEvent(FDisplay, &event);
      // Taken before WindowPid, whose round trips to the server would delay the time.
      const TClock::time_point at = TClock::now();
      if (event.type == MapNotify) {
        const Window window = event.xmap.window;
        const int pid = WindowPid(FDisplay, window);
        FMapped[window] = pid;
        return TEvent{TChange::Mapped, window, pid, at};
      }
      if (event.type == UnmapNotify || event.type == DestroyNotify) {
        const Window window =
            event.type == UnmapNotify ? event.xunmap.window : event.xdestroywindow.window;
        const auto mapped = FMapped.find(window);
        // An unmap followed by a destroy is reported once, as the first erased the entry.
        if (mapped == FMapped.end()) continue;
        const int pid = mapped->second;
        FMapped.erase(mapped);
        return TEvent{TChange::Unmapped, window, pid, at};
      }
    }
    // Reached only with the queue empty, since poll cannot see events Xlib has already read. Whole
    // milliseconds count, so 0.9 ms left gives 0 and ends the wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd descriptor{ConnectionNumber(FDisplay), POLLIN, 0};
    ::poll(&descriptor, 1, static_cast<int>(left));
  }
}

bool TWindowWatch::Painted(unsigned long window, int x, int y) {
  XImage* image = XGetImage(FDisplay, window, x, y, 1, 1, AllPlanes, ZPixmap);
  // A window that is gone or not viewable yields no image and counts as unpainted.
  if (image == nullptr) return false;
  const bool painted = XGetPixel(image, 0, 0) != 0;
  XDestroyImage(image);
  return painted;
}
