#pragma once
// Text output and memory fonts, provided by the window-system back end. The class library's
// canvases draw text only through the renderer installed here; without one (a program or test
// that never started the back end) text draws nothing, measures 0 and no font registers.
//
// Surfaces are the canvases' bitmaps: rows top to bottom, 1 byte per pixel (grey), 3 (B, G, R)
// or 4 (B, G, R, A, the fourth byte a straight alpha). Text is blended over what is there.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Text.h"

struct TextSurface {
  std::uint8_t* Bits = nullptr;  // borrowed: the first byte of the top row
  int Width = 0;
  int Height = 0;
  int Stride = 0;  // bytes from one row to the next
  int BytesPerPixel = 4;
};

struct TextClip {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

struct FontDescription {
  UnicodeString Face;
  int Height = 0;  // as TFont::Height: negative the em in pixels, positive the cell height
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Antialiased = true;
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
};

struct TextExtent {
  int Width = 0;
  int Height = 0;  // of the character cell: ascent plus descent
  // The rows the glyphs' ink covers, from the cell's top: InkTop is the first, InkBottom one
  // past the last. Marks and descenders can reach outside the cell. A renderer that cannot
  // tell gives 0 and Height.
  int InkTop = 0;
  int InkBottom = 0;
};

class ITextRenderer {
 public:
  virtual ~ITextRenderer() = default;
  // Registers the font file in `data` for this process; returns an id (>= 0) and the number of
  // faces it holds in `faces`, or -1 when the bytes are no font the renderer can use.
  virtual int AddFont(const void* data, std::size_t size, int& faces) = 0;
  virtual bool RemoveFont(int id) = 0;
  // One line of text with the top-left corner of its cell at (x, y), touching only pixels
  // inside `clip` and the surface.
  virtual void DrawText(const TextSurface& surface, const TextClip& clip, int x, int y,
                        const UnicodeString& text, const FontDescription& font) = 0;
  virtual TextExtent MeasureText(const UnicodeString& text, const FontDescription& font) = 0;
};

// Installed by the back end when it starts; the renderer lives to the end of the process.
void SetTextRenderer(ITextRenderer* renderer);
ITextRenderer* TextRenderer();
