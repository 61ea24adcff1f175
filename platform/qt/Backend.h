#pragma once
// The parts of the window-system back end that the event loop's Init installs once the Qt
// application object exists: windows, text and memory fonts, message box windows.

void InstallWindowSystem();
void InstallTextRenderer();
void InstallMessageBoxPresenter();
