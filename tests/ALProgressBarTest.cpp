/*
 * Checks a progress bar control pixel by pixel on a test surface. A table of cases runs through
 * one parameterized test, which sets up the control, lets it paint itself and compares the whole
 * surface with rectangles worked out by hand. Two further tests cover alpha blending with its
 * exact rounding, and how setters copy pictures, resize the control and repaint. The control takes
 * its size from the background picture, so a background is set before any pixel is read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "PngFixture.h"
#include "TestSurface.h"
#include "controls/ALProgressBar.h"

namespace {

constexpr std::uint32_t BackgroundRgb = 0x0A141E;  // (10, 20, 30)
constexpr std::uint32_t BarRgb = 0xC80000;
constexpr std::uint32_t PeakRgb = 0x00FF00;
constexpr std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();

// The control sits at (ControlLeft, ControlTop) of a larger surface, so the tests also see
// that nothing is drawn outside the control.
constexpr int ControlLeft = 9;
constexpr int ControlTop = 3;

// One table row. The right and bottom edges of both rectangles are one past the last pixel, so {0,
// 0, 100, 18} covers a control of 100 by 18.
struct Case {
  const char* what;
  int width, height;
  TProgressDirection direction;
  std::int64_t min, max, position;
  int peakWidth, peakHeight, peakOffsetX;  // 0 x 0: no peak picture
  TRect bar;                               // expected bar pixels, control coordinates
  TRect peak;                              // expected peak pixels (before clipping)
  int barPictureWidth = 0;                 // 0: the bar picture has the control's size
};

// The fill length f is (position - min) * extent / (max - min), rounded down: 3,000,000,000 * 661
// / 6,000,000,000 = 330.5 gives 330. The peak reaches half its width, rounded down, to each side
// of f plus the offset: for width 15, f = 30 and offset -1 it runs from 30 - 7 - 1 = 22 to 30 + 7
// - 1 = 36, which is 14 of its 15 columns. Bottom to top measures f from the far edge: 100 - 25 =
// 75.
const Case Cases[] = {
    {"empty range", 100, 18, pdLeftToRight, 50, 50, 60, 15, 18, -1, {}, {}},
    {"inverted range", 100, 18, pdLeftToRight, 80, 20, 50, 15, 18, -1, {}, {}},
    {"position at min", 100, 18, pdLeftToRight, 0, 100, 0, 15, 18, -1, {}, {}},
    {"position below min", 100, 18, pdLeftToRight, 0, 100, -5, 15, 18, -1, {}, {}},
    {"position at max: whole bar, no peak",
     100,
     18,
     pdLeftToRight,
     0,
     100,
     100,
     15,
     18,
     -1,
     {0, 0, 100, 18},
     {}},
    {"position beyond max: fill limited to the extent",
     100,
     18,
     pdLeftToRight,
     0,
     100,
     250,
     15,
     18,
     -1,
     {0, 0, 100, 18},
     {}},
    {"zero-length fill still shows the peak on the starting edge",
     100,
     18,
     pdLeftToRight,
     0,
     1000000000000,
     1,
     15,
     18,
     -1,
     {},
     {-8, 0, 6, 18}},
    {"6,000,000,000 range over 661 pixels gives 330",
     661,
     18,
     pdLeftToRight,
     0,
     6000000000,
     3000000000,
     0,
     0,
     0,
     {0, 0, 330, 18},
     {}},
    {"15 x 18 peak, left to right, offset -1: (f - 8, 0, f + 6, 18)",
     100,
     18,
     pdLeftToRight,
     0,
     100,
     30,
     15,
     18,
     -1,
     {0, 0, 30, 18},
     {22, 0, 36, 18}},
    {"15 x 18 peak, right to left: (W - f - 8, 0, W - f + 6, 18)",
     100,
     18,
     pdRightToLeft,
     0,
     100,
     30,
     15,
     18,
     -1,
     {70, 0, 100, 18},
     {62, 0, 76, 18}},
    {"peak smaller than the bar is centred across it",
     100,
     18,
     pdLeftToRight,
     0,
     100,
     50,
     6,
     8,
     0,
     {0, 0, 50, 18},
     {47, 5, 53, 13}},
    {"bottom to top",
     20,
     100,
     pdBottomToTop,
     0,
     100,
     25,
     16,
     10,
     0,
     {0, 75, 20, 100},
     {2, 70, 18, 80}},
    {"top to bottom",
     20,
     100,
     pdTopToBottom,
     0,
     100,
     25,
     16,
     10,
     0,
     {0, 0, 20, 25},
     {2, 20, 18, 30}},
    {"full 64-bit range: 2^63 of 2^64 - 1 is half",
     100,
     18,
     pdLeftToRight,
     Int64Min,
     Int64Max,
     0,
     0,
     0,
     0,
     {0, 0, 50, 18},
     {}},
    {"product beyond 64 bits: 3/4 of the largest range",
     100,
     18,
     pdLeftToRight,
     0,
     Int64Max,
     6917529027641081856,
     0,
     0,
     0,
     {0, 0, 75, 18},
     {}},
    {"reveal beyond a smaller bar picture copies only the picture's pixels",
     100,
     18,
     pdLeftToRight,
     0,
     100,
     80,
     0,
     0,
     0,
     {0, 0, 40, 18},
     {},
     40},
    {"unknown direction draws no fill",
     100,
     18,
     static_cast<TProgressDirection>(7),
     0,
     100,
     50,
     15,
     18,
     -1,
     {},
     {}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ALProgressBarCases : public testing::TestWithParam<Case> {};

TEST_P(ALProgressBarCases, DrawsExpectedPixels) {
  const Case& c = GetParam();
  TestSurface surface(c.width + 2 * ControlLeft, c.height + 2 * ControlTop);
  TALProgressBar bar(nullptr);
  bar.SetParent(&surface);
  // No row uses this size: SetBackground must replace it with the picture's size and keep the
  // position, which the checks below confirm.
  bar.SetBounds(ControlLeft, ControlTop, 10, 10);
  bar.SetBackground(SolidPng(c.width, c.height, 0xFF000000 | BackgroundRgb, false));
  bar.SetBar(SolidPng(c.barPictureWidth ? c.barPictureWidth : c.width, c.height,
                      0xFF000000 | BarRgb, false));
  if (c.peakWidth > 0) bar.SetPeak(SolidPng(c.peakWidth, c.peakHeight, 0xFF000000 | PeakRgb, true));
  bar.SetPeakX(c.peakOffsetX);
  bar.SetProgressDirection(c.direction);
  // SetMin and SetPosition paint at once, as the last test shows, so paints with a half-set range
  // come before the final one, which must cover what they drew.
  bar.SetMin(c.min);
  bar.SetMax(c.max);
  bar.SetPosition(c.position);

  ASSERT_EQ(bar.Width(), c.width);
  ASSERT_EQ(bar.Height(), c.height);
  int wrong = 0;
  for (int y = 0; y < surface.BackBuffer().Height(); ++y) {
    for (int x = 0; x < surface.BackBuffer().Width(); ++x) {
      const int cx = x - ControlLeft;
      const int cy = y - ControlTop;
      std::uint32_t expected = TestSurface::Backdrop;
      // Testing the client area first does the clipping: of a peak {-8, 0, 6, 18} only columns 0
      // to 5 are expected, and columns -8 to -1 must still show the backdrop.
      if (bar.ClientRect().Contains(cx, cy)) {
        expected = c.peak.Contains(cx, cy)  ? PeakRgb
                   : c.bar.Contains(cx, cy) ? BarRgb
                                            : BackgroundRgb;
      }
      // The && lets every mismatch be counted while just the first five are reported, so a shifted
      // bar does not flood the log.
      if (surface.Rgb(x, y) != expected && wrong++ < 5) {
        ADD_FAILURE() << c.what << ": pixel (" << cx << ", " << cy << ") is " << std::hex
                      << surface.Rgb(x, y) << ", expected " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, ALProgressBarCases, testing::ValuesIn(Cases));

TEST(ALProgressBar, DecorationAndPeakBlendByTheirAlpha) {
  TestSurface surface(40, 10);
  TALProgressBar bar(nullptr);
  bar.SetParent(&surface);
  bar.SetBackground(SolidPng(40, 10, 0xFF000000 | BackgroundRgb, false));
  bar.SetBar(SolidPng(40, 10, 0xFF000000 | BarRgb, false));
  // White at alpha 128 over (10, 20, 30): (255 * 128 + c * 127 + 127) / 255 per channel.
  bar.SetDecoration(SolidPng(4, 2, 0x80FFFFFF, true));
  bar.SetDecorX(30);
  bar.SetDecorY(7);
  bar.SetMax(Int64Min);                      // empty range: the decoration is drawn all the same
  // Red is (255 * 128 + 10 * 127 + 127) / 255 = 34037 / 255 = 133. The checks take the first and
  // last pixel of the 4 x 2 picture, then one step off its right, left and bottom edges.
  EXPECT_EQ(surface.Rgb(30, 7), 0x858A8Fu);  // (133, 138, 143)
  EXPECT_EQ(surface.Rgb(33, 8), 0x858A8Fu);
  EXPECT_EQ(surface.Rgb(34, 8), BackgroundRgb);
  EXPECT_EQ(surface.Rgb(29, 7), BackgroundRgb);
  EXPECT_EQ(surface.Rgb(30, 9), BackgroundRgb);

  // Black peak at alpha 64 over the bar (200, 0, 0): red = (200 * 191 + 127) / 255 = 150.
  bar.SetMax(100);
  // As tall as the control, so centring does not move it. Row 5, where it is checked, lies above
  // the decoration's rows 7 and 8, so a single blend is measured.
  bar.SetPeak(SolidPng(4, 10, 0x40000000, true));
  bar.SetPosition(50);  // f = 20, peak columns 18 and 19 over the bar, 20 and 21 beyond it
  EXPECT_EQ(surface.Rgb(18, 5), 0x960000u);
  EXPECT_EQ(surface.Rgb(17, 5), BarRgb);
  // Beyond the edge over (10, 20, 30): (c * 191 + 127) / 255 = (7, 15, 22).
  EXPECT_EQ(surface.Rgb(21, 5), 0x070F16u);
  EXPECT_EQ(surface.Rgb(22, 5), BackgroundRgb);
}

TEST(ALProgressBar, SettersCopyAndRepaintAtOnce) {
  TestSurface surface(30, 30);
  TALProgressBar bar(nullptr);
  EXPECT_EQ(bar.Width(), 200);
  EXPECT_EQ(bar.Height(), 20);
  EXPECT_EQ(bar.Max(), 100);
  bar.SetParent(&surface);

  // A background with an alpha channel is made opaque and gives its size to the control.
  TPngImage background = SolidPng(12, 6, 0x00102030, true);
  // The colour has alpha 0 and would leave no trace if it were blended; reading 0x102030 from the
  // surface shows that the control's own copy lost its alpha.
  bar.SetBackground(background);
  EXPECT_EQ(bar.Width(), 12);
  EXPECT_EQ(bar.Height(), 6);
  EXPECT_EQ(bar.Background()->TransparencyMode(), ptmNone);
  EXPECT_EQ(background.TransparencyMode(), ptmPartial) << "the argument is never changed";
  EXPECT_EQ(surface.Rgb(0, 0), 0x102030u);
  EXPECT_EQ(surface.Rgb(12, 0), TestSurface::Backdrop);

  bar.SetBar(SolidPng(12, 6, 0x00C80000, true));  // alpha 0, made opaque
  surface.changes.clear();
  // f = 50 * 12 / 100 = 6, so column 5 is the last of the bar and column 6 the first of the
  // background.
  bar.SetPosition(50);
  EXPECT_EQ(surface.changes.size(), 1u);
  EXPECT_EQ(surface.Rgb(5, 3), BarRgb);
  EXPECT_EQ(surface.Rgb(6, 3), 0x102030u);
  bar.SetPosition(50);  // no comparison with the old value: paints again
  bar.SetMin(0);
  EXPECT_EQ(surface.changes.size(), 3u);
}

}  // namespace
