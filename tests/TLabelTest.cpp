// Text on the class library's canvases, through the Qt back end on the offscreen platform:
// fonts registered from memory, labels' captions with their font, alignment and clipping.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestSurface.h"
#include "platform/Fonts.h"
#include "tests/support/MainLoop.h"
#include "vcl/TBitmap.h"
#include "vcl/TCanvas.h"
#include "vcl/TLabel.h"

namespace {

// The suite registers one font from memory for all its tests, then judges text by reading pixels
// back instead of comparing stored images. SetUpTestSuite starts the event loop and keeps the font
// handle; the drawing tests then select that font by name. InkBox reduces a drawn surface to the
// rectangle that differs from a background, which the label tests compare with bounds, alignment
// and font height, while the bitmap test counts dark pixels directly.
const char* const FontFile = "/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf";
constexpr TColor Ink = RGB(136, 126, 104);

std::vector<char> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bounding box of the pixels inside `area` that differ from `background`.
TRect InkBox(const TestSurface& surface, const TRect& area, std::uint32_t background) {
  // The box starts inside out, so the first differing pixel sets all four edges. If none differs
  // it stays that way: for the area {20, 5, 140, 22} the result is {140, 22, 20, 5}, with Left
  // beyond Right.
  TRect box{area.Right, area.Bottom, area.Left, area.Top};
  for (int y = area.Top; y < area.Bottom; ++y) {
    for (int x = area.Left; x < area.Right; ++x) {
      if (surface.Rgb(x, y) == background) continue;
      // Right and Bottom are exclusive, hence the + 1: a single pixel at (3, 4) gives {3, 4, 4,
      // 5}, one wide and one high.
      box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
             std::max(box.Bottom, y + 1)};
    }
  }
  return box;
}

class Text : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartHeadlessEventLoop();
    const std::vector<char> bytes = ReadFile(FontFile);
    ASSERT_FALSE(bytes.empty()) << FontFile;
    DWORD count = 0;
    font = AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &count);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(count, 1u);
  }
  // Shared by the whole suite and not released here, so the font stays registered for the tests
  // that select it by name.
  static inline HANDLE font = nullptr;
};

TEST_F(Text, MemoryFontsRegisterOnlyUsableBytes) {
  const std::vector<char> bytes = ReadFile(FontFile);
  DWORD count = 0;
  const std::vector<char> garbage(4096, 'x');
  EXPECT_EQ(AddFontMemResourceEx(garbage.data(), 4096, nullptr, &count), nullptr);
  // A font cut short is no font.
  EXPECT_EQ(AddFontMemResourceEx(bytes.data(), 200, nullptr, &count), nullptr);
  // The bytes are good in the next two calls, so each refusal comes from one argument alone: a
  // reserved pointer that is not null, then a missing count.
  int reserved = 0;
  EXPECT_EQ(AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), &reserved, &count),
            nullptr);
  EXPECT_EQ(AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, nullptr),
            nullptr);
  EXPECT_EQ(AddFontMemResourceEx(nullptr, 10, nullptr, &count), nullptr);
  // A second registration is a font of its own, removable on its own.
  HANDLE again =
      AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &count);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, font);
  EXPECT_TRUE(RemoveFontMemResourceEx(again));
  EXPECT_FALSE(RemoveFontMemResourceEx(nullptr));
}

TEST_F(Text, LabelsDrawTheirCaptionInTheirFontAlignedAndCutAtTheirEdges) {
  struct Case {
    const char* what;
    TAlignment alignment;
    const char16_t* caption;
  };
  const Case cases[] = {
      {"left", taLeftJustify, u"Total Progress"},
      {"right", taRightJustify, u"12.5 MB"},
      {"too long for the label", taLeftJustify,
       u"Checking files, please wait... and wait some more"},
  };
  for (const Case& c : cases) {
    TestSurface surface(160, 30);
    TLabel label(nullptr);
    // SetBounds takes left, top, width and height, while TRect takes edges: 20 + 120 and 5 + 17
    // give the {20, 5, 140, 22} expected below.
    label.SetBounds(20, 5, 120, 17);
    label.Font()->SetName(u"Caladea");
    label.Font()->SetHeight(-15);
    label.Font()->SetColor(Ink);
    label.Font()->SetQuality(TFontQuality::fqClearType);
    label.SetAlignment(c.alignment);
    label.SetCaption(c.caption);
    label.SetParent(&surface);
    // The label's own colour fills it; the ink lies inside it.
    EXPECT_EQ(InkBox(surface, {0, 0, 160, 30}, TestSurface::Backdrop), (TRect{20, 5, 140, 22}))
        << c.what;
    // Measured against the label's own fill rather than the backdrop, so only the caption's pixels
    // count.
    const TRect glyphs = InkBox(surface, {20, 5, 140, 22}, 0xF0F0F0);
    EXPECT_FALSE(glyphs.IsEmpty()) << c.what;
    switch (c.alignment) {
      // Two pixels of slack from the edge at 20 leave room for the blank margin beside the first
      // glyph.
      case taLeftJustify: EXPECT_LE(glyphs.Left, 22) << c.what; break;
      case taRightJustify:
        EXPECT_GE(glyphs.Right, 137) << c.what;
        EXPECT_GT(glyphs.Left, 70) << c.what;
        break;
      case taCenter: break;
    }
    // Stems are covered whole: some pixels carry the font's colour exactly.
    int exact = 0;
    // 0x887E68 is Ink written as red, green, blue: 136, 126, 104. Smoothed edge pixels blend with
    // the fill and do not match.
    for (int y = 5; y < 22; ++y) {
      for (int x = 20; x < 140; ++x) exact += surface.Rgb(x, y) == 0x887E68 ? 1 : 0;
    }
    EXPECT_GT(exact, 5) << c.what;
  }
}

TEST_F(Text, NegativeHeightsAreTheEmAndPositiveOnesTheCell) {
  // Returns the height in pixels of a drawn H, which has no descender. The label is transparent so
  // that its fill does not count as ink against the backdrop.
  auto capHeight = [](int height) {
    TestSurface surface(80, 80);
    TLabel label(nullptr);
    label.SetBounds(0, 0, 80, 80);
    label.SetTransparent(true);
    label.Font()->SetName(u"Caladea");
    label.Font()->SetHeight(height);
    label.SetCaption(u"H");
    label.SetParent(&surface);
    return InkBox(surface, {0, 0, 80, 80}, TestSurface::Backdrop).Height();
  };
  const int em15 = capHeight(-15);
  const int em30 = capHeight(-30);
  const int cell30 = capHeight(30);
  // Caladea's capitals are about two thirds of the em.
  EXPECT_NEAR(em15, 10, 1);
  EXPECT_NEAR(em30, 2 * em15, 1);
  // A 30-pixel cell holds ascent and descent, so its em and capitals are smaller.
  EXPECT_LT(cell30, em30);
  // TextHeight reports the cell, not the em: a height of 30 gives exactly 30, while -30 makes the
  // em 30 and the cell larger.
  TCanvas canvas;
  canvas.Font.SetName(u"Caladea");
  canvas.Font.SetHeight(30);
  EXPECT_EQ(canvas.TextHeight(u"H"), 30);
  canvas.Font.SetHeight(-30);
  EXPECT_GT(canvas.TextHeight(u"H"), 30);
}

TEST_F(Text, CanvasesOfEveryPixelFormatTakeText) {
  for (TPixelFormat format : {pf8bit, pf24bit, pf32bit}) {
    TBitmap bitmap(60, 20, format);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush.Color = clWhite;
    // The white fill comes first, so the dark pixels counted below can only come from the text.
    canvas.FillRect({0, 0, 60, 20});
    canvas.Font.SetName(u"Caladea");
    canvas.Font.SetHeight(-16);
    canvas.Font.SetColor(clBlack);
    canvas.TextOut(2, 2, u"IIII");
    int black = 0;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 60; ++x) {
        const TPixel p = bitmap.PixelAt(x, y);
        // Near-black is enough, because smoothing lightens the edges of the stems.
        black += p.R < 64 && p.G < 64 && p.B < 64 ? 1 : 0;
      }
    }
    EXPECT_GT(black, 20) << format;
    EXPECT_GT(canvas.TextWidth(u"IIII"), 10);
  }
}

}  // namespace
