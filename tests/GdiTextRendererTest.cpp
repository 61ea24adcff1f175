// Text on GDI (platform/win32/GdiTextRenderer.cpp) with the launcher's two embedded faces
// registered from memory, as the launcher registers them at start.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Fonts.h"
#include "platform/TextRenderer.h"
#include "platform/win32/Win32EventLoop.h"
#include "support/TestSupport.h"

namespace {

const UnicodeString Arabic = u"\u0627\u0644\u062A\u062D\u062F\u064A\u062B";  // "the update"

FontDescription Font(const UnicodeString& face) {
  FontDescription font;
  font.Face = face;
  font.Height = -16;
  font.R = font.G = font.B = 255;
  return font;
}

// The columns that take ink when `text` is drawn at x = 20 on a black grey surface: the first,
// and one past the last, from x = 20.
std::pair<int, int> InkColumns(const UnicodeString& text, const FontDescription& font) {
  constexpr int Width = 400, Height = 60;
  std::vector<std::uint8_t> grey(Width * Height, 0);
  TextRenderer()->DrawText({grey.data(), Width, Height, Width, 1}, {0, 0, Width, Height}, 20, 10,
                           text, font);
  int first = Width, end = 0;
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      if (grey[y * Width + x] > 64) {
        first = std::min(first, x - 20);
        end = std::max(end, x - 20 + 1);
      }
    }
  }
  return {first, end};
}

class GdiText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallWin32EventLoop();
    InitEventLoop();
    for (const char* file : {CALADEA_PATH, NOTO_SANS_ARABIC_PATH}) {
      const std::vector<std::uint8_t> bytes = ReadBytes(file);
      DWORD faces = 0;
      ASSERT_NE(
          AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &faces),
          nullptr)
          << file;
    }
  }
};

}  // namespace

TEST_F(GdiText, ALineTheFaceCannotDrawIsDrawnInARegisteredFaceThatCan) {
  const TextExtent inArabicFace = TextRenderer()->MeasureText(Arabic, Font(u"Noto Sans Arabic"));
  EXPECT_EQ(TextRenderer()->MeasureText(Arabic, Font(u"Caladea")).Width, inArabicFace.Width);
  EXPECT_EQ(InkColumns(Arabic, Font(u"Caladea")), InkColumns(Arabic, Font(u"Noto Sans Arabic")));
  // A line the face can draw keeps it: the system's Tahoma is not Caladea.
  EXPECT_NE(TextRenderer()->MeasureText(u"Update", Font(u"Tahoma")).Width,
            TextRenderer()->MeasureText(u"Update", Font(u"Caladea")).Width);
}

TEST_F(GdiText, ArabicIsMeasuredAsItIsDrawnJoined) {
  // Joined letters are narrower than the same letters standing alone; the advance measured is
  // the drawn line's, so a right-aligned row ends at its right edge.
  for (const UnicodeString& line : {Arabic, u"\u200F" + Arabic + u"."}) {
    const int advance = TextRenderer()->MeasureText(line, Font(u"Noto Sans Arabic")).Width;
    const auto [first, end] = InkColumns(line, Font(u"Noto Sans Arabic"));
    EXPECT_GE(first, -1);
    EXPECT_LE(end, advance + 1);
    EXPECT_GE(end - first, advance - 4)
        << "ink " << first << ".." << end << ", advance " << advance;
  }
}
