#pragma once
// An exact cache in front of a text renderer.
//
// A renderer is a pure function: the same text in the same font at the same place, clipped
// the same way over the same pixels, always gives the same pixels, and it touches nothing
// outside its clip. So the cache keeps, for the texts drawn last, the pixels of the clipped
// part before and after drawing; a later draw whose text, font, place, clip, pixel size and
// pixels beneath all match gets the stored result copied instead of drawn again. Anything
// that differs, one pixel beneath included, is drawn by the renderer and replaces the oldest
// entry. Measurements are kept the same way. Registering or removing a font empties the
// cache, since it can change which face draws a text.
//
// This is what makes a label that is repainted with an unchanged caption (a progress bar step
// repaints the labels that overlap the bar) cost a comparison and a copy.

#include <cstdint>
#include <mutex>
#include <vector>

#include "TextRenderer.h"

class TTextCache : public ITextRenderer {
 public:
  // `renderer` is borrowed and must outlive the cache.
  explicit TTextCache(ITextRenderer& renderer);

  int AddFont(const void* data, std::size_t size, int& faces) override;
  bool RemoveFont(int id) override;
  void DrawText(const TextSurface& surface, const TextClip& clip, int x, int y,
                const UnicodeString& text, const FontDescription& font) override;
  TextExtent MeasureText(const UnicodeString& text, const FontDescription& font) override;

 private:
  struct Drawn {
    UnicodeString Text;
    FontDescription Font;
    int X = 0;
    int Y = 0;
    TextClip Area;  // the clip within the surface
    int BytesPerPixel = 0;
    std::vector<std::uint8_t> Before;  // the area's rows, top to bottom
    std::vector<std::uint8_t> After;
    std::uint64_t LastUse = 0;
  };
  struct Measured {
    UnicodeString Text;
    FontDescription Font;
    TextExtent Extent;
    std::uint64_t LastUse = 0;
  };

  void Forget();

  ITextRenderer& FRenderer;
  std::mutex FLock;  // fonts may be registered from any thread
  std::vector<Drawn> FDrawn;
  std::vector<Measured> FMeasured;
  std::uint64_t FUses = 0;
};
