#pragma once
// The Windows back end as a program installs it. Plain C++: no system header comes with it.

// Installs the back end's event loop (platform/EventLoop.h); call once, on the main thread,
// before anything uses the loop. InitEventLoop then initialises COM on the main thread (the
// shell link and the taskbar list need it) and installs the back end's window system and
// text renderer; message boxes are the system's own (MessageBoxW, from any thread).
void InstallWin32EventLoop();
