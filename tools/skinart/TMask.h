#pragma once
// A coverage plane: one float in [0, 1] per pixel, the shape of whatever is drawn next.
// Masks are built from signed-distance shapes (anti-aliased by their distance to the pixel
// centre), from rendered glyphs, or from other masks (blur, union, product), and are then
// painted onto a TRaster.

#include <functional>
#include <vector>

namespace skinart {

// Signed distance from the pixel centre (x + 0.5, y + 0.5) to a shape's outline; negative
// inside. A distance field gives exact one-pixel anti-aliasing at any size.
using TDistance = std::function<float(float x, float y)>;

class TMask {
 public:
  TMask() = default;
  TMask(int width, int height) : FWidth(width), FHeight(height), FCover(width * height, 0.f) {}

  static TMask FromShape(int width, int height, const TDistance& distance);
  // The band `strokeWidth` wide centred on the outline of `distance`.
  static TMask FromOutline(int width, int height, const TDistance& distance, float strokeWidth);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  float At(int x, int y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0.f;
    return FCover[y * FWidth + x];
  }
  float& Ref(int x, int y) { return FCover[y * FWidth + x]; }

  // Gaussian blur with standard deviation `sigma`; pixels beyond the edge count as empty.
  TMask Blurred(float sigma) const;
  // The mask moved by (dx, dy) whole pixels, same size.
  TMask Shifted(int dx, int dy) const;
  TMask Times(const TMask& other) const;
  TMask Minus(const TMask& other) const;  // this * (1 - other)
  TMask Union(const TMask& other) const;
  TMask Inverted() const;
  TMask Scaled(float factor) const;
  // This mask copied into a new empty one of the given size, its top-left corner at (left, top).
  TMask PlacedIn(int width, int height, int left, int top) const;

 private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<float> FCover;
};

}  // namespace skinart
