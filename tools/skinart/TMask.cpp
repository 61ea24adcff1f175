/*
 * Makes coverage masks from distance functions and derives new masks from old ones. Each operation
 * returns a fresh mask and leaves its operands unchanged, so calls can be chained. Reads go
 * through At, which yields 0 outside the plane, and writes go through the unchecked Ref, so loops
 * must stay within the result's own size.
 */
#include "tools/skinart/TMask.h"

#include <algorithm>
#include <cmath>

namespace skinart {

// Coverage is 0.5 minus the distance at the pixel centre: 0.5 pixels inside gives 1, on the
// outline 0.5, and 0.25 outside 0.25.
TMask TMask::FromShape(int width, int height, const TDistance& distance) {
  TMask mask(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      mask.Ref(x, y) = std::clamp(0.5f - distance(x + 0.5f, y + 0.5f), 0.f, 1.f);
  return mask;
}

// Taking the absolute distance folds inside onto outside, so points within half the stroke width
// of the outline become negative.
TMask TMask::FromOutline(int width, int height, const TDistance& distance, float strokeWidth) {
  return FromShape(width, height,
                   [&](float x, float y) { return std::fabs(distance(x, y)) - strokeWidth / 2.f; });
}

TMask TMask::Blurred(float sigma) const {
  if (sigma <= 0.f) return *this;
  // Three standard deviations hold nearly all of the Gaussian's weight; sigma 1.2 gives radius 4
  // and 9 weights.
  const int radius = static_cast<int>(std::ceil(sigma * 3.f));
  std::vector<float> kernel(2 * radius + 1);
  float sum = 0.f;
  for (int i = -radius; i <= radius; ++i) {
    kernel[i + radius] = std::exp(-(i * i) / (2.f * sigma * sigma));
    sum += kernel[i + radius];
  }
  // Weights summing to 1 keep a uniform area at its level, away from the edges.
  for (float& k : kernel) k /= sum;

  // A Gaussian is separable, so a row pass followed by a column pass equals the full square kernel
  // at far less cost. The second pass must read the finished first one.
  TMask across(FWidth, FHeight);
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x) {
      float v = 0.f;
      for (int i = -radius; i <= radius; ++i) v += kernel[i + radius] * At(x + i, y);
      across.Ref(x, y) = v;
    }
  TMask result(FWidth, FHeight);
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x) {
      float v = 0.f;
      for (int i = -radius; i <= radius; ++i) v += kernel[i + radius] * across.At(x, y + i);
      result.Ref(x, y) = v;
    }
  return result;
}

TMask TMask::Shifted(int dx, int dy) const {
  TMask result(FWidth, FHeight);
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x) result.Ref(x, y) = At(x - dx, y - dy);
  return result;
}

// The result has this mask's size; where the other mask does not reach, it counts as 0 and clears
// the product.
TMask TMask::Times(const TMask& other) const {
  TMask result(FWidth, FHeight);
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x) result.Ref(x, y) = At(x, y) * other.At(x, y);
  return result;
}

TMask TMask::Minus(const TMask& other) const {
  TMask result(FWidth, FHeight);
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x) result.Ref(x, y) = At(x, y) * (1.f - other.At(x, y));
  return result;
}

TMask TMask::Union(const TMask& other) const {
  TMask result(FWidth, FHeight);
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x) {
      // Two half-covered pixels give 0.5 + 0.5 - 0.25 = 0.75, so the result never exceeds 1.
      const float a = At(x, y), b = other.At(x, y);
      result.Ref(x, y) = a + b - a * b;
    }
  return result;
}

TMask TMask::Inverted() const {
  TMask result(FWidth, FHeight);
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x) result.Ref(x, y) = 1.f - At(x, y);
  return result;
}

TMask TMask::Scaled(float factor) const {
  TMask result(FWidth, FHeight);
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x) result.Ref(x, y) = std::clamp(At(x, y) * factor, 0.f, 1.f);
  return result;
}

// Parts falling outside the new size are cut off, and negative offsets are allowed.
TMask TMask::PlacedIn(int width, int height, int left, int top) const {
  TMask result(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) result.Ref(x, y) = At(x - left, y - top);
  return result;
}

}  // namespace skinart
