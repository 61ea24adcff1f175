/*
 * Keeps the pixels in one contiguous block, rows without padding, whose size is width * height *
 * bytes per pixel. Resizing and format conversion each build a new block and then install it
 * together with the fields that describe it, so pointers taken earlier from ScanLine or Rows no
 * longer hold. The canvas is made on first use and keeps the bitmap's address rather than the
 * block's, so it survives a resize, while copied and moved bitmaps start without one.
 */
#include "TBitmap.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Exception.h"
#include "TCanvas.h"

namespace {

// The weights add up to 1000 and the 500 rounds to nearest: pure red gives (299 * 255 + 500) /
// 1000 = 76, and white stays 255.
std::uint8_t Grey(const TPixel& p) {
  return static_cast<std::uint8_t>((299 * p.R + 587 * p.G + 114 * p.B + 500) / 1000);
}

}  // namespace

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format) : FFormat(format) {
  // SetSize reads FFormat for the block's size, so the initializer list has to set the format
  // first.
  SetSize(width, height);
}

TBitmap::TBitmap(const TBitmap& other)
    : TGraphic(),
      FWidth(other.FWidth),
      FHeight(other.FHeight),
      FFormat(other.FFormat),
      FPixels(other.FPixels) {}

TBitmap::TBitmap(TBitmap&& other) noexcept
    : TGraphic(),
      FWidth(other.FWidth),
      FHeight(other.FHeight),
      FFormat(other.FFormat),
      FPixels(std::move(other.FPixels)) {
  // With zero dimensions the emptied source stays consistent, and its ScanLine rejects every row.
  other.FWidth = 0;
  other.FHeight = 0;
  other.FPixels.clear();
}

TBitmap::~TBitmap() = default;

int TBitmap::BytesPerPixel(TPixelFormat format) {
  switch (format) {
    case pf8bit: return 1;
    case pf24bit: return 3;
    case pf32bit: return 4;
  }
  return 3;
}

void TBitmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == FWidth && height == FHeight) return;
  const int bpp = BytesPerPixel(FFormat);
  std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * bpp, 0);
  const int keepWidth = std::min(width, FWidth);
  const int keepHeight = std::min(height, FHeight);
  for (int y = 0; y < keepHeight; ++y) {
    // Row offsets differ between the two blocks: going from 4 to 2 columns at 24 bits, row 1 moves
    // from byte 12 to byte 6.
    std::memcpy(pixels.data() + static_cast<size_t>(y) * width * bpp,
                FPixels.data() + static_cast<size_t>(y) * FWidth * bpp,
                static_cast<size_t>(keepWidth) * bpp);
  }
  FPixels = std::move(pixels);
  FWidth = width;
  FHeight = height;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == FFormat) return;
  const int bpp = BytesPerPixel(format);
  std::vector<std::uint8_t> pixels(static_cast<size_t>(FWidth) * FHeight * bpp, 0);
  for (int y = 0; y < FHeight; ++y) {
    for (int x = 0; x < FWidth; ++x) {
      const TPixel p = PixelAt(x, y);
      std::uint8_t* out = pixels.data() + (static_cast<size_t>(y) * FWidth + x) * bpp;
      if (format == pf8bit) {
        out[0] = Grey(p);
      } else {
        out[0] = p.B;
        out[1] = p.G;
        out[2] = p.R;
        if (format == pf32bit) out[3] = FFormat == pf32bit ? ScanLine(y)[x * 4 + 3] : 255;
      }
    }
  }
  // PixelAt decodes by FFormat and reads FPixels, so both change only after the last pixel is
  // converted.
  FPixels = std::move(pixels);
  FFormat = format;
}

std::uint8_t* TBitmap::ScanLine(int y) {
  return const_cast<std::uint8_t*>(std::as_const(*this).ScanLine(y));
}

const std::uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= FHeight) throw Exception(u"Scan line index out of range");
  return FPixels.data() + static_cast<size_t>(y) * FWidth * BytesPerPixel(FFormat);
}

TCanvas& TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(this);
  return *FCanvas;
}

TPixel TBitmap::PixelAt(int x, int y) const {
  const int bpp = BytesPerPixel(FFormat);
  // There is no range check here; the caller keeps x and y inside the bitmap.
  const std::uint8_t* p = FPixels.data() + (static_cast<size_t>(y) * FWidth + x) * bpp;
  if (FFormat == pf8bit) return {p[0], p[0], p[0], 255};
  return {p[0], p[1], p[2], 255};
}

TPixelRows TBitmap::Rows() const {
  const int bpp = BytesPerPixel(FFormat);
  return {FPixels.data(), static_cast<std::ptrdiff_t>(FWidth) * bpp, bpp, nullptr, 0};
}

std::unique_ptr<TGraphic> TBitmap::Clone() const { return std::make_unique<TBitmap>(*this); }
