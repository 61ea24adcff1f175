#pragma once

#include "Text.h"

// Ends the process at once with `code`: no destructors, no buffered output flushed.
[[noreturn]] void ExitProcess(unsigned code);

// The running program's full executable path (/proc/self/exe resolved), the empty text when
// it cannot be determined.
UnicodeString GetModuleFileName();
