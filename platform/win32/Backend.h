#pragma once
// The parts of the Windows back end that the event loop's Init installs: windows, and text
// with memory fonts.

void InstallWin32WindowSystem();
void InstallGdiTextRenderer();
