/*
 * Turns shape geometry into closures that return a pixel distance, negative inside. Each closure
 * captures its arguments by value, so it outlives the caller's variables, and its arithmetic runs
 * afresh for each sampled point.
 */
#include "tools/skinart/Shapes.h"

#include <algorithm>
#include <cmath>

namespace skinart {

TDistance RoundedBox(TBox box, float radius) {
  return [=](float x, float y) {
    const float hw = box.Width() / 2.f - radius, hh = box.Height() / 2.f - radius;
    const float qx = std::fabs(x - box.CentreX()) - hw, qy = std::fabs(y - box.CentreY()) - hh;
    // In a 10 x 10 box with radius 2, the middle of the right edge has qx = 2 and qy = -3, giving
    // 2 + 0 - 2 = 0.
    const float outside = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f));
    return outside + std::min(std::max(qx, qy), 0.f) - radius;
  };
}

TDistance Circle(float cx, float cy, float radius) {
  return [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; };
}

TDistance Ellipse(float cx, float cy, float rx, float ry) {
  return [=](float x, float y) {
    const float nx = (x - cx) / rx, ny = (y - cy) / ry;
    // First-order distance: the implicit function over the length of its gradient.
    const float g = std::hypot(nx / rx, ny / ry);
    // The gradient vanishes at the centre, where the outline is the smaller radius away.
    return g > 0.f ? (nx * nx + ny * ny - 1.f) / (2.f * g) : -std::min(rx, ry);
  };
}

TDistance Segment(float x0, float y0, float x1, float y1, float thickness) {
  return [=](float x, float y) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float len2 = dx * dx + dy * dy;
    // Clamping t makes the round caps; coinciding end points give t = 0, a dot.
    const float t = len2 > 0.f ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.f, 1.f) : 0.f;
    return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) - thickness / 2.f;
  };
}

TDistance Diamond(float cx, float cy, float rx, float ry) {
  return [=](float x, float y) {
    // |x/rx| + |y/ry| = 1, scaled to pixels along the edge normal.
    const float k = std::fabs(x - cx) / rx + std::fabs(y - cy) / ry - 1.f;
    return k / std::hypot(1.f / rx, 1.f / ry);
  };
}

}  // namespace skinart
