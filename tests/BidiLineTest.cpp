// The order of a line's runs on screen, worked out by hand with the rules of the Unicode
// bidirectional algorithm (UAX #9) for each row of the table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/TextRenderer.h"
#include "vcl/BidiLine.h"
#include "vcl/TBitmap.h"
#include "vcl/TCanvas.h"

namespace {

using enum TTextDirection;

struct ShownRun {
  std::u16string text;  // without the explicit formatting characters
  TTextDirection direction;
  bool operator==(const ShownRun&) const = default;
};

void PrintTo(const ShownRun& run, std::ostream* out) {
  *out << '"' << UnicodeToUtf8(run.text) << '"' << (run.direction == RightToLeft ? " rtl" : " ltr");
}

std::vector<ShownRun> Shown(std::u16string_view line) {
  std::vector<ShownRun> shown;
  // The loop's range is the Runs member of a temporary, which keeps that temporary alive until the
  // loop ends.
  for (const TTextRun& run : LayoutBidiLine(line).Runs) {
    const UnicodeString text = RunText(line, run);
    // A run's text starts with one direction mark, so cutting one unit leaves the characters of
    // the line itself.
    shown.push_back({text.substr(1), run.Direction});  // after the direction mark
  }
  return shown;
}

struct LineCase {
  const char* what;
  std::u16string line;
  TTextDirection direction;
  // Runs in screen order from the left. The text inside each run stays in logical order, so a
  // right-to-left run is written here as it is read.
  std::vector<ShownRun> leftToRight;
};

// In a right-to-left row the first run in memory ends up last in the list. With two numbers,
// memory holds Arabic, 12, Arabic, 30, and the screen shows from the left 30, Arabic, 12, Arabic.
// In the bracket row the closing bracket becomes a run of its own at the far left, kept as the
// character in the line and not as its mirror image.
const LineCase Lines[] = {
    {"an English row with a path reads in logical order",
     u"Downloading " + IsolateLeftToRight(u"Data\\big.pak"),
     LeftToRight,
     {{u"Downloading ", LeftToRight}, {u"Data\\big.pak", LeftToRight}}},
    {"an Arabic row with a path: the path stands whole to the left of the row",
     u"جاري تحميل " + IsolateLeftToRight(u"Data\\big.pak"),
     RightToLeft,
     {{u"Data\\big.pak", LeftToRight}, {u"جاري تحميل ", RightToLeft}}},
    {"a path that starts with digits stays one left-to-right piece",
     u"جاري تحميل " + IsolateLeftToRight(u"1\\2 maps\\03.map"),
     RightToLeft,
     {{u"1\\2 maps\\03.map", LeftToRight}, {u"جاري تحميل ", RightToLeft}}},
    {"two numbers in an Arabic row: the first number stands right of the second",
     u"تم تنزيل " + IsolateLeftToRight(u"12") + u" من " + IsolateLeftToRight(u"30"),
     RightToLeft,
     {{u"30", LeftToRight},
      {u" من ", RightToLeft},
      {u"12", LeftToRight},
      {u"تم تنزيل ", RightToLeft}}},
    {"an Arabic row alone is one right-to-left run",
     u"جميع الملفات محدثة",
     RightToLeft,
     {{u"جميع الملفات محدثة", RightToLeft}}},
    {"an English row alone is one left-to-right run",
     u"Total Progress",
     LeftToRight,
     {{u"Total Progress", LeftToRight}}},
    {"an Arabic word inside an English row",
     u"Server: الخادم ready",
     LeftToRight,
     {{u"Server: ", LeftToRight}, {u"الخادم", RightToLeft}, {u" ready", LeftToRight}}},
    {"brackets round Latin text in an Arabic row take the row's direction",
     u"الملف (Data)",
     RightToLeft,
     {{u")", RightToLeft}, {u"Data", LeftToRight}, {u"الملف (", RightToLeft}}},
    {"a line with no strong character reads left to right",
     u"12 / 30",
     LeftToRight,
     {{u"12 / 30", LeftToRight}}},
};

class BidiLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(BidiLineTest, RunsFromLeftToRight) {
  const LineCase& c = GetParam();
  // The first strong letter decides: the row that starts with "Server" is left to right in spite
  // of its Arabic word.
  EXPECT_EQ(LayoutBidiLine(c.line).Direction, c.direction) << c.what;
  EXPECT_EQ(Shown(c.line), c.leftToRight) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Lines, BidiLineTest, ::testing::ValuesIn(Lines));

TEST(BidiLine, RunTextLeadsWithTheMarkOfItsDirection) {
  const std::u16string line = u"ملف " + IsolateLeftToRight(u"a.pak");
  const TBidiLine layout = LayoutBidiLine(line);
  // Fatal, since the indexing below needs both runs.
  ASSERT_EQ(layout.Runs.size(), 2u);
  EXPECT_EQ(RunText(line, layout.Runs[0]), u"\u200Ea.pak");
  EXPECT_EQ(RunText(line, layout.Runs[1]), u"\u200Fملف ");
}

TEST(BidiLine, CharactersOutsideTheBasicPlaneKeepTheirUnits) {
  // A Gothic letter (strong left to right, two UTF-16 units) after an Arabic word.
  const std::u16string line = u"ملف \U00010330";
  const TBidiLine layout = LayoutBidiLine(line);
  ASSERT_EQ(layout.Runs.size(), 2u);
  // Three letters and a space come first, so the Gothic letter starts at unit 4, and its surrogate
  // pair must stay together as 2 units. It is run 0 because the row reads from the right.
  EXPECT_EQ(layout.Runs[0].Start, 4u);
  EXPECT_EQ(layout.Runs[0].Length, 2u);
  EXPECT_EQ(layout.Runs[0].Direction, LeftToRight);
  EXPECT_TRUE(LayoutBidiLine(u"").Runs.empty());
}

// Records what the canvas hands over; every character but the direction marks is 7 pixels
// wide.
class TRecordingRenderer : public ITextRenderer {
 public:
  struct Call {
    int x;
    std::u16string text;
  };
  int AddFont(const void*, std::size_t, int& faces) override {
    faces = 0;
    return -1;
  }
  bool RemoveFont(int) override { return false; }
  void DrawText(const TextSurface&, const TextClip&, int x, int, const UnicodeString& text,
                const FontDescription&) override {
    calls.push_back({x, text});
  }
  TextExtent MeasureText(const UnicodeString& text, const FontDescription&) override {
    int units = 0;
    // The mark that leads each run must have no width, or it would push the next run 7 pixels too
    // far right. An isolate character passed on would be counted and so show up in the measured
    // width.
    for (const char16_t c : text) units += c == 0x200E || c == 0x200F ? 0 : 1;
    return {7 * units, 16, 3, 14};
  }
  std::vector<Call> calls;
};

TEST(BidiLine, ACanvasDrawsAnArabicRowWithAPathRunByRunFromTheLeft) {
  TRecordingRenderer renderer;
  SetTextRenderer(&renderer);
  TBitmap bitmap(400, 20, pf32bit);
  TCanvas& canvas = bitmap.Canvas();
  const std::u16string row = u"جاري تحميل ";
  const std::u16string line = row + IsolateLeftToRight(u"Data\\big.pak");
  canvas.TextOut(10, 2, line);
  // 12 characters of the path and 11 of the Arabic row, its trailing space included, make 161
  // pixels.
  EXPECT_EQ(canvas.TextWidth(line), 7 * (12 + 11));
  // The renderer is a local object, so it is taken out before the first ASSERT: a fatal failure
  // returns at once and would leave a pointer to a destroyed object behind.
  SetTextRenderer(nullptr);

  ASSERT_EQ(renderer.calls.size(), 2u);
  EXPECT_EQ(renderer.calls[0].x, 10) << "the path first, at the left";
  EXPECT_EQ(renderer.calls[0].text, u"\u200EData\\big.pak");
  EXPECT_EQ(renderer.calls[1].x, 10 + 7 * 12) << "the row right after it";
  EXPECT_EQ(renderer.calls[1].text, u"\u200F" + row);
}

}  // namespace
