// Text and memory fonts on GDI. Fonts are registered with AddFontMemResourceEx for this
// process. A line is shaped by Uniscribe, measured as shaped, and drawn white on black into a
// bitmap of its own, which gives its coverage (grey antialiasing, or none); the font's colour is
// then blended over the surface by that coverage, so text goes over what is there on every kind of
// surface, its alpha included, as the class library's canvases expect.
//
// GDI draws a character the face lacks as a box. A line (the canvases hand over one run of one
// direction at a time) that the requested face cannot draw whole is drawn in the first face
// registered from memory that can, so an Arabic news item shows in the second language's face
// while the first language's is current; with none, the requested face draws it.

// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <usp10.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Backend.h"
#include "WideText.h"
#include "platform/FontFaceNames.h"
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

// Marks of direction, isolation and joining, which no face needs a glyph for.
bool IsFormatCharacter(wchar_t c) {
  return c < 0x20 || c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

// Whether the face selected into `dc` has a glyph for every character of `text` that needs one.
bool HasGlyphs(HDC dc, const std::wstring& text) {
  std::vector<WORD> glyphs(text.size());
  if (::GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                         GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR) {
    return true;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (glyphs[i] == 0xFFFF && !IsFormatCharacter(text[i])) return false;
  }
  return true;
}

// `font`, or the first of `fallbacks` that can draw all of `text` when `font` cannot.
FontDescription FaceFor(const std::wstring& text, const FontDescription& font,
                        const std::vector<UnicodeString>& fallbacks) {
  if (HasGlyphs(TFontDc(font).Dc(), text)) return font;
  for (const UnicodeString& face : fallbacks) {
    FontDescription candidate = font;
    candidate.Face = face;
    if (face != font.Face && HasGlyphs(TFontDc(candidate).Dc(), text)) return candidate;
  }
  return font;
}

// A line shaped by Uniscribe for the font selected into a DC: joined and contextual forms,
// ligatures and the order of its characters, measured as drawn. A line that opens with the
// right-to-left mark (the canvases lead each right-to-left run with one) is laid out right to
// left, so its neutral characters (a closing full stop) stand where that direction puts them.
// Without an analysis (an empty line, or Uniscribe refused it) the plain text calls do it.
class TShapedLine {
 public:
  TShapedLine(HDC dc, const std::wstring& text) : FDc(dc), FText(text) {
    if (text.empty()) return;
    const int length = static_cast<int>(text.size());
    const DWORD flags = SSA_GLYPHS | (text.front() == RightToLeftMark ? SSA_RTL : 0);
    if (FAILED(::ScriptStringAnalyse(dc, text.c_str(), length, length * 3 / 2 + 16, -1, flags, 0,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, &FAnalysis))) {
      FAnalysis = nullptr;
    }
  }
  ~TShapedLine() {
    if (FAnalysis != nullptr) ::ScriptStringFree(&FAnalysis);
  }
  TShapedLine(const TShapedLine&) = delete;
  TShapedLine& operator=(const TShapedLine&) = delete;

  SIZE Size() const {
    if (FAnalysis != nullptr) return *::ScriptString_pSize(FAnalysis);
    SIZE size{0, 0};
    ::GetTextExtentPoint32W(FDc, FText.c_str(), static_cast<int>(FText.size()), &size);
    return size;
  }
  // Draws into whatever the DC has selected, the line's cell at (x, y).
  void Draw(int x, int y) const {
    if (FAnalysis != nullptr) {
      ::ScriptStringOut(FAnalysis, x, y, 0, nullptr, 0, 0, FALSE);
    } else {
      ::TextOutW(FDc, x, y, FText.c_str(), static_cast<int>(FText.size()));
    }
  }

 private:
  static constexpr wchar_t RightToLeftMark = 0x200F;
  HDC FDc;
  const std::wstring& FText;  // borrowed: the caller's line outlives this
  SCRIPT_STRING_ANALYSIS FAnalysis = nullptr;
};

Coverage Render(const UnicodeString& text, const FontDescription& requested,
                const std::vector<UnicodeString>& fallbacks) {
  Coverage c;
  const std::wstring wide = WideText(text);
  const TFontDc fontDc(FaceFor(wide, requested, fallbacks));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(fontDc.Dc(), &metrics);
  c.CellHeight = metrics.tmHeight;
  const TShapedLine line(fontDc.Dc(), wide);
  c.Advance = line.Size();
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
  line.Draw(c.Margin, c.Margin);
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
    std::vector<UnicodeString> names = FontFaceNames(data, size);
    std::lock_guard guard(FLock);
    const int id = FNextId++;
    FFonts.emplace(id, TRegisteredFont{font, std::move(names)});
    return id;
  }

  bool RemoveFont(int id) override {
    std::lock_guard guard(FLock);
    const auto found = FFonts.find(id);
    if (found == FFonts.end()) return false;
    const bool removed = ::RemoveFontMemResourceEx(found->second.Handle) != FALSE;
    FFonts.erase(found);
    return removed;
  }

  void DrawText(const TextSurface& surface, const TextClip& clip, int x, int y,
                const UnicodeString& text, const FontDescription& font) override {
    const int bytes = surface.BytesPerPixel;
    if (surface.Bits == nullptr || (bytes != 1 && bytes != 3 && bytes != 4)) return;
    const Coverage c = Render(text, font, FallbackFaces());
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
    const Coverage c = Render(text, font, FallbackFaces());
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
  struct TRegisteredFont {
    HANDLE Handle;
    std::vector<UnicodeString> Faces;  // their family names, in the file's order
  };

  // The faces registered from memory, in the order of registration.
  std::vector<UnicodeString> FallbackFaces() {
    std::lock_guard guard(FLock);
    std::vector<UnicodeString> faces;
    for (const auto& [id, font] : FFonts)
      faces.insert(faces.end(), font.Faces.begin(), font.Faces.end());
    return faces;
  }

  std::mutex FLock;  // registrations may come from any thread
  int FNextId = 0;
  std::map<int, TRegisteredFont> FFonts;  // by id, which grows with each registration
};

}  // namespace

void InstallGdiTextRenderer() {
  // A label repainted with an unchanged caption is copied from the cache, not drawn through
  // a memory DC again.
  static TGdiTextRenderer* renderer = new TGdiTextRenderer;
  static TTextCache* cache = new TTextCache(*renderer);
  SetTextRenderer(cache);
}
