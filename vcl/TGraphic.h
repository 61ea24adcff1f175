#pragma once
// A picture that a canvas can draw: a bitmap or a PNG image. Canvases read a picture through
// `Rows`, the layout of its pixel rows, and run their loops over whole rows of it; `PixelAt`
// reads one pixel for code outside the drawing loops.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "TObject.h"

struct TPixel {
  std::uint8_t B = 0;
  std::uint8_t G = 0;
  std::uint8_t R = 0;
  std::uint8_t A = 255;
};

// Where a picture's pixels lie: colour rows of `ColorBytes` per pixel (1: a grey level for
// B, G and R alike; 3 or 4: B, G, R first) and, when `Alpha` is set, an alpha plane of one
// byte per pixel; without it every pixel is opaque. Borrowed from the picture: valid until it
// changes.
struct TPixelRows {
  const std::uint8_t* Color = nullptr;
  std::ptrdiff_t ColorStride = 0;
  int ColorBytes = 3;
  const std::uint8_t* Alpha = nullptr;
  std::ptrdiff_t AlphaStride = 0;
};

class TGraphic : public TObject {
 public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  bool Empty() const { return Width() <= 0 || Height() <= 0; }
  // `x` and `y` must lie inside the picture. A is 255 for pictures without alpha.
  virtual TPixel PixelAt(int x, int y) const = 0;
  // True when drawing should blend by the picture's alpha; then `Rows` has an alpha plane.
  virtual bool HasAlpha() const = 0;
  virtual TPixelRows Rows() const = 0;
  virtual std::unique_ptr<TGraphic> Clone() const = 0;
};
