#pragma once
// A picture being drawn: premultiplied float RGBA, composited in the usual source-over way.
// Colours handed in are straight (not premultiplied) in [0, 1]. Export turns the picture
// into the 8-bit straight RGBA or RGB rows a PNG stores.

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/skinart/TMask.h"

namespace skinart {

struct TRgba {
  float R = 0.f, G = 0.f, B = 0.f, A = 1.f;
};

// "#rrggbb" style literals, written as 0xRRGGBB.
TRgba Hex(std::uint32_t rgb, float alpha = 1.f);
TRgba Mix(TRgba a, TRgba b, float t);
TRgba Lighter(TRgba c, float amount);  // towards white
TRgba Darker(TRgba c, float amount);   // towards black

using TPaint = std::function<TRgba(float x, float y)>;
TPaint Solid(TRgba c);
// Linear gradient from `top` at y0 to `bottom` at y1, clamped beyond.
TPaint VerticalGradient(float y0, TRgba top, float y1, TRgba bottom);
// Gradient through several stops at y positions, sorted ascending.
TPaint VerticalStops(std::vector<std::pair<float, TRgba>> stops);

class TRaster {
 public:
  TRaster(int width, int height);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

  // Source-over with the paint's colour, coverage from the mask times `opacity`.
  void Fill(const TMask& mask, const TPaint& paint, float opacity = 1.f);
  void Fill(const TMask& mask, TRgba colour, float opacity = 1.f) {
    Fill(mask, Solid(colour), opacity);
  }
  // Screen blend of a light within the picture's existing alpha: brightens what is there,
  // never adds coverage. Used for glows that must not change the outline.
  void Screen(const TMask& mask, TRgba light, float opacity = 1.f);
  // Scales every pixel (colour and alpha) by the mask: cuts the picture to a shape.
  void Clip(const TMask& mask);
  // Adds a faint per-pixel grain of +-amount to the colour, the same on every run.
  void Grain(const TMask& mask, float amount, std::uint32_t seed);

  // Source-over of another picture with its top-left corner at (left, top), cut to its
  // first `width` columns when width is not negative.
  void Draw(const TRaster& picture, int left, int top, int width = -1);

  float AlphaAt(int x, int y) const { return FPixels[Index(x, y)].A; }
  TRgba StraightAt(int x, int y) const;

  // Rows of straight 8-bit RGBA (4 bytes a pixel) or, for opaque pictures, RGB (3 bytes).
  // Pure white is stored as 254 grey: the interactive window treats white as transparent.
  std::vector<std::uint8_t> ToRgba8() const;
  std::vector<std::uint8_t> ToRgb8() const;

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * FWidth + x; }

  int FWidth;
  int FHeight;
  std::vector<TRgba> FPixels;  // premultiplied
};

}  // namespace skinart
