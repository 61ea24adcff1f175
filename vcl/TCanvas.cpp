#include "TCanvas.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "BidiLine.h"
#include "platform/TextRenderer.h"

namespace {

// The blend of the file comment for 0 < a < 255; at 0 it keeps `dest`, at 255 it gives
// `source`, which the row loops below take as shortcuts.
inline std::uint8_t Mix(unsigned source, unsigned alpha, unsigned dest) {
  return static_cast<std::uint8_t>((source * alpha + dest * (255 - alpha) + 127) / 255);
}

inline std::uint8_t Grey(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// One row of a drawing: `count` target pixels from `dest` on, the i-th taking the source
// pixel at column `columns[i]` (Mapped) or i of the source row `color` (and `alpha`).
// Sources of SourceBytes 1 are grey levels; the fourth byte of a 4-byte source is not read.
template <int SourceBytes, int TargetBytes, bool Blend, bool Alpha, bool Mapped>
void DrawRow(std::uint8_t* dest, const std::uint8_t* color, const std::uint8_t* alpha,
             const int* columns, int count) {
  for (int i = 0; i < count; ++i, dest += TargetBytes) {
    const int x = Mapped ? columns[i] : i;
    const std::uint8_t* c = color + static_cast<std::ptrdiff_t>(x) * SourceBytes;
    const unsigned b = c[0];
    const unsigned g = SourceBytes == 1 ? c[0] : c[1];
    const unsigned r = SourceBytes == 1 ? c[0] : c[2];
    const unsigned a = Alpha ? alpha[x] : 255u;
    if constexpr (Blend) {
      if (a == 0) continue;
      if (a != 255) {
        if constexpr (TargetBytes == 1) {
          dest[0] = Mix(Grey(r, g, b), a, dest[0]);
        } else {
          dest[0] = Mix(b, a, dest[0]);
          dest[1] = Mix(g, a, dest[1]);
          dest[2] = Mix(r, a, dest[2]);
          if constexpr (TargetBytes == 4) {
            dest[3] = static_cast<std::uint8_t>(a + (dest[3] * (255 - a) + 127) / 255);
          }
        }
        continue;
      }
    }
    if constexpr (TargetBytes == 1) {
      dest[0] = SourceBytes == 1 ? c[0] : Grey(r, g, b);
    } else {
      dest[0] = static_cast<std::uint8_t>(b);
      dest[1] = static_cast<std::uint8_t>(g);
      dest[2] = static_cast<std::uint8_t>(r);
      if constexpr (TargetBytes == 4) dest[3] = static_cast<std::uint8_t>(a);
    }
  }
}

// A straight copy between rows of one layout: grey to grey, B, G, R to B, G, R.
template <int Bytes>
void CopyRow(std::uint8_t* dest, const std::uint8_t* color, const std::uint8_t*, const int*,
             int count) {
  std::memcpy(dest, color, static_cast<std::size_t>(count) * Bytes);
}

// B, G, R rows to opaque B, G, R, A, four pixels (twelve source bytes) at a time.
void ExpandRow(std::uint8_t* dest, const std::uint8_t* color, const std::uint8_t*, const int*,
               int count) {
  constexpr std::uint64_t Opaque = 0xFF000000FF000000ull;
  constexpr std::uint64_t Colour = 0xFFFFFFull;
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    // Little-endian: low = B0 G0 R0 B1 G1 R1 B2 G2, high = R2 B3 G3 R3.
    std::uint64_t low;
    std::uint32_t high;
    std::memcpy(&low, color + static_cast<std::ptrdiff_t>(i) * 3, 8);
    std::memcpy(&high, color + static_cast<std::ptrdiff_t>(i) * 3 + 8, 4);
    const std::uint64_t first = (low & Colour) | (((low >> 24) & Colour) << 32) | Opaque;
    const std::uint64_t second = (((low >> 48) | (std::uint64_t{high} << 16)) & Colour) |
                                 (std::uint64_t{high >> 8} << 32) | Opaque;
    std::memcpy(dest + static_cast<std::ptrdiff_t>(i) * 4, &first, 8);
    std::memcpy(dest + static_cast<std::ptrdiff_t>(i) * 4 + 8, &second, 8);
  }
  for (; i < count; ++i) {
    const std::uint8_t* c = color + static_cast<std::ptrdiff_t>(i) * 3;
    std::uint8_t* d = dest + static_cast<std::ptrdiff_t>(i) * 4;
    d[0] = c[0];
    d[1] = c[1];
    d[2] = c[2];
    d[3] = 255;
  }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LAUNCHER_SSSE3_ROWS 1
// ExpandRow with one byte shuffle per four pixels, on processors that have it. A 16-byte load
// takes four bytes beyond its four pixels, so the last pixels of the row go the portable way.
__attribute__((target("ssse3"))) void ExpandRowSsse3(std::uint8_t* dest, const std::uint8_t* color,
                                                     const std::uint8_t* alpha, const int* columns,
                                                     int count) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 6 <= count; i += 4) {
    const __m128i in = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(color + static_cast<std::ptrdiff_t>(i) * 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + static_cast<std::ptrdiff_t>(i) * 4),
                     _mm_or_si128(_mm_shuffle_epi8(in, spread), opaque));
  }
  ExpandRow(dest + static_cast<std::ptrdiff_t>(i) * 4, color + static_cast<std::ptrdiff_t>(i) * 3,
            alpha, columns, count - i);
}
#endif

using RowFunction = void (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const int*,
                             int);

// B, G, R with an alpha plane blended into B, G, R, A (the skin and the button pictures over
// the back buffer): a run of opaque pixels is a copy, since the blend at alpha 255 gives the
// source, and a run of clear pixels leaves the target, since at 0 it gives the target; only
// the pixels in between are mixed.
template <RowFunction Expand>
void BlendExpandRow(std::uint8_t* dest, const std::uint8_t* color, const std::uint8_t* alpha,
                    const int*, int count) {
  int i = 0;
  while (i < count) {
    const std::uint8_t a = alpha[i];
    int end = i + 1;
    if (a == 255) {
      while (end < count && alpha[end] == 255) ++end;
      Expand(dest + static_cast<std::ptrdiff_t>(i) * 4, color + static_cast<std::ptrdiff_t>(i) * 3,
             nullptr, nullptr, end - i);
    } else if (a == 0) {
      while (end < count && alpha[end] == 0) ++end;
    } else {
      while (end < count && alpha[end] != 0 && alpha[end] != 255) ++end;
      DrawRow<3, 4, true, true, false>(dest + static_cast<std::ptrdiff_t>(i) * 4,
                                       color + static_cast<std::ptrdiff_t>(i) * 3, alpha + i,
                                       nullptr, end - i);
    }
    i = end;
  }
}

// The row functions of B, G, R to B, G, R, A that this processor runs fastest.
RowFunction BestExpandRow(bool blend) {
#ifdef LAUNCHER_SSSE3_ROWS
  static const bool shuffles = __builtin_cpu_supports("ssse3");
  if (shuffles) return blend ? &BlendExpandRow<&ExpandRowSsse3> : &ExpandRowSsse3;
#endif
  return blend ? &BlendExpandRow<&ExpandRow> : &ExpandRow;
}

template <int SourceBytes, int TargetBytes>
RowFunction PickRow(bool blend, bool alpha, bool mapped) {
  if constexpr (SourceBytes == 3 && TargetBytes == 4) {
    if (blend && !mapped) return BestExpandRow(true);
  }
  if (blend) {
    return mapped ? &DrawRow<SourceBytes, TargetBytes, true, true, true>
                  : &DrawRow<SourceBytes, TargetBytes, true, true, false>;
  }
  if (alpha && TargetBytes == 4) {
    return mapped ? &DrawRow<SourceBytes, TargetBytes, false, true, true>
                  : &DrawRow<SourceBytes, TargetBytes, false, true, false>;
  }
  if (mapped) return &DrawRow<SourceBytes, TargetBytes, false, false, true>;
  if constexpr (SourceBytes == TargetBytes && SourceBytes != 4) return &CopyRow<SourceBytes>;
  if constexpr (SourceBytes == 3 && TargetBytes == 4) return BestExpandRow(false);
  return &DrawRow<SourceBytes, TargetBytes, false, false, false>;
}

template <int SourceBytes>
RowFunction PickRowForTarget(int targetBytes, bool blend, bool alpha, bool mapped) {
  switch (targetBytes) {
    case 1: return PickRow<SourceBytes, 1>(blend, alpha, mapped);
    case 3: return PickRow<SourceBytes, 3>(blend, alpha, mapped);
    default: return PickRow<SourceBytes, 4>(blend, alpha, mapped);
  }
}

// The row loop for a source and target layout; `blend` needs an alpha plane.
RowFunction PickRow(int sourceBytes, int targetBytes, bool blend, bool alpha, bool mapped) {
  switch (sourceBytes) {
    case 1: return PickRowForTarget<1>(targetBytes, blend, alpha, mapped);
    case 4: return PickRowForTarget<4>(targetBytes, blend, alpha, mapped);
    default: return PickRowForTarget<3>(targetBytes, blend, alpha, mapped);
  }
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

TRect TCanvas::Writable(const TRect& rect) const {
  if (FTarget == nullptr) return {};
  TRect area{0, 0, FTarget->Width(), FTarget->Height()};
  if (FClip) area = area.Intersect(*FClip);
  return rect.Intersect(area.Offset(-FOriginX, -FOriginY));
}

void TCanvas::FillRect(const TRect& rect) {
  const TRect area = Writable(rect).Offset(FOriginX, FOriginY);
  if (area.IsEmpty()) return;
  const int bpp = TBitmap::BytesPerPixel(FTarget->PixelFormat());
  const std::uint8_t b = GetBValue(Brush.Color);
  const std::uint8_t g = GetGValue(Brush.Color);
  const std::uint8_t r = GetRValue(Brush.Color);
  const std::uint8_t pixel[4] = {bpp == 1 ? Grey(r, g, b) : b, g, r, 255};
  const auto bytes = static_cast<std::size_t>(area.Width()) * bpp;
  const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(area.Left) * bpp;
  std::uint8_t* first = FTarget->ScanLine(area.Top) + offset;
  for (std::size_t i = 0; i < bytes; i += static_cast<std::size_t>(bpp)) {
    std::memcpy(first + i, pixel, static_cast<std::size_t>(bpp));
  }
  for (int y = area.Top + 1; y < area.Bottom; ++y) {
    std::memcpy(FTarget->ScanLine(y) + offset, first, bytes);
  }
}

void TCanvas::Blit(const TRect& area, const TGraphic& source, int dx, int dy, bool blend) {
  if (area.IsEmpty()) return;
  const TPixelRows rows = source.Rows();
  const int bpp = TBitmap::BytesPerPixel(FTarget->PixelFormat());
  const RowFunction row =
      PickRow(rows.ColorBytes, bpp, blend && rows.Alpha != nullptr, rows.Alpha != nullptr, false);
  const int sx = area.Left + dx;
  for (int y = area.Top; y < area.Bottom; ++y) {
    const std::ptrdiff_t sy = y + dy;
    const std::uint8_t* alpha =
        rows.Alpha != nullptr ? rows.Alpha + sy * rows.AlphaStride + sx : nullptr;
    row(FTarget->ScanLine(y + FOriginY) + static_cast<std::ptrdiff_t>(area.Left + FOriginX) * bpp,
        rows.Color + sy * rows.ColorStride + static_cast<std::ptrdiff_t>(sx) * rows.ColorBytes,
        alpha, nullptr, area.Width());
  }
}

void TCanvas::CopyRect(const TRect& dest, const TGraphic& source, const TRect& sourceRect) {
  const int width = std::min(dest.Width(), sourceRect.Width());
  const int height = std::min(dest.Height(), sourceRect.Height());
  const int dx = sourceRect.Left - dest.Left;
  const int dy = sourceRect.Top - dest.Top;
  // The canvas pixels that have a pixel of the picture to take.
  const TRect inSource = Bounds(-dx, -dy, source.Width(), source.Height());
  Blit(Writable(Bounds(dest.Left, dest.Top, width, height).Intersect(inSource)), source, dx, dy,
       false);
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
  Blit(Writable(Bounds(x, y, graphic.Width(), graphic.Height())), graphic, -x, -y,
       graphic.HasAlpha());
}

void TCanvas::StretchDraw(const TRect& dest, const TGraphic& graphic) {
  if (dest.IsEmpty() || graphic.Empty()) return;
  const TRect area = Writable(dest);
  if (area.IsEmpty()) return;
  const long long w = dest.Width();
  const long long h = dest.Height();
  std::vector<int> columns(static_cast<std::size_t>(area.Width()));
  for (int i = 0; i < area.Width(); ++i) {
    columns[static_cast<std::size_t>(i)] =
        static_cast<int>(static_cast<long long>(area.Left - dest.Left + i) * graphic.Width() / w);
  }
  const TPixelRows rows = graphic.Rows();
  const int bpp = TBitmap::BytesPerPixel(FTarget->PixelFormat());
  const bool alpha = rows.Alpha != nullptr;
  const RowFunction row = PickRow(rows.ColorBytes, bpp, graphic.HasAlpha() && alpha, alpha, true);
  for (int y = area.Top; y < area.Bottom; ++y) {
    const auto sy =
        static_cast<std::ptrdiff_t>(static_cast<long long>(y - dest.Top) * graphic.Height() / h);
    row(FTarget->ScanLine(y + FOriginY) + static_cast<std::ptrdiff_t>(area.Left + FOriginX) * bpp,
        rows.Color + sy * rows.ColorStride, alpha ? rows.Alpha + sy * rows.AlphaStride : nullptr,
        columns.data(), area.Width());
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
