#pragma once

// Ends the process at once with `code`: no destructors, no buffered output flushed.
[[noreturn]] void ExitProcess(unsigned code);
