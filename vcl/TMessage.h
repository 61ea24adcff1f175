#pragma once
// Window messages as a form's `Dispatch` receives them, with the few message numbers, hit-test
// answers and parameter packings the system uses. Coordinates packed into an LPARAM are two
// signed 16-bit values, x in the low word and y in the high word.

#include <cstdint>

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct TMessage {
  unsigned Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

enum : unsigned {
  WM_MOVE = 0x0003,       // LParam: the window's new left and top on the screen
  WM_CLOSE = 0x0010,      // the user or the system asks the window to close
  WM_NCHITTEST = 0x0084,  // LParam: the pointer's screen position; Result: an HT* answer
  WM_KEYDOWN = 0x0100     // WParam: the key's virtual-key code (platform/WinTypes.h)
};

enum : LRESULT { HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2 };

constexpr LPARAM MAKELPARAM(int low, int high) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(low) & 0xFFFFu) |
                             ((static_cast<std::uint32_t>(high) & 0xFFFFu) << 16));
}
constexpr int GET_X_LPARAM(LPARAM value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}
constexpr int GET_Y_LPARAM(LPARAM value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((value >> 16) & 0xFFFF));
}
