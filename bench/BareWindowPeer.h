#pragma once
// The start-up benchmark's Qt side: its peer, a bare Qt 6 window showing one PNG, and the wait
// for the launcher's own windows to be painted. The benchmark's main thread runs Qt's loop
// (Application->Initialize started it).

#include <cstdint>
#include <functional>
#include <vector>

// Seconds from nothing to the first painted frame of a frameless, translucent 849 x 645
// top-level widget that decodes `png` and paints it: the least any skinned start-up does.
double BareWindowStartup(const std::vector<std::uint8_t>& png);

// Runs `show`, then Qt's events until `windows` different top-level windows have been painted
// since `show` began (a paint that has been delivered has been carried out).
void ShowAndWaitForPaint(const std::function<void()>& show, int windows);
