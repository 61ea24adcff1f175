#pragma once
// What a window manager sends when the user closes a window (WM_DELETE_WINDOW), sent to the
// X window `windowId` (decimal, as xdotool prints it) on the display that DISPLAY names.
// Kept apart because Xlib's macros clash with other headers.

#include <string>

// False when the display cannot be opened.
bool RequestClose(const std::string& windowId);
