#pragma once
// Test fixture: a parent for controls that is nothing but a 32-bit back buffer, so tests can
// read the pixels a control painted. Colours are read back as 0xRRGGBB.

#include <cstdint>
#include <vector>

#include "vcl/TBitmap.h"
#include "vcl/TControlParent.h"

class TestSurface : public TControlParent {
 public:
  static constexpr TColor Backdrop = 0x5A5A5A;  // RGB(90, 90, 90)

  TestSurface(int width, int height) : FBuffer(width, height, pf32bit) {
    RepaintRect({0, 0, width, height});
    changes.clear();
  }

  TBitmap& BackBuffer() override { return FBuffer; }
  TColor BackgroundColor() const override { return Backdrop; }
  void BackBufferChanged(const TRect& rect) override { changes.push_back(rect); }

  // 0xRRGGBB of the back buffer's pixel.
  std::uint32_t Rgb(int x, int y) const {
    const std::uint8_t* p = FBuffer.ScanLine(y) + x * 4;
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  }

  std::vector<TRect> changes;

 private:
  TBitmap FBuffer;
};
