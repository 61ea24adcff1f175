#pragma once
// A device-independent bitmap with 8, 24 or 32 bits per pixel, rows top to bottom.
// 24-bit pixels are B, G, R; 32-bit pixels are B, G, R and a fourth byte (alpha where the
// user of the bitmap gives it that meaning); 8-bit pixels are grey levels (0 black, 255
// white), which is what the masks of the system need. Drawing a bitmap ignores its fourth
// byte: a bitmap is opaque.

#include <cstdint>
#include <memory>
#include <vector>

#include "TGraphic.h"

enum TPixelFormat { pf8bit, pf24bit, pf32bit };

class TCanvas;

class TBitmap : public TGraphic {
 public:
  TBitmap();
  TBitmap(int width, int height, TPixelFormat format);
  TBitmap(const TBitmap& other);
  // Takes the other's pixels, which is left empty; the canvas is not taken (each bitmap's
  // canvas draws into that bitmap).
  TBitmap(TBitmap&& other) noexcept;
  ~TBitmap() override;

  TPixelFormat PixelFormat() const { return FFormat; }
  // Converts the pixels that are there to the new format (grey levels from the colour's
  // luminance; a new fourth byte is 255).
  void SetPixelFormat(TPixelFormat format);
  static int BytesPerPixel(TPixelFormat format);

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  // Keeps the pixels of the part that old and new size share; new pixels are 0.
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, FHeight); }
  void SetHeight(int height) { SetSize(FWidth, height); }

  // The first byte of row `y`; raises an error for a row outside the bitmap.
  std::uint8_t* ScanLine(int y);
  const std::uint8_t* ScanLine(int y) const;

  // Canvas drawing into this bitmap; owned by the bitmap.
  TCanvas& Canvas();

  TPixel PixelAt(int x, int y) const override;
  bool HasAlpha() const override { return false; }
  TPixelRows Rows() const override;
  std::unique_ptr<TGraphic> Clone() const override;

 private:
  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FFormat = pf24bit;
  std::vector<std::uint8_t> FPixels;
  std::unique_ptr<TCanvas> FCanvas;
};
