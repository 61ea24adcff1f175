#pragma once
// A picture that a canvas can draw: a bitmap or a PNG image. Canvases read pictures pixel by
// pixel through `PixelAt`, so drawing needs no knowledge of how a picture stores its pixels.

#include <cstdint>
#include <memory>

#include "TObject.h"

struct TPixel {
  std::uint8_t B = 0;
  std::uint8_t G = 0;
  std::uint8_t R = 0;
  std::uint8_t A = 255;
};

class TGraphic : public TObject {
 public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  bool Empty() const { return Width() <= 0 || Height() <= 0; }
  // `x` and `y` must lie inside the picture. A is 255 for pictures without alpha.
  virtual TPixel PixelAt(int x, int y) const = 0;
  // True when drawing should blend by the picture's alpha.
  virtual bool HasAlpha() const = 0;
  virtual std::unique_ptr<TGraphic> Clone() const = 0;
};
