/*
 * Opens its own X connection for one call, reads the window's icon property and copies out its
 * first picture, leaving the result empty when a check fails.
 */
#include "tests/e2e/WindowIcon.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

std::vector<std::uint32_t> WindowIcon(const std::string& windowId) {
  std::vector<std::uint32_t> icon;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return icon;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so up to 4194304 items are read.
  const int status =
      XGetWindowProperty(display, std::stoul(windowId), XInternAtom(display, "_NET_WM_ICON", False),
                         0, 1 << 22, False, XA_CARDINAL, &type, &format, &count, &after, &data);
  if (status == Success && data != nullptr && format == 32 && count >= 2) {
    // Xlib hands 32-bit items over as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    const unsigned long pixels = items[0] * items[1];
    // A 16x16 picture needs 256 items after its two sizes, so count must be at least 258; later
    // pictures are ignored. The count >= 2 test above keeps this subtraction from wrapping.
    if (pixels <= count - 2) {
      for (unsigned long i = 0; i < 2 + pixels; ++i) {
        icon.push_back(static_cast<std::uint32_t>(items[i]));
      }
    }
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return icon;
}
