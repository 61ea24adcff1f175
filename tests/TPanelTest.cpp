// Panels through the Qt back end's text (offscreen platform): colour, bevel, centred caption.

#include <gtest/gtest.h>

#include <algorithm>

#include "TestSurface.h"
#include "tests/support/MainLoop.h"
#include "vcl/TPanel.h"

namespace {

// Draws the same captioned panel without and with a raised outer bevel and samples single pixels:
// just outside, at two opposite corners and just inside the bevel. It then bounds the caption's
// ink by hand and compares its middle with the panel's.
TEST(Panel, FillsItsColourAndCentresItsCaptionWithinTheBevel) {
  StartHeadlessEventLoop();
  for (TBevelCut bevel : {bvNone, bvRaised}) {
    TestSurface surface(120, 40);
    TPanel panel(nullptr);
    panel.SetBounds(10, 5, 100, 30);
    panel.SetColor(RGB(0, 0, 128));
    panel.SetBevelOuter(bevel);
    panel.Font()->SetName(u"DejaVu Sans");
    panel.Font()->SetHeight(-12);
    panel.Font()->SetColor(clWhite);
    panel.SetCaption(u"Panel1");
    panel.SetParent(&surface);
    EXPECT_EQ(surface.Rgb(9, 5), 0x5A5A5Au) << "outside";
    EXPECT_EQ(surface.Rgb(10, 5), bevel == bvNone ? 0x000080u : 0xFFFFFFu);
    // The last pixel inside the bounds: 10 + 100 - 1 and 5 + 30 - 1.
    EXPECT_EQ(surface.Rgb(109, 34), bevel == bvNone ? 0x000080u : 0xA0A0A0u);
    EXPECT_EQ(surface.Rgb(12, 7), 0x000080u);
    // The caption's ink is centred within a pixel or two both ways.
    int left = 120, right = 0, top = 40, bottom = 0;
    // The scan stays two pixels inside the panel, so bevel lines are not taken for caption ink.
    for (int y = 7; y < 33; ++y) {
      for (int x = 12; x < 108; ++x) {
        if (surface.Rgb(x, y) == 0x000080u) continue;
        left = std::min(left, x), right = std::max(right, x + 1);
        top = std::min(top, y), bottom = std::max(bottom, y + 1);
      }
    }
    ASSERT_LT(left, right);
    // The panel's centre is 10 + 100 / 2 = 60 across and 5 + 30 / 2 = 20 down.
    EXPECT_NEAR((left + right) / 2.0, 60, 2.5);
    EXPECT_NEAR((top + bottom) / 2.0, 20, 3);
  }
}

}  // namespace
