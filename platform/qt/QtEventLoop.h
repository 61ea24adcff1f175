#pragma once
// The Qt back end as a program installs it. Plain C++: no Qt header comes with it.

// Installs the back end's event loop (platform/EventLoop.h); call once, on the main thread,
// before anything uses the loop. InitEventLoop then starts Qt and installs the back end's
// window system, text renderer and message-box windows.
void InstallQtEventLoop();
