#pragma once
// Drawing into a bitmap. A canvas borrows its target bitmap and may be given an origin (where
// the canvas's (0, 0) lies in the bitmap) and a clip rectangle (in bitmap coordinates); a
// control's canvas is the parent's back buffer seen through the control's bounds. A canvas
// without a target draws nothing.
//
// Pixel arithmetic, the same for every operation that blends: with source colour s, alpha a
// and destination colour d, the result is (s * a + d * (255 - a) + 127) / 255, and a 32-bit
// target's fourth byte becomes a + (d_alpha * (255 - a) + 127) / 255. Operations that copy
// write the source's colour and, into a 32-bit target, its alpha (255 for opaque sources).
// An 8-bit target receives the grey level of the colour.
//
// Text goes through the back end's text renderer (platform/TextRenderer.h) in `Font`, blended
// over the target (the brush is not painted behind it); without a renderer it draws nothing
// and measures 0. A line is drawn in bidirectional order (vcl/BidiLine.h): run by run from
// the left, each run in its own direction, so right-to-left text and text inserted into it
// read the same on every back end.

#include <optional>

#include "TBitmap.h"
#include "TColor.h"
#include "TFont.h"
#include "TRect.h"
#include "platform/TextRenderer.h"

class TCanvas;
// A device context, as the window calls take one: the canvas itself.
using HDC = TCanvas*;

struct TBrush {
  TColor Color = clWhite;
};

class TCanvas {
 public:
  explicit TCanvas(TBitmap* target = nullptr);  // borrowed: the bitmap outlives its canvas

  TBitmap* Target() const { return FTarget; }
  void SetTarget(TBitmap* target) { FTarget = target; }
  void SetOrigin(int x, int y) {
    FOriginX = x;
    FOriginY = y;
  }
  // In target coordinates; no clip means the whole target.
  void SetClipRect(std::optional<TRect> clip) { FClip = clip; }

  HDC Handle() { return this; }

  TBrush Brush;
  TFont Font;

  void FillRect(const TRect& rect);
  // Straight copy of `source`'s pixels in `sourceRect` to `dest`, pixel for pixel from the
  // top-left corners: no blending and no scaling. Copies the part both rectangles share that
  // lies inside the source picture; the rest of `dest` keeps what it had.
  void CopyRect(const TRect& dest, const TGraphic& source, const TRect& sourceRect);
  // The whole picture at its own size, blended by its alpha when it has one.
  void Draw(int x, int y, const TGraphic& graphic);
  // The picture scaled to `dest` (nearest source pixel: column (dx * w) / dest width), blended
  // by its alpha when it has one. An empty `dest` draws nothing.
  void StretchDraw(const TRect& dest, const TGraphic& graphic);

  // One line of text with the top-left corner of its cell at (x, y).
  void TextOut(int x, int y, const UnicodeString& text);
  // As TextOut, touching nothing outside `rect` (canvas coordinates).
  void TextRect(const TRect& rect, int x, int y, const UnicodeString& text);
  int TextWidth(const UnicodeString& text) const;
  // The height of the font's character cell.
  int TextHeight(const UnicodeString& text) const;
  // Width, cell height and the rows the ink covers (platform/TextRenderer.h).
  TextExtent TextExtentOf(const UnicodeString& text) const;

 private:
  // The target pixel for canvas point (x, y), or nullptr outside target and clip.
  std::uint8_t* PixelAddress(int x, int y) const;
  // The part of `rect` (canvas coordinates) that can be written: inside target and clip.
  TRect Writable(const TRect& rect) const;
  void Put(std::uint8_t* at, const TPixel& source, bool blend) const;

  TBitmap* FTarget;
  int FOriginX = 0;
  int FOriginY = 0;
  std::optional<TRect> FClip;
};
