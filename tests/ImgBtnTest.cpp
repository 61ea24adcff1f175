/*
 * Drives TImgBtn with hand-fired timers and recorded message boxes, and checks the picture it
 * shows after each step. An animated picture is a vertical strip: band 0 is the first frame, and
 * each later band is the XOR with the frame before. A picture setter cuts the strip at once
 * against the control's size and frame count, so most tests set bounds and count first. A tick
 * then shows the current frame of the current state and moves the counter on, while a state change
 * shows its picture without moving it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PngFixture.h"
#include "TestEventLoop.h"
#include "TestSurface.h"
#include "controls/ImgBtn.h"
#include "platform/MessageBox.h"
#include "support/TestSupport.h"

namespace {

// One recorded message box, kept in the order of the calls.
struct Box {
  UnicodeString text, caption;
  unsigned flags;
};

class ImgBtnTest : public testing::Test {
 protected:
  void SetUp() override {
    // Stands in for the real box, which would wait for a user. Answering IDOK lets the button
    // carry on, and the tests count and read the recorded calls.
    SetMessageBoxPresenter(
        [this](const UnicodeString& text, const UnicodeString& caption, unsigned flags) {
          boxes.push_back({text, caption, flags});
          return IDOK;
        });
  }
  // The presenter captures this, so it must be gone before the fixture is destroyed.
  void TearDown() override { SetMessageBoxPresenter(nullptr); }

  TScopedEnv FNoLog{"LAUNCHER_MSGBOX_LOG", std::nullopt};
  std::vector<Box> boxes;
};

// Callers often pass *Pic(...) straight to a setter. The TPicture then dies at the end of that
// statement, so the button must take over what it needs during the call.
std::unique_ptr<TPicture> Pic(const TGraphic& graphic) {
  auto picture = std::make_unique<TPicture>();
  picture->SetGraphic(&graphic);
  return picture;
}

// 0xAARRGGBB of the button's shown picture.
std::uint32_t Shown(const TImgBtn& button, int x, int y) {
  const TPngImage* png = button.Picture()->Png();
  // A picture that is not a PNG gives a recognisable wrong value, so the comparison fails instead
  // of a null pointer being read.
  if (png == nullptr) return 0xDEADBEEF;
  const TPixel p = png->PixelAt(x, y);
  return (std::uint32_t{p.A} << 24) | (std::uint32_t{p.R} << 16) | (std::uint32_t{p.G} << 8) | p.B;
}

// A strip in the button format from frames given as 0xAARRGGBB per (frame, x, y): band 0 is
// frame 0 with its alpha, band k the colour XOR of frames k and k-1 with an alpha that must
// be ignored.
using FrameFn = std::function<std::uint32_t(unsigned k, int x, int y)>;

// Writes the bands from top to bottom, row by row, into a picture of frames * h rows. The reader
// undoes the XOR by running down the bands: f0, then f0 ^ (f1 ^ f0) = f1, and so on.
TPngImage MakeStrip(int w, int h, unsigned frames, const FrameFn& frame) {
  std::vector<std::uint32_t> pixels;
  for (unsigned k = 0; k < frames; ++k) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (k == 0) {
          pixels.push_back(frame(0, x, y));
        } else {
          // Varies with band and column, for example 0x22 + 3 = 0x25 at k = 2, x = 3, so a cutter
          // that used this alpha would give wrong pixels.
          const std::uint32_t bandAlpha = (0x11u * k + static_cast<unsigned>(x)) & 0xFF;
          pixels.push_back((bandAlpha << 24) | ((frame(k, x, y) ^ frame(k - 1, x, y)) & 0xFFFFFF));
        }
      }
    }
  }
  return MakePng(w, static_cast<int>(frames) * h, pixels, true);
}

// Returns a count, so that a bad frame gives one failure instead of up to 158 * 36 = 5688.
int Mismatches(const TImgBtn& button, int w, int h,
               const std::function<std::uint32_t(int, int)>& expected) {
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) wrong += Shown(button, x, y) != expected(x, y);
  }
  return wrong;
}

TEST_F(ImgBtnTest, CutsTheStartStripIntoFortyEightFramesAndLoops) {
  // Frame 1 repeats frame 0, so band 1 is all zero; frames share the alpha of frame 0.
  const FrameFn frame = [](unsigned k, int x, int y) -> std::uint32_t {
    const unsigned n = k == 1 ? 0 : k;
    const std::uint32_t alpha = static_cast<std::uint32_t>(x * 7 + y * 3) & 0xFF;
    return (alpha << 24) | ((n * 5 + x) & 0xFF) << 16 | ((y * 3 + n) & 0xFF) << 8 |
           ((x * y + n * 11) & 0xFF);
  };
  TImgBtn button(nullptr);
  button.SetAutoSize(true);
  button.SetBounds(0, 0, 158, 36);
  button.SetFramesCount(48);
  button.SetInterval(30);
  EXPECT_EQ(LastTestTimerInterval(), 30u);
  const TPngImage strip = MakeStrip(158, 36, 48, frame);
  // 48 frames of 36 rows.
  ASSERT_EQ(strip.Height(), 1728);
  button.SetUpPict(*Pic(strip));
  ASSERT_EQ(button.Frames(TImgBtnState::Up).size(), 48u);
  EXPECT_TRUE(boxes.empty());

  // One tick more than there are frames: tick 48 must show frame 0 again. CurrentFrame names the
  // frame the next tick will show, hence k + 1 after showing k.
  for (unsigned tick = 0; tick < 49; ++tick) {
    FireTestTimers();
    const unsigned k = tick % 48;
    ASSERT_EQ(button.Width(), 158);
    ASSERT_EQ(button.Height(), 36);
    EXPECT_EQ(Mismatches(button, 158, 36, [&](int x, int y) { return frame(k, x, y); }), 0)
        << "frame " << k;
    EXPECT_EQ(button.CurrentFrame(), (k + 1) % 48);
  }

  // Disabling shows a whole state picture: with AutoSize the control takes the strip's size
  // until the next tick shows a frame again.
  button.SetDisPict(*Pic(strip));
  button.SetEnabled(false);
  EXPECT_EQ(button.Height(), 1728);
  FireTestTimers();
  EXPECT_EQ(button.Height(), 36);
}

// The start button enabled before its first tick (an update run that ends at once): the
// whole strip shown resizes the control, but the frames were cut against the frame size.
TEST_F(ImgBtnTest, EnablingBeforeTheFirstTickCutsAgainstTheFrameSize) {
  // Red carries the frame, green the column and blue the row, so a frame cut at the wrong place
  // differs in colour.
  const FrameFn frame = [](unsigned k, int x, int y) -> std::uint32_t {
    return 0xFF000000u | (k << 16) | static_cast<std::uint32_t>(x << 8) |
           static_cast<std::uint32_t>(y);
  };
  TImgBtn button(nullptr);
  button.SetAutoSize(true);
  button.SetBounds(0, 0, 158, 36);
  button.SetFramesCount(48);
  const TPngImage strip = MakeStrip(158, 36, 48, frame);
  button.SetDisPict(*Pic(SolidPng(158, 36, 0xFF555555, false)));
  button.SetUpPict(*Pic(strip));
  // Disabling shows the small grey picture, and enabling shows the whole up strip, which AutoSize
  // turns into a height of 1728.
  button.SetEnabled(false);
  button.SetEnabled(true);
  EXPECT_EQ(button.Height(), 1728);
  // The first tick cuts again. Measured against the present height, the strip would have to be 48
  // * 1728 = 82944 rows high and a box would appear; measured against 36 it fits.
  FireTestTimers();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(button.Height(), 36);
  EXPECT_EQ(Mismatches(button, 158, 36, [&](int x, int y) { return frame(0, x, y); }), 0);
}

TEST_F(ImgBtnTest, CutsStripsThatAreNotEightBitTruecolourAfterConversion) {
  struct Case {
    const char* what;
    PngSpec picture;             // a 2 x 3 strip of three 2 x 1 frames
    std::uint32_t frames[3][2];  // expected 0xAARRGGBB
  };
  // Grey, first column: the high bytes 10, 23, 00 give 10, then 10 ^ 23 = 33, then 33 ^ 00 = 33.
  // Palette, second column: C86432, then XOR white gives 379BCD, then XOR black leaves it. Its
  // alpha stays 0x80 from band 0, although the later bands use entries with alpha 77 and 0.
  const Case cases[] = {
      {"16-bit grey: the XOR of high bytes",
       {2, 3, 0, 16, {0x1010, 0xF0F0, 0x2323, 0xFFFF, 0x0000, 0xF0F0}, {}, {}},
       {{0xFF101010, 0xFFF0F0F0}, {0xFF333333, 0xFF0F0F0F}, {0xFF333333, 0xFFFFFFFF}}},
      {"palette with tRNS: colours through the palette, alpha of band 0",
       {2,
        3,
        3,
        8,
        {0, 1, 2, 3, 3, 2},
        {10, 20, 30, 200, 100, 50, 0, 0, 0, 255, 255, 255},
        {255, 128, 0, 77}},
       {{0xFF0A141E, 0x80C86432}, {0xFF0A141E, 0x80379BCD}, {0xFFF5EBE1, 0x80379BCD}}},
  };
  for (const auto& c : cases) {
    TImgBtn button(nullptr);
    button.SetBounds(0, 0, 2, 1);
    button.SetFramesCount(3);
    button.SetUpPict(*Pic(ReadPng(WritePng(c.picture))));
    ASSERT_EQ(button.Frames(TImgBtnState::Up).size(), 3u) << c.what;
    for (unsigned k = 0; k < 3; ++k) {
      // Tick k shows frame k, since the counter starts at 0.
      FireTestTimers();
      EXPECT_EQ(Shown(button, 0, 0), c.frames[k][0]) << c.what << " frame " << k;
      EXPECT_EQ(Shown(button, 1, 0), c.frames[k][1]) << c.what << " frame " << k;
    }
  }
}

TEST_F(ImgBtnTest, StillsAndMismatchedPictures) {
  TImgBtn button(nullptr);
  // The name is part of the message text, so it is set before a picture can raise a box.
  button.SetName(u"StartBtn");
  button.SetBounds(0, 0, 158, 36);
  button.SetFramesCount(48);

  // A picture of the control's own size is a still.
  button.SetOverPict(*Pic(SolidPng(158, 36, 0xFF123456, false)));
  EXPECT_TRUE(button.Frames(TImgBtnState::Over).empty());

  // A PNG that is neither the control's size nor a strip of 48 frames.
  button.SetUpPict(*Pic(SolidPng(158, 1700, 0xFF654321, false)));
  ASSERT_EQ(boxes.size(), 2u) << "the change notice and the setter both cut";
  EXPECT_EQ(boxes[0].text, u"Wymiarowo\u015bci si\u0119 nie zgadzaj\u0105 w \"StartBtn\".");
  // The size found, then the size wanted: 36 * 48 = 1728 rows.
  EXPECT_EQ(boxes[0].caption, u"158x1700; 158x1728");
  EXPECT_EQ(boxes[0].flags, unsigned{MB_OK});
  EXPECT_TRUE(button.Frames(TImgBtnState::Up).empty());

  // A picture that is not a PNG is never cut and raises no box.
  button.SetDownPict(*Pic(TBitmap(10, 10, pf24bit)));
  EXPECT_EQ(boxes.size(), 2u);

  // Just the up picture can complain: the over picture is a still, the down picture is no PNG and
  // the disabled one was not set. That makes one box more, not four.
  FireTestTimers();  // the first tick cuts all four once more
  EXPECT_EQ(boxes.size(), 3u);
  EXPECT_EQ(button.Picture()->Height(), 1700) << "the up state shows its picture whole";
}

// Still pictures of one colour per state tell which state is shown.
constexpr std::uint32_t UpRgb = 0xFF0000AA, OverRgb = 0xFF00AA00, DownRgb = 0xFFAA0000,
                        DisRgb = 0xFF555555;

enum class Step { Enter, Leave, LeftDown, LeftUp, RightDown, RightUp, Disable, Enable, Tick };

// The position (1, 1) lies inside the 4 x 2 button of the state table. A release passes an empty
// shift state, as no button is held any longer.
void Apply(TImgBtn& button, Step step) {
  switch (step) {
    case Step::Enter: button.MouseEnter(); break;
    case Step::Leave: button.MouseLeave(); break;
    case Step::LeftDown: button.MouseDown(mbLeft, ssLeft, 1, 1); break;
    case Step::LeftUp: button.MouseUp(mbLeft, 0, 1, 1); break;
    case Step::RightDown: button.MouseDown(mbRight, ssRight, 1, 1); break;
    case Step::RightUp: button.MouseUp(mbRight, 0, 1, 1); break;
    case Step::Disable: button.SetEnabled(false); break;
    case Step::Enable: button.SetEnabled(true); break;
    case Step::Tick: FireTestTimers(); break;
  }
}

TEST_F(ImgBtnTest, StateTable) {
  struct Script {
    const char* what;
    std::vector<std::pair<Step, std::uint32_t>> steps;  // step, then the colour shown
  };
  // A release shows Up even with the pointer still over the button, and Over returns only with the
  // next Enter. In the last script the right release leaves the Down picture in place but ends the
  // press: the following Leave shows Up, whereas in the second script Leave keeps Down.
  const Script scripts[] = {
      {"hover, press, release over the button returns to Up",
       {{Step::Enter, OverRgb},
        {Step::LeftDown, DownRgb},
        {Step::LeftUp, UpRgb},
        {Step::Tick, UpRgb},
        {Step::Leave, UpRgb},
        {Step::Enter, OverRgb}}},
      {"exit while pressed keeps Down, entering again changes nothing, release shows Up",
       {{Step::LeftDown, DownRgb},
        {Step::Leave, DownRgb},
        {Step::Enter, DownRgb},
        {Step::Tick, DownRgb},
        {Step::LeftUp, UpRgb},
        {Step::Enter, OverRgb}}},
      {"a disabled button ignores the pointer until enabled",
       {{Step::Disable, DisRgb},
        {Step::Enter, DisRgb},
        {Step::LeftDown, DisRgb},
        {Step::LeftUp, DisRgb},
        {Step::Tick, DisRgb},
        {Step::Enable, UpRgb},
        {Step::Enter, OverRgb}}},
      {"the right button never presses, but its release ends a left press",
       {{Step::Enter, OverRgb},
        {Step::RightDown, OverRgb},
        {Step::RightUp, OverRgb},
        {Step::LeftDown, DownRgb},
        {Step::RightUp, DownRgb},
        {Step::Leave, UpRgb}}},
  };
  for (const auto& script : scripts) {
    // A new surface and button for each script, so no press or hover carries over.
    TestSurface surface(10, 6);
    TImgBtn button(nullptr);
    button.SetParent(&surface);
    button.SetAutoSize(true);
    button.SetBounds(3, 2, 4, 2);
    button.SetUpPict(*Pic(SolidPng(4, 2, UpRgb, false)));
    button.SetOverPict(*Pic(SolidPng(4, 2, OverRgb, false)));
    button.SetDownPict(*Pic(SolidPng(4, 2, DownRgb, false)));
    button.SetDisPict(*Pic(SolidPng(4, 2, DisRgb, false)));
    int downs = 0, ups = 0;
    button.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; };
    button.OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { ++ups; };
    int expectedDowns = 0, expectedUps = 0;
    for (size_t i = 0; i < script.steps.size(); ++i) {
      const auto [step, colour] = script.steps[i];
      Apply(button, step);
      // The comparison adds 0 or 1. Presses on the disabled button are counted too, so the
      // handlers are expected to run although the picture does not change.
      expectedDowns += step == Step::LeftDown || step == Step::RightDown;
      expectedUps += step == Step::LeftUp || step == Step::RightUp;
      EXPECT_EQ(Shown(button, 0, 0), colour) << script.what << ", step " << i;
      // The button covers x 3 to 6 and y 2 to 3, so (6, 3) is its last pixel. It shows that the
      // change has reached the surface and not just the Picture property.
      EXPECT_EQ(surface.Rgb(6, 3), colour & 0xFFFFFF) << script.what << ", step " << i;
    }
    EXPECT_EQ(downs, expectedDowns) << script.what << ": the base handlers always run";
    EXPECT_EQ(ups, expectedUps) << script.what;
    // One pixel left of the button: painting must stay within its bounds.
    EXPECT_EQ(surface.Rgb(2, 2), TestSurface::Backdrop);
  }
}

TEST_F(ImgBtnTest, EnteringWhileFrameSeventeenShowsOverFrameSeventeen) {
  TImgBtn button(nullptr);
  button.SetBounds(0, 0, 1, 1);
  button.SetFramesCount(20);
  // Frame k of Up is blue k, of Over green k.
  button.SetUpPict(*Pic(MakeStrip(1, 1, 20, [](unsigned k, int, int) { return 0xFF000000 | k; })));
  button.SetOverPict(
      *Pic(MakeStrip(1, 1, 20, [](unsigned k, int, int) { return 0xFF000000 | k << 8; })));
  // The 17 ticks show frames 0 to 16 and leave the counter at 17.
  for (int i = 0; i < 17; ++i) FireTestTimers();
  ASSERT_EQ(button.CurrentFrame(), 17u);
  EXPECT_EQ(Shown(button, 0, 0), 0xFF000010u) << "Up frame 16";
  // Entering shows the over frame at the counter without advancing it, so the next tick repeats
  // frame 17 (green 0x11) and only then moves to 18.
  button.MouseEnter();
  EXPECT_EQ(Shown(button, 0, 0), 0xFF001100u) << "Over frame 17 at once";
  FireTestTimers();
  EXPECT_EQ(Shown(button, 0, 0), 0xFF001100u) << "Over frame 17 again";
  EXPECT_EQ(button.CurrentFrame(), 18u);
  FireTestTimers();
  EXPECT_EQ(Shown(button, 0, 0), 0xFF001200u);
}

TEST_F(ImgBtnTest, FramesCountChangesRestartAndRecutAtTheNextTick) {
  TImgBtn button(nullptr);
  button.SetBounds(0, 0, 1, 2);
  button.SetFramesCount(6);
  // Twelve rows: six frames of two rows, or three frames of four.
  std::vector<std::uint32_t> rows;
  // Row r holds the blue value r + 1, so a pixel tells which rows went into it.
  for (std::uint32_t v = 1; v <= 12; ++v) rows.push_back(0xFF000000 | v);
  const TPngImage strip = MakePng(1, 12, rows, true);
  button.SetUpPict(*Pic(strip));
  ASSERT_EQ(button.Frames(TImgBtnState::Up).size(), 6u);
  for (int i = 0; i < 3; ++i) FireTestTimers();

  // Changing the count resets the counter at once but leaves the old frames in place until a tick.
  button.SetFramesCount(3);
  EXPECT_EQ(button.CurrentFrame(), 0u);
  EXPECT_EQ(button.Frames(TImgBtnState::Up).size(), 6u) << "cut again only at the next tick";
  // Must come before the tick: three frames at the old height of 2 would need 6 rows, not 12, and
  // raise a box.
  button.SetHeight(4);
  FireTestTimers();
  ASSERT_EQ(button.Frames(TImgBtnState::Up).size(), 3u);
  EXPECT_EQ(button.Picture()->Height(), 4);
  EXPECT_EQ(Shown(button, 0, 3), 0xFF000004u) << "frame 0 of the new cut";
  FireTestTimers();
  // Band 1 now starts at row 4, whose value is 5, so the pixel is 1 ^ 5 = 4 with the alpha of band
  // 0.
  EXPECT_EQ(Shown(button, 0, 0), 0xFF000001u ^ 5u) << "frame 1: band 1 XOR frame 0";
  EXPECT_TRUE(boxes.empty());

  // A count of zero is raised to 1, which keeps the frame counter's range from being empty.
  button.SetFramesCount(0);
  EXPECT_EQ(button.FramesCount(), 1u);
  EXPECT_EQ(button.CurrentFrame(), 0u);
}

TEST_F(ImgBtnTest, StatesGivenTheSameStripShareItsFramesAndADifferentStripIsCutAnew) {
  const FrameFn first = [](unsigned k, int x, int) -> std::uint32_t {
    return 0xFF000000u | (k * 0x10u + static_cast<unsigned>(x));
  };
  // The top red bit keeps these colours apart from the first strip's: at k = 2, x = 1 the two give
  // 0x800201 and 0x21.
  const FrameFn second = [](unsigned k, int x, int) -> std::uint32_t {
    return 0xFF000000u | (0x800000u + k * 0x100u + static_cast<unsigned>(x));
  };
  TImgBtn button(nullptr);
  button.SetBounds(0, 0, 2, 1);
  button.SetFramesCount(3);
  const TPngImage strip = MakeStrip(2, 1, 3, first);
  // Both setters get the same TPicture, the case in which the down state can reuse the frames
  // already cut for Up.
  const std::unique_ptr<TPicture> picture = Pic(strip);
  button.SetUpPict(*picture);
  button.SetDownPict(*picture);
  const auto framePng = [&](TImgBtnState state, unsigned k) {
    return button.Frames(state)[k]->Png();
  };
  ASSERT_EQ(button.Frames(TImgBtnState::Down).size(), 3u);
  for (unsigned k = 0; k < 3; ++k) {
    // Shared storage alone would not prove the right order, so the colours are compared with the
    // frame function as well.
    EXPECT_TRUE(framePng(TImgBtnState::Down, k)->SharesPixelsWith(*framePng(TImgBtnState::Up, k)));
    for (int x = 0; x < 2; ++x) {
      const TPixel p = framePng(TImgBtnState::Down, k)->PixelAt(x, 0);
      EXPECT_EQ((std::uint32_t{p.R} << 16) | (std::uint32_t{p.G} << 8) | p.B,
                first(k, x, 0) & 0xFFFFFF)
          << "frame " << k << ", x " << x;
    }
  }

  const TPngImage other = MakeStrip(2, 1, 3, second);
  // Replacing the down strip must give that state frames of its own, not the ones it shared with
  // Up.
  button.SetDownPict(*Pic(other));
  ASSERT_EQ(button.Frames(TImgBtnState::Down).size(), 3u);
  for (unsigned k = 0; k < 3; ++k) {
    EXPECT_FALSE(framePng(TImgBtnState::Down, k)->SharesPixelsWith(*framePng(TImgBtnState::Up, k)));
    const TPixel p = framePng(TImgBtnState::Down, k)->PixelAt(1, 0);
    EXPECT_EQ((std::uint32_t{p.R} << 16) | (std::uint32_t{p.G} << 8) | p.B,
              second(k, 1, 0) & 0xFFFFFF)
        << "frame " << k;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ImgBtnTest, ChangeNoticeFromAStrangerIsAnError) {
  TImgBtn button(nullptr);
  TPicture stranger;
  try {
    // OnChange expects one of the button's own pictures. Any other sender must be refused with an
    // Exception, here one that was never given to the button.
    button.OnChange(&stranger);
    FAIL() << "no error";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), u"Invalid picture!");
  }
}

TEST_F(ImgBtnTest, TimerRunsFromConstructionToDestruction) {
  // Counted relative to this value, so timers already running do not disturb the test. The inner
  // block ends the button's life before the last check, which shows that its destructor stops the
  // timer.
  const size_t before = RunningTestTimers();
  {
    TImgBtn button(nullptr);
    EXPECT_EQ(RunningTestTimers(), before + 1);
    EXPECT_EQ(LastTestTimerInterval(), 1000u);
    EXPECT_EQ(button.Interval(), 1000u);
    EXPECT_EQ(button.FramesCount(), 1u);
    EXPECT_EQ(button.State(), TImgBtnState::Up);
  }
  EXPECT_EQ(RunningTestTimers(), before);
}

}  // namespace
