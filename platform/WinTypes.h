#pragma once
// The plain value types that the platform's call shapes share.

#include <cstdint>

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using HANDLE = void*;
using HWND = void*;  // a top-level window; null for none

struct POINT {
  int x = 0;
  int y = 0;
};

struct SIZE {
  int cx = 0;
  int cy = 0;
};

// Virtual-key codes of the keys the system reacts to (platform/WindowSystem.h reports them).
enum : unsigned { VK_RETURN = 0x0D, VK_ESCAPE = 0x1B };
