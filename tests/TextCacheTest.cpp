// The text cache in front of a renderer: a repeat of a draw is copied from the cache with the
// very pixels the renderer gave, and anything that could change the result draws anew.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/TextCache.h"

namespace {

// A renderer whose pixels depend on everything a real one's do: the pixel beneath, its place,
// the text and the font's colour. It counts its calls.
class TCountingRenderer : public ITextRenderer {
 public:
  int draws = 0;
  int measures = 0;

  int AddFont(const void*, std::size_t, int& faces) override {
    faces = 1;
    return 0;
  }
  bool RemoveFont(int) override { return true; }
  void DrawText(const TextSurface& surface, const TextClip& clip, int x, int y,
                const UnicodeString& text, const FontDescription& font) override {
    ++draws;
    // The clip is cut to the surface, so one reaching past an edge writes nothing outside the
    // buffer.
    for (int row = std::max(clip.Top, 0); row < std::min(clip.Bottom, surface.Height); ++row) {
      for (int column = std::max(clip.Left, 0); column < std::min(clip.Right, surface.Width);
           ++column) {
        std::uint8_t* p = surface.Bits + row * surface.Stride + column * surface.BytesPerPixel;
        for (int i = 0; i < surface.BytesPerPixel; ++i) {
          // Tripling is reversible modulo 256, so a changed byte beneath gives a changed result.
          // In the default draw at row 3, column 5, byte 1, a 40 beneath gives 120 + 10 + 14 + 15
          // + 136 + 1 = 296, stored as 40; a 41 gives 299, stored as 43. Of the text only its
          // length counts.
          p[i] = static_cast<std::uint8_t>(p[i] * 3 + (column - x) * 5 + (row - y) * 7 +
                                           text.size() + font.R + i);
        }
      }
    }
  }
  TextExtent MeasureText(const UnicodeString& text, const FontDescription&) override {
    ++measures;
    return {static_cast<int>(text.size()) * 6, 12};
  }
};

struct Surface {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(16 * 8 * 4, 40);
  // The view points into bytes, so the Surface must outlive it.
  TextSurface view() { return {bytes.data(), 16, 8, 16 * 4, 4}; }
};

struct Draw {
  // Right and Bottom are exclusive: the clip covers columns 2 to 11 and rows 1 to 6.
  TextClip clip{2, 1, 12, 7};
  int x = 3;
  int y = 1;
  UnicodeString text = u"12 MB of 100 MB";
  std::uint8_t red = 136;
};

struct Case {
  const char* what;
  // Runs after the first draw has gone through the cache and before the second.
  void (*vary)(Surface& beneath, Draw& second, TTextCache& cache);
  int draws;  // renderer calls for the two draws
};

// The byte offsets are (row * 16 + column) * 4 + channel: 213 is row 3, column 5, inside the clip;
// 508 is row 7, column 15, outside it.
const Case Cases[] = {
    {"the same text over the same pixels is copied", [](Surface&, Draw&, TTextCache&) {}, 1},
    {"one pixel beneath differs",
     [](Surface& beneath, Draw&, TTextCache&) { beneath.bytes[(3 * 16 + 5) * 4 + 1] ^= 1; }, 2},
    {"a pixel outside the clip differs, which the text never touches",
     [](Surface& beneath, Draw&, TTextCache&) { beneath.bytes[(7 * 16 + 15) * 4] ^= 1; }, 1},
    {"another text", [](Surface&, Draw& second, TTextCache&) { second.text += u"!"; }, 2},
    {"another colour", [](Surface&, Draw& second, TTextCache&) { second.red = 137; }, 2},
    {"another place", [](Surface&, Draw& second, TTextCache&) { second.x = 4; }, 2},
    {"another clip", [](Surface&, Draw& second, TTextCache&) { second.clip.Bottom = 6; }, 2},
    {"a font registered in between",
     [](Surface&, Draw&, TTextCache& cache) {
       int faces = 0;
       cache.AddFont("font", 4, faces);
     },
     2},
};

void DrawWith(ITextRenderer& renderer, Surface& surface, const Draw& draw) {
  FontDescription font;
  font.Face = u"Caladea";
  font.Height = -11;
  font.R = draw.red;
  renderer.DrawText(surface.view(), draw.clip, draw.x, draw.y, draw.text, font);
}

TEST(TextCache, RepeatsAreCopiedExactlyAndAnyChangeDrawsAnew) {
  for (const Case& c : Cases) {
    TCountingRenderer renderer;
    TTextCache cache(renderer);
    Surface first;
    DrawWith(cache, first, Draw{});

    Surface beneath;
    Draw second;
    c.vary(beneath, second, cache);
    // Copied before either second draw, since drawing changes pixels in place and both must start
    // from the same ones. The direct renderer keeps its own count, so its call does not add to the
    // one checked below.
    Surface expected = beneath;
    TCountingRenderer direct;
    DrawWith(direct, expected, second);
    DrawWith(cache, beneath, second);
    EXPECT_EQ(beneath.bytes, expected.bytes) << c.what;
    EXPECT_EQ(renderer.draws, c.draws) << c.what;
  }
}

TEST(TextCache, MeasurementsAreKeptUntilTheFontsChange) {
  TCountingRenderer renderer;
  TTextCache cache(renderer);
  const FontDescription font;
  // Fourteen characters at 6 each make 84.
  EXPECT_EQ(cache.MeasureText(u"Total Progress", font).Width, 84);
  EXPECT_EQ(cache.MeasureText(u"Total Progress", font).Width, 84);
  EXPECT_EQ(renderer.measures, 1);
  cache.MeasureText(u"File Progress", font);
  EXPECT_EQ(renderer.measures, 2);
  int faces = 0;
  // The added font is removed again at once, yet the kept width must be dropped: asking again is
  // the renderer's third measurement.
  cache.RemoveFont(cache.AddFont("font", 4, faces));
  cache.MeasureText(u"Total Progress", font);
  EXPECT_EQ(renderer.measures, 3);
}

}  // namespace
