/*
 * Checks images, component ownership and timers without a real window or clock. Images are
 * parented to a test surface, whose pixels, change rectangles and hit tests are read back after
 * each step. Timers run in a test event loop that fires them on demand; its running count is
 * shared by the tests, so each compares against a count taken beforehand.
 */
#include <gtest/gtest.h>

#include "PngFixture.h"
#include "TestEventLoop.h"
#include "TestSurface.h"
#include "vcl/TImage.h"
#include "vcl/TTimer.h"

namespace {

// The picture dies at the end of the calling statement, as does a temporary graphic passed in, so
// an image must not depend on either afterwards.
std::unique_ptr<TPicture> Pic(const TGraphic& graphic) {
  auto picture = std::make_unique<TPicture>();
  picture->SetGraphic(&graphic);
  return picture;
}

TEST(TImage, RecomposesWhatLiesBeneathWhenItsPictureChanges) {
  TestSurface surface(8, 4);
  TImage background(nullptr);
  background.SetParent(&surface);
  background.SetBounds(0, 0, 8, 4);
  background.SetPicture(*Pic(SolidPng(8, 4, 0xFF0000FF, false)));  // blue
  TImage icon(nullptr);
  icon.SetParent(&surface);
  icon.SetAutoSize(true);
  // Auto-size replaces the 1x1 size: a 4x3 picture at (2, 1) covers x 2 to 5 and y 1 to 3, making
  // (5, 3) its last pixel.
  icon.SetBounds(2, 1, 1, 1);
  icon.SetPicture(*Pic(SolidPng(4, 3, 0xFFFF0000, false)));  // red
  EXPECT_EQ(icon.Width(), 4);
  EXPECT_EQ(icon.Height(), 3);
  EXPECT_EQ(surface.Rgb(5, 3), 0xFF0000u);

  // A smaller picture whose left pixel is fully transparent: the old red must not stay, and
  // the background shows through the transparent pixel.
  surface.changes.clear();
  icon.SetPicture(*Pic(MakePng(2, 1, {0x00FFFFFF, 0xFF00FF00}, true)));
  EXPECT_EQ(icon.Width(), 2);
  EXPECT_EQ(surface.Rgb(2, 1), 0x0000FFu);
  EXPECT_EQ(surface.Rgb(3, 1), 0x00FF00u);
  EXPECT_EQ(surface.Rgb(5, 3), 0x0000FFu);
  ASSERT_FALSE(surface.changes.empty());
  // Right is 2 + 4 and bottom 1 + 3; the new 2x1 area lies inside the old one, so the union equals
  // the old bounds.
  EXPECT_EQ(surface.changes.front(), Rect(2, 1, 6, 4)) << "old and new bounds";

  EXPECT_EQ(surface.ControlAtPos(3, 1), &icon);
  EXPECT_EQ(surface.ControlAtPos(5, 3), &background);
  icon.SetVisible(false);
  EXPECT_EQ(surface.Rgb(3, 1), 0x0000FFu);
  EXPECT_EQ(surface.ControlAtPos(3, 1), &background);
  icon.SetParent(nullptr);
  EXPECT_EQ(surface.ControlCount(), 1);
}

TEST(TComponent, OwnerFreesWhatItStillOwns) {
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* early = new TComponent(owner.get());
  const size_t running = RunningTestTimers();
  (new TTimer(owner.get()))->SetOnTimer([](TObject*) {});
  EXPECT_EQ(RunningTestTimers(), running + 1);
  EXPECT_EQ(owner->ComponentCount(), 2);
  delete early;  // leaves its owner's list
  EXPECT_EQ(owner->ComponentCount(), 1);
  owner.reset();  // frees the timer, which stops
  EXPECT_EQ(RunningTestTimers(), running);
}

TEST(TTimer, RunsOnlyWhenEnabledWithAnIntervalAndAHandler) {
  const size_t before = RunningTestTimers();
  TTimer timer(nullptr);
  EXPECT_FALSE(timer.Running()) << "no handler yet";
  int ticks = 0;
  timer.SetOnTimer([&](TObject* sender) {
    EXPECT_EQ(sender, &timer);
    ++ticks;
  });
  EXPECT_TRUE(timer.Running());
  // No interval was set, so this is the default.
  EXPECT_EQ(LastTestTimerInterval(), 1000u);
  timer.SetInterval(30);
  EXPECT_EQ(RunningTestTimers(), before + 1) << "restarted, not started twice";
  EXPECT_EQ(LastTestTimerInterval(), 30u);
  FireTestTimers();
  EXPECT_EQ(ticks, 1);
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Running());
  timer.SetInterval(10);
  // The interval is nonzero and the handler still set, so only this can keep the timer stopped.
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Running());
  FireTestTimers();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(RunningTestTimers(), before);

  TTimer designed(nullptr);
  // Set before the handler, whose assignment would otherwise start the timer.
  designed.SetComponentState(csDesigning);
  designed.SetOnTimer([](TObject*) {});
  EXPECT_FALSE(designed.Running());
}

}  // namespace
