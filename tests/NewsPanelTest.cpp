// The news panel on a bare surface, with real text through the Qt back end on the offscreen
// platform: where the items' ink lies, wrapping, right-to-left items, the wheel and the links.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "TestSurface.h"
#include "controls/NewsPanel.h"
#include "platform/Fonts.h"
#include "tests/support/MainLoop.h"

namespace {

// Together with the 320 by 140 surface these leave a border of 10 pixels on every side, so ink
// drawn outside the panel would be seen.
constexpr int PanelLeft = 10;
constexpr int PanelTop = 10;
constexpr int PanelWidth = 300;
constexpr int PanelHeight = 120;

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this function; the
// suite setup that called it carries on.
void RegisterFont(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  ASSERT_FALSE(bytes.empty()) << path;
  DWORD count = 0;
  ASSERT_NE(AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &count),
            nullptr);
}

// The bounding box of the pixels inside `area` that differ from the backdrop.
TRect InkBox(const TestSurface& surface, const TRect& area) {
  // Starts inside out, so the first differing pixel sets all four edges, and an area without ink
  // keeps a box that counts as empty.
  TRect box{area.Right, area.Bottom, area.Left, area.Top};
  for (int y = area.Top; y < area.Bottom; ++y) {
    for (int x = area.Left; x < area.Right; ++x) {
      if (surface.Rgb(x, y) == TestSurface::Backdrop) continue;
      // Right and Bottom are exclusive: a single pixel at (12, 15) gives the box 12, 15, 13, 16.
      box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
             std::max(box.Bottom, y + 1)};
    }
  }
  return box;
}

class NewsPanel : public ::testing::Test {
 protected:
  // Runs once for the suite; the tests then pick the registered fonts by their family names.
  static void SetUpTestSuite() {
    StartHeadlessEventLoop();
    RegisterFont("/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf");
    RegisterFont("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf");
  }

  void SetUp() override {
    panel.SetBounds(PanelLeft, PanelTop, PanelWidth, PanelHeight);
    panel.SetFaceName(u"Caladea");
    panel.SetParent(&surface);
  }

  // Takes rows relative to the panel's top but scans the full surface width: Ink(0, 120) covers
  // the surface rows 10 to 129.
  TRect Ink(int top, int bottom) const {
    return InkBox(surface, {0, PanelTop + top, 320, PanelTop + bottom});
  }

  // Declared before the panel so that it is destroyed after it; the panel has this surface as its
  // parent.
  TestSurface surface{320, 140};
  TNewsPanel panel{nullptr};
};

// Long enough to wrap onto several lines at the panel's width, which also makes a few items
// overflow its height.
const UnicodeString LongSummary =
    u"The northern maps are open again after the winter storms, and every guild that held a "
    u"keep there before keeps it. Patch notes follow on the forum.";

TEST_F(NewsPanel, DrawsNothingWithoutItemsAndStaysInsideItsRectangle) {
  EXPECT_TRUE(InkBox(surface, {0, 0, 320, 140}).IsEmpty());
  panel.SetItems({{u"Patch 1.2", u"2024-05-08", LongSummary, u""}});
  const TRect ink = InkBox(surface, {0, 0, 320, 140});
  ASSERT_FALSE(ink.IsEmpty());
  EXPECT_GE(ink.Left, PanelLeft);
  EXPECT_GE(ink.Top, PanelTop);
  EXPECT_LE(ink.Right, PanelLeft + PanelWidth);
  EXPECT_LE(ink.Bottom, PanelTop + PanelHeight);
  // The summary wraps: its text stands on three lines or more below title and date, none
  // wider than the panel's text area.
  EXPECT_GE(panel.ContentHeight(), 16 + 11 + 3 * 13);
  // The text area ends at 10 + 300 - 4 - 2 - 4 = 300; one more pixel is allowed here, and likewise
  // at the left edge.
  EXPECT_LE(ink.Right, PanelLeft + PanelWidth - 4 - 2 - 4 + 1);
  EXPECT_LE(ink.Left, PanelLeft + 4 + 1);
}

TEST_F(NewsPanel, RightToLeftItemsStandAtTheRightEdge) {
  panel.SetFaceName(u"Noto Sans Arabic");
  panel.SetItems({{u"تحديث جديد", u"", u"", u""}, {u"English news", u"", u"", u""}});
  const int titleHeight = 16;
  // The first title takes the rows up to 4 + 16 + 4 = 24 and the second is searched from row 28,
  // so each box holds the ink of one item only.
  const TRect arabic = Ink(0, 4 + titleHeight + 4);
  const TRect english = Ink(4 + titleHeight + 8, PanelHeight);
  ASSERT_FALSE(arabic.IsEmpty());
  ASSERT_FALSE(english.IsEmpty());
  // The side is chosen for each item by its text: in the same panel the Arabic title starts right
  // of x = 160 and the English one left of x = 18.
  EXPECT_GT(arabic.Left, PanelLeft + PanelWidth / 2);
  EXPECT_GE(arabic.Right, PanelLeft + PanelWidth - 4 - 2 - 4 - 2);
  EXPECT_LT(english.Left, PanelLeft + 8);
}

TEST_F(NewsPanel, TheWheelScrollsWithinTheItems) {
  std::vector<NewsEntry> items;
  for (int i = 0; i < 6; ++i) items.push_back({u"Item", u"2024-05-08", LongSummary, u""});
  panel.SetItems(items);
  // Guards the rest of the test: without overflow there would be no scrolling to observe.
  ASSERT_GT(panel.ContentHeight(), PanelHeight);
  const TRect before = Ink(0, PanelHeight);

  EXPECT_TRUE(panel.MouseWheel(0, -120, 10, 10)) << "a notch towards the user scrolls down";
  const int notch = panel.ScrollTop();
  // The exact step is left open, only its range is fixed, so small changes of line height do not
  // break the test.
  EXPECT_GT(notch, 30);
  EXPECT_LT(notch, 60);
  EXPECT_NE(Ink(0, PanelHeight), before);
  // Fifty notches of more than 30 pixels each ask for over 1500 pixels, far more than needed, so
  // the position has to stop at the content height less the panel height.
  for (int i = 0; i < 50; ++i) panel.MouseWheel(0, -120, 10, 10);
  EXPECT_EQ(panel.ScrollTop(), panel.ContentHeight() - PanelHeight) << "never past the end";
  // One call can carry several notches; this one holds ten, upwards.
  panel.MouseWheel(0, 10 * 120, 10, 10);
  EXPECT_EQ(panel.ScrollTop(), 0) << "nor before the start";

  // With content shorter than the panel the wheel call returns false, reporting that it did not
  // scroll.
  panel.SetItems({{u"Short", u"", u"", u""}});
  EXPECT_FALSE(panel.MouseWheel(0, -120, 10, 10)) << "nothing to scroll";
  EXPECT_EQ(panel.ScrollTop(), 0);
}

TEST_F(NewsPanel, AClickOnAnItemRaisesItsLink) {
  std::vector<UnicodeString> opened;
  panel.OnLinkClick = [&](const UnicodeString& link) { opened.push_back(link); };
  panel.SetItems({{u"First", u"", LongSummary, u"https://a.example/1"},
                  {u"Second, no link", u"", LongSummary, u""},
                  {u"Third", u"", LongSummary, u"https://a.example/3"}});
  // Repeats the order of a real click. Click() has no position, so the panel can only know the
  // item from the mouse calls before it. The coordinates are relative to the panel.
  const auto click = [&](int y) {
    panel.MouseDown(mbLeft, 0, 20, y);
    panel.MouseUp(mbLeft, 0, 20, y);
    panel.Click();
  };
  click(8);
  ASSERT_EQ(opened, std::vector<UnicodeString>{u"https://a.example/1"});
  // Five pixels above the panel's lower edge lies the second item while the list is unscrolled;
  // after scrolling, the same point hits the third.
  const int second = panel.ItemAt(20, PanelHeight - 5);
  EXPECT_EQ(second, 1);
  click(PanelHeight - 5);
  EXPECT_EQ(opened.size(), 1u) << "an item without a link";
  // Deliberately past the greatest valid position, relying on the panel to limit it to the end.
  panel.SetScrollTop(panel.ContentHeight());
  click(PanelHeight - 5);
  EXPECT_EQ(opened.back(), u"https://a.example/3") << "scrolled to the last item";
  // A point left of the panel belongs to no item.
  EXPECT_EQ(panel.ItemAt(-1, 5), -1);
}

}  // namespace
