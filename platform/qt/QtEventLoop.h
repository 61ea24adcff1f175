#pragma once
// The Qt back end as a program installs it. Plain C++: no Qt header comes with it.

// When the font database (the system's fonts, through fontconfig) is loaded: by the first use
// of a font, or on a thread of its own as soon as Qt has started, while the program does
// other work (the first text then waits for that thread). Loading reads the environment, so
// Ahead is for a program that sets no environment variable once the loop has started, as the
// launcher; another thread's setenv would race it.
enum class TFontLoading { OnFirstUse, Ahead };

// Installs the back end's event loop (platform/EventLoop.h); call once, on the main thread,
// before anything uses the loop. InitEventLoop then starts Qt and installs the back end's
// window system, text renderer and message-box windows.
void InstallQtEventLoop(TFontLoading fonts = TFontLoading::OnFirstUse);
