/*
 * Keeps one window-system pointer, null until set and never deleted here.
 */
#include "WindowSystem.h"

namespace {
IWindowSystem* installed = nullptr;  // main thread only
}

void SetWindowSystem(IWindowSystem* system) { installed = system; }
IWindowSystem* WindowSystem() { return installed; }
