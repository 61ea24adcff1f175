// Text and memory fonts on GDI. Fonts are registered with AddFontMemResourceEx for this
// process. A line is drawn white on black into a bitmap of its own, which gives its coverage
// (grey antialiasing, or none); the font's colour is then blended over the surface by that
// coverage, so text goes over what is there on every kind of surface, its alpha included, as
// the class library's canvases expect.

// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Backend.h"
#include "WideText.h"
#include "platform/TextCache.h"
#include "platform/TextRenderer.h"

namespace {

// A selected font on a screen-compatible memory DC, released with the object.
class TFontDc {
 public:
  explicit TFontDc(const FontDescription& d) : FDc(::CreateCompatibleDC(nullptr)) {
    const std::wstring face = WideText(d.Face);
    // TFont::Height and a logical font's height agree: negative the em, positive the cell.
    FFont = ::CreateFontW(d.Height, 0, 0, 0, d.Bold ? FW_BOLD : FW_NORMAL, d.Italic, d.Underline,
                          FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                          d.Antialiased ? ANTIALIASED_QUALITY : NONANTIALIASED_QUALITY,
                          DEFAULT_PITCH, face.c_str());
    FOld = ::SelectObject(FDc, FFont);
  }
  ~TFontDc() {
    ::SelectObject(FDc, FOld);
    ::DeleteObject(FFont);
    ::DeleteDC(FDc);
  }
  TFontDc(const TFontDc&) = delete;
  TFontDc& operator=(const TFontDc&) = delete;
  HDC Dc() const { return FDc; }

 private:
  HDC FDc;
  HFONT FFont;
  HGDIOBJ FOld;
};

// The line's coverage: one byte per pixel of a box that holds the cell with a margin of half a
// cell on every side, for overhangs, marks and descenders.
struct Coverage {
  int Width = 0;
  int Height = 0;
  int Margin = 0;
  std::vector<std::uint8_t> Values;
  SIZE Advance{0, 0};
  int CellHeight = 0;
};

Coverage Render(const UnicodeString& text, const FontDescription& font) {
  Coverage c;
  const TFontDc fontDc(font);
  const std::wstring wide = WideText(text);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(fontDc.Dc(), &metrics);
  c.CellHeight = metrics.tmHeight;
  ::GetTextExtentPoint32W(fontDc.Dc(), wide.c_str(), static_cast<int>(wide.size()), &c.Advance);
  c.Margin = std::max(1, c.CellHeight / 2);
  c.Width = c.Advance.cx + 2 * c.Margin;
  c.Height = c.CellHeight + 2 * c.Margin;
  if (wide.empty()) return c;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = c.Width;
  info.bmiHeader.biHeight = -c.Height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = ::CreateDIBSection(fontDc.Dc(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return c;
  const HGDIOBJ old = ::SelectObject(fontDc.Dc(), bitmap);
  std::memset(bits, 0, static_cast<std::size_t>(c.Width) * c.Height * 4);
  ::SetBkMode(fontDc.Dc(), TRANSPARENT);
  ::SetTextColor(fontDc.Dc(), RGB(255, 255, 255));
  ::TextOutW(fontDc.Dc(), c.Margin, c.Margin, wide.c_str(), static_cast<int>(wide.size()));
  ::GdiFlush();
  c.Values.resize(static_cast<std::size_t>(c.Width) * c.Height);
  const auto* pixels = static_cast<const std::uint8_t*>(bits);
  for (std::size_t i = 0; i < c.Values.size(); ++i) c.Values[i] = pixels[i * 4 + 1];  // green
  ::SelectObject(fontDc.Dc(), old);
  ::DeleteObject(bitmap);
  return c;
}

std::uint8_t Blend(std::uint8_t under, std::uint8_t over, unsigned coverage) {
  return static_cast<std::uint8_t>((under * (255 - coverage) + over * coverage + 127) / 255);
}

class TGdiTextRenderer : public ITextRenderer {
 public:
  int AddFont(const void* data, std::size_t size, int& faces) override {
    DWORD count = 0;
    const HANDLE font =
        ::AddFontMemResourceEx(const_cast<void*>(data), static_cast<DWORD>(size), nullptr, &count);
    faces = static_cast<int>(count);
    if (font == nullptr) return -1;
    std::lock_guard guard(FLock);
    const int id = FNextId++;
    FFonts.emplace(id, font);
    return id;
  }

  bool RemoveFont(int id) override {
    std::lock_guard guard(FLock);
    const auto found = FFonts.find(id);
    if (found == FFonts.end()) return false;
    const bool removed = ::RemoveFontMemResourceEx(found->second) != FALSE;
    FFonts.erase(found);
    return removed;
  }

  void DrawText(const TextSurface& surface, const TextClip& clip, int x, int y,
                const UnicodeString& text, const FontDescription& font) override {
    const int bytes = surface.BytesPerPixel;
    if (surface.Bits == nullptr || (bytes != 1 && bytes != 3 && bytes != 4)) return;
    const Coverage c = Render(text, font);
    if (c.Values.empty()) return;
    const int left = std::max({clip.Left, 0, x - c.Margin});
    const int right = std::min({clip.Right, surface.Width, x - c.Margin + c.Width});
    const int top = std::max({clip.Top, 0, y - c.Margin});
    const int bottom = std::min({clip.Bottom, surface.Height, y - c.Margin + c.Height});
    // Luminance for grey surfaces, with the weights of the class library's grey conversion.
    const auto grey =
        static_cast<std::uint8_t>((font.R * 299 + font.G * 587 + font.B * 114) / 1000);
    for (int py = top; py < bottom; ++py) {
      const std::uint8_t* coverage =
          &c.Values[static_cast<std::size_t>(py - (y - c.Margin)) * c.Width];
      std::uint8_t* row = surface.Bits + static_cast<std::ptrdiff_t>(py) * surface.Stride;
      for (int px = left; px < right; ++px) {
        const unsigned k = coverage[px - (x - c.Margin)];
        if (k == 0) continue;
        std::uint8_t* p = row + static_cast<std::ptrdiff_t>(px) * bytes;
        if (bytes == 1) {
          p[0] = Blend(p[0], grey, k);
          continue;
        }
        p[0] = Blend(p[0], font.B, k);
        p[1] = Blend(p[1], font.G, k);
        p[2] = Blend(p[2], font.R, k);
        if (bytes == 4) p[3] = Blend(p[3], 255, k);
      }
    }
  }

  TextExtent MeasureText(const UnicodeString& text, const FontDescription& font) override {
    const Coverage c = Render(text, font);
    TextExtent extent{c.Advance.cx, c.CellHeight, 0, c.CellHeight};
    int first = -1;
    int last = -1;
    for (int row = 0; row < c.Height && !c.Values.empty(); ++row) {
      const auto begin = c.Values.begin() + static_cast<std::ptrdiff_t>(row) * c.Width;
      if (std::any_of(begin, begin + c.Width, [](std::uint8_t v) { return v != 0; })) {
        if (first < 0) first = row;
        last = row;
      }
    }
    if (first >= 0) {
      extent.InkTop = first - c.Margin;
      extent.InkBottom = last + 1 - c.Margin;
    }
    return extent;
  }

 private:
  std::mutex FLock;  // registrations may come from any thread
  int FNextId = 0;
  std::map<int, HANDLE> FFonts;
};

}  // namespace

void InstallGdiTextRenderer() {
  // A label repainted with an unchanged caption is copied from the cache, not drawn through
  // a memory DC again.
  static TGdiTextRenderer* renderer = new TGdiTextRenderer;
  static TTextCache* cache = new TTextCache(*renderer);
  SetTextRenderer(cache);
}
