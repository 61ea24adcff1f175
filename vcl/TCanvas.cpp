/*
 * Turns drawing calls in canvas coordinates into writes to the target's pixels. Fills and pictures
 * go pixel by pixel: Writable limits the loops where it is used, PixelAddress adds the origin and
 * tests target and clip, and Put stores the colour in the target's format. Text takes another
 * path: it is laid out into runs, and the renderer writes to the bitmap itself, so it is given
 * positions and a clip already in target coordinates. Measuring uses the same layout and font
 * description as drawing, which keeps widths and pen positions in step.
 */
#include "TCanvas.h"

#include <algorithm>

#include "BidiLine.h"
#include "platform/TextRenderer.h"

namespace {

// Adding 127 rounds to nearest. Alpha 255 gives exactly the source and 0 exactly the destination;
// source 200 at alpha 128 over 100 gives (25600 + 12700 + 127) / 255 = 150.
std::uint8_t Mix(int source, int alpha, int dest) {
  return static_cast<std::uint8_t>((source * alpha + dest * (255 - alpha) + 127) / 255);
}

std::uint8_t Grey(int r, int g, int b) {
  return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

FontDescription Describe(const TFont& font) {
  FontDescription d;
  d.Face = font.Name();
  d.Height = font.Height();
  d.Bold = (font.Style() & fsBold) != 0;
  d.Italic = (font.Style() & fsItalic) != 0;
  d.Underline = (font.Style() & fsUnderline) != 0;
  d.Antialiased = font.Quality() != TFontQuality::fqNonAntialiased;
  d.R = GetRValue(font.Color());
  d.G = GetGValue(font.Color());
  d.B = GetBValue(font.Color());
  return d;
}

// A line of one left-to-right run is drawn and measured as it is stored.
bool IsPlainLine(const TBidiLine& line, const UnicodeString& text) {
  return line.Runs.size() == 1 && line.Runs[0].Direction == TTextDirection::LeftToRight &&
         line.Runs[0].Length == text.size();
}

}  // namespace

TCanvas::TCanvas(TBitmap* target) : FTarget(target) {}

std::uint8_t* TCanvas::PixelAddress(int x, int y) const {
  if (FTarget == nullptr) return nullptr;
  const int tx = x + FOriginX;
  const int ty = y + FOriginY;
  // The clip is stored in target coordinates, so it is tested against the shifted point, not
  // against x and y.
  if (tx < 0 || ty < 0 || tx >= FTarget->Width() || ty >= FTarget->Height()) return nullptr;
  if (FClip && !FClip->Contains(tx, ty)) return nullptr;
  return FTarget->ScanLine(ty) +
         static_cast<size_t>(tx) * TBitmap::BytesPerPixel(FTarget->PixelFormat());
}

TRect TCanvas::Writable(const TRect& rect) const {
  if (FTarget == nullptr) return {};
  TRect area{0, 0, FTarget->Width(), FTarget->Height()};
  if (FClip) area = area.Intersect(*FClip);
  // Shifting by the negative origin brings the area into canvas coordinates: a 100 x 50 target
  // with origin (10, 5) can be written from (-10, -5) up to (90, 45).
  return rect.Intersect(area.Offset(-FOriginX, -FOriginY));
}

void TCanvas::Put(std::uint8_t* at, const TPixel& s, bool blend) const {
  // A copy mixes at full alpha, which replaces the old colour, yet still stores the source's own
  // alpha in the fourth byte below.
  const int a = blend ? s.A : 255;
  switch (FTarget->PixelFormat()) {
    case pf8bit: at[0] = Mix(Grey(s.R, s.G, s.B), a, at[0]); break;
    case pf32bit:
      // The coverage left open by the source is filled from the old alpha: 128 over 128 gives 128
      // + (128 * 127 + 127) / 255 = 192.
      at[3] = blend ? static_cast<std::uint8_t>(a + (at[3] * (255 - a) + 127) / 255) : s.A;
      [[fallthrough]];
    case pf24bit:
      at[0] = Mix(s.B, a, at[0]);
      at[1] = Mix(s.G, a, at[1]);
      at[2] = Mix(s.R, a, at[2]);
      break;
  }
}

void TCanvas::FillRect(const TRect& rect) {
  const TPixel fill{GetBValue(Brush.Color), GetGValue(Brush.Color), GetRValue(Brush.Color), 255};
  const TRect area = Writable(rect);
  for (int y = area.Top; y < area.Bottom; ++y) {
    for (int x = area.Left; x < area.Right; ++x) {
      if (std::uint8_t* at = PixelAddress(x, y)) Put(at, fill, false);
    }
  }
}

void TCanvas::CopyRect(const TRect& dest, const TGraphic& source, const TRect& sourceRect) {
  const int width = std::min(dest.Width(), sourceRect.Width());
  const int height = std::min(dest.Height(), sourceRect.Height());
  for (int j = 0; j < height; ++j) {
    const int sy = sourceRect.Top + j;
    if (sy < 0 || sy >= source.Height()) continue;
    for (int i = 0; i < width; ++i) {
      const int sx = sourceRect.Left + i;
      // Skipping instead of shifting keeps the columns aligned: with sourceRect.Left at -2, the
      // first two destination columns stay as they were and the third gets source column 0.
      if (sx < 0 || sx >= source.Width()) continue;
      if (std::uint8_t* at = PixelAddress(dest.Left + i, dest.Top + j)) {
        Put(at, source.PixelAt(sx, sy), false);
      }
    }
  }
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
  const bool blend = graphic.HasAlpha();
  // Moved by (-x, -y), the writable area is in the picture's own coordinates, so PixelAt is asked
  // only for pixels the picture has.
  const TRect area = Writable(Bounds(x, y, graphic.Width(), graphic.Height())).Offset(-x, -y);
  for (int j = area.Top; j < area.Bottom; ++j) {
    for (int i = area.Left; i < area.Right; ++i) {
      if (std::uint8_t* at = PixelAddress(x + i, y + j)) Put(at, graphic.PixelAt(i, j), blend);
    }
  }
}

void TCanvas::StretchDraw(const TRect& dest, const TGraphic& graphic) {
  // An empty destination must stop here, since its width and height are the divisors below.
  if (dest.IsEmpty() || graphic.Empty()) return;
  const bool blend = graphic.HasAlpha();
  const long long w = dest.Width();
  const long long h = dest.Height();
  const TRect area = Writable(dest).Offset(-dest.Left, -dest.Top);
  for (int j = area.Top; j < area.Bottom; ++j) {
    // The index counts from the top of the full destination even when clipped, so a partial
    // repaint picks the same source rows as a full one. The 64-bit product avoids overflow; with 4
    // source rows over 10, row 7 reads 7 * 4 / 10 = 2.
    const int sy = static_cast<int>(static_cast<long long>(j) * graphic.Height() / h);
    for (int i = area.Left; i < area.Right; ++i) {
      const int sx = static_cast<int>(static_cast<long long>(i) * graphic.Width() / w);
      if (std::uint8_t* at = PixelAddress(dest.Left + i, dest.Top + j)) {
        Put(at, graphic.PixelAt(sx, sy), blend);
      }
    }
  }
}

void TCanvas::TextOut(int x, int y, const UnicodeString& text) {
  if (FTarget == nullptr) return;
  const TRect whole{0, 0, FTarget->Width(), FTarget->Height()};
  TextRect(whole.Offset(-FOriginX, -FOriginY), x, y, text);
}

void TCanvas::TextRect(const TRect& rect, int x, int y, const UnicodeString& text) {
  ITextRenderer* renderer = TextRenderer();
  if (renderer == nullptr || text.empty()) return;
  const TRect area = Writable(rect).Offset(FOriginX, FOriginY);
  // A canvas without a target yields an empty area, so this test also guards the FTarget uses
  // below, and ScanLine(0) is sure to have a row.
  if (area.IsEmpty()) return;
  TextSurface surface;
  surface.Bits = FTarget->ScanLine(0);
  surface.Width = FTarget->Width();
  surface.Height = FTarget->Height();
  surface.BytesPerPixel = TBitmap::BytesPerPixel(FTarget->PixelFormat());
  surface.Stride = surface.Width * surface.BytesPerPixel;  // rows are contiguous
  const TextClip clip{area.Left, area.Top, area.Right, area.Bottom};
  const FontDescription font = Describe(Font);
  const TBidiLine line = LayoutBidiLine(text);
  if (IsPlainLine(line, text)) {
    renderer->DrawText(surface, clip, x + FOriginX, y + FOriginY, text, font);
    return;
  }
  // Each run starts where the one before it ended: from 5, a run 30 wide puts the next at 35. The
  // width must be measured on the reordered text with the same font that drew it.
  int penX = x + FOriginX;
  for (const TTextRun& run : line.Runs) {
    const UnicodeString drawn = RunText(text, run);
    renderer->DrawText(surface, clip, penX, y + FOriginY, drawn, font);
    penX += renderer->MeasureText(drawn, font).Width;
  }
}

int TCanvas::TextWidth(const UnicodeString& text) const { return TextExtentOf(text).Width; }

int TCanvas::TextHeight(const UnicodeString& text) const { return TextExtentOf(text).Height; }

TextExtent TCanvas::TextExtentOf(const UnicodeString& text) const {
  ITextRenderer* renderer = TextRenderer();
  if (renderer == nullptr) return {};
  const FontDescription font = Describe(Font);
  const TBidiLine line = LayoutBidiLine(text);
  if (IsPlainLine(line, text)) return renderer->MeasureText(text, font);
  // The runs side by side: their widths add up, the cell and the ink are those of the
  // tallest.
  TextExtent whole = renderer->MeasureText(u"", font);
  // The first run with ink replaces the starting ink rows instead of being merged with them. Later
  // ones widen the range: 4 to 12 followed by 2 to 10 gives 2 to 12.
  bool inked = false;
  for (const TTextRun& run : line.Runs) {
    const TextExtent part = renderer->MeasureText(RunText(text, run), font);
    whole.Width += part.Width;
    whole.Height = std::max(whole.Height, part.Height);
    if (part.InkBottom <= part.InkTop) continue;
    whole.InkTop = inked ? std::min(whole.InkTop, part.InkTop) : part.InkTop;
    whole.InkBottom = inked ? std::max(whole.InkBottom, part.InkBottom) : part.InkBottom;
    inked = true;
  }
  return whole;
}
