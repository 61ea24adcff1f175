#pragma once
// The icon that an X window offers the taskbar (_NET_WM_ICON) on the display that DISPLAY
// names. Kept apart because Xlib's macros clash with other headers.

#include <cstdint>
#include <string>
#include <vector>

// The first picture of the property of `windowId` (decimal, as xdotool prints it): width,
// height, then width x height pixels as 0xAARRGGBB, not premultiplied. Empty when the window
// has no icon or the display cannot be opened.
std::vector<std::uint32_t> WindowIcon(const std::string& windowId);
