// The main form's pixel rules on small pictures, and the form itself as this test program
// carries it: the launcher's built-in data (image pack, string table, form pictures) is
// embedded into it after linking, exactly as into the launcher.

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "Units/MainWnd.h"
#include "controls/ImgBtn.h"
#include "tests/PngFixture.h"
#include "tests/TestSurface.h"
#include "tests/support/TestSupport.h"
#include "vcl/BidiLine.h"
#include "vcl/TApplication.h"
#include "vcl/TBitmap.h"
#include "vcl/TLabel.h"
#include "vcl/TPicture.h"

namespace {

// ---- Premultiplied skin -------------------------------------------------------------------

TEST(PremultiplySkin, RoundsEachColourByItsAlpha) {
  // The source value has alpha in its top byte, while the expected bytes stand in the order they
  // have in memory: blue, green, red, alpha.
  struct Case {
    const char* what;
    std::uint32_t argb;
    std::uint8_t b, g, r, a;
  };
  const Case cases[] = {
      {"3 at alpha 128 is 384/255 = 1.506, rounded to 2", 0x80030303, 2, 2, 2, 128},
      {"alpha 0 is fully transparent whatever the colour", 0x00FF8040, 0, 0, 0, 0},
      {"alpha 255 keeps the colour", 0xFF102030, 0x30, 0x20, 0x10, 255},
      {"255 at alpha 1 is 1; 127 at alpha 1 is 0.498, rounded to 0", 0x01FF7F00, 0, 0, 1, 1},
  };
  // All cases share one picture of a single row, so pixel i belongs to case i and starts at byte 4
  // * i of the scan line.
  std::vector<std::uint32_t> pixels;
  for (const Case& c : cases) pixels.push_back(c.argb);
  const TPngImage skin = MakePng(static_cast<int>(pixels.size()), 1, pixels, true);
  TBitmap bitmap;
  PremultiplySkin(skin, bitmap);
  ASSERT_EQ(bitmap.PixelFormat(), pf32bit);
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const std::uint8_t* p = bitmap.ScanLine(0) + 4 * i;
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}),
              (std::vector<int>{cases[i].b, cases[i].g, cases[i].r, cases[i].a}))
        << cases[i].what;
  }
}

TEST(PremultiplySkin, APictureWithoutAlphaIsOpaque) {
  const TPngImage skin = SolidPng(2, 2, 0xFF336699, false);
  TBitmap bitmap;
  PremultiplySkin(skin, bitmap);
  // This is pixel (1, 1): the second row, one pixel of four bytes in. Its fourth byte must be
  // filled with 255, since the picture has no alpha channel to take it from.
  const std::uint8_t* p = bitmap.ScanLine(1) + 4;
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0x99, 0x66, 0x33, 255}));
}

// ---- Region and drag mask -----------------------------------------------------------------

TImgBtn* ButtonWith(TestSurface& surface, const TGraphic& graphic, int left, int top,
                    bool autoSize = true, int width = 0, int height = 0) {
  // The button has no owner, so the caller must delete it; the tests hand it to Own for that. With
  // autoSize the zero width and height give way to the picture's size.
  auto* button = new TImgBtn(nullptr);
  button->SetAutoSize(autoSize);
  button->SetBounds(left, top, width, height);
  // The shown picture, as a state change leaves it.
  TPicture picture;
  // The local picture ends with this function, and many callers pass a temporary graphic, so the
  // button must not depend on either of them after SetPicture.
  picture.SetGraphic(&graphic);
  button->SetPicture(picture);
  button->SetParent(&surface);
  return button;
}

// 4 x 4 opaque picture with transparent pixels where `holes` say (x + 4 * y).
TPngImage PictureWithHoles(int width, int height, std::vector<int> holes, bool alpha = true) {
  // A hole is the index x + width * y: in the 6 x 4 picture below, 23 is 5 + 6 * 3, the pixel (5,
  // 3). It keeps the colour of its neighbours and differs in alpha alone, so with alpha false it
  // is like any other pixel.
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(width * height), 0xFF405060);
  for (const int hole : holes) argb[static_cast<std::size_t>(hole)] = 0x00405060;
  return MakePng(width, height, argb, alpha);
}

class FormRegion : public ::testing::Test {
 protected:
  FormRegion() : surface(60, 30) {}
  // The controls are deleted in the destructor's body, which runs before the members are
  // destroyed, so the surface that is their parent still exists while they go.
  ~FormRegion() override {
    for (TComponent* component : owned) delete component;
  }
  template <class T>
  T* Own(T* component) {
    owned.push_back(component);
    return component;
  }
  TestSurface surface;
  std::vector<TComponent*> owned;
};

TEST_F(FormRegion, CutsTransparentButtonPixelsAndKeepsOpaqueOnes) {
  // A: alpha picture, pixel (1, 1) transparent. B: the same pixels without an alpha channel.
  // C: a bitmap (no PNG). D: a 6 x 4 alpha picture on a 2 x 2 button, transparent at (0, 0),
  // (4, 0) and (5, 3): (4, 0) lies in the label before it, (5, 3) outside every rectangle.
  Own(ButtonWith(surface, PictureWithHoles(4, 4, {5}), 0, 0));
  Own(ButtonWith(surface, PictureWithHoles(4, 4, {5}, false), 10, 0));
  const TBitmap bitmap(4, 4, pf24bit);
  Own(ButtonWith(surface, bitmap, 20, 0));
  // The label must get its parent before the button at 30 does, because the region is built up
  // control by control. Pixel (4, 0) of that button's picture falls on 30 + 4 = 34, the label's
  // top left corner.
  auto* label = Own(new TLabel(nullptr));
  label->SetBounds(34, 0, 2, 2);
  label->SetParent(&surface);
  Own(ButtonWith(surface, PictureWithHoles(6, 4, {0, 4, 23}), 30, 0, false, 2, 2));
  auto* hidden = Own(new TLabel(nullptr));
  hidden->SetBounds(0, 10, 5, 5);
  hidden->SetVisible(false);
  hidden->SetParent(&surface);
  auto* skipped = Own(new TLabel(nullptr));
  skipped->SetBounds(10, 10, 5, 5);
  skipped->SetParent(&surface);

  // The second argument is the one control to leave out although it is visible; the rectangle is
  // added whole, without belonging to any control here.
  const auto region = BuildFormRegion(surface, skipped, {50, 20, 70, 40});

  struct Probe {
    const char* what;
    int x, y;
    bool inside;
  };
  // A transparent pixel flips its point instead of clearing it. (34, 0) is already in through the
  // label and goes out; (35, 3) lies in no rectangle and comes in. Opaque pixels flip nothing, so
  // (33, 3), outside the 2 x 2 button, stays out.
  const Probe probes[] = {
      {"opaque pixel of an alpha picture", 0, 0, true},
      {"transparent pixel of an alpha picture is cut", 1, 1, false},
      {"the same pixel of an opaque PNG stays", 11, 1, true},
      {"a bitmap picture stays whole", 21, 1, true},
      {"a transparent pixel inside the button is cut", 30, 0, false},
      {"a transparent pixel over an earlier control is toggled out", 34, 0, false},
      {"the earlier control keeps its other pixels", 35, 1, true},
      {"a transparent pixel outside every rectangle is toggled in", 35, 3, true},
      {"an opaque pixel outside the button's rectangle is not added", 33, 3, false},
      {"a hidden control adds nothing", 1, 11, false},
      {"the skipped control adds nothing", 11, 11, false},
      {"the panel's rectangle is part of the region", 55, 25, true},
  };
  for (const Probe& probe : probes) {
    EXPECT_EQ(region->Contains(probe.x, probe.y), probe.inside) << probe.what;
  }
}

// A control is white in the mask only if it is visible, has a Tag other than 0 and is no TImgBtn.
// The three controls after the first each fail exactly one of these conditions, so a dropped
// condition shows in its own check.
TEST_F(FormRegion, DragMaskIsWhiteOverVisibleTaggedControlsThatAreNoButtons) {
  auto* tagged = Own(new TLabel(nullptr));
  tagged->SetBounds(0, 0, 4, 4);
  tagged->SetTag(1);
  tagged->SetParent(&surface);
  auto* untagged = Own(new TLabel(nullptr));
  untagged->SetBounds(10, 0, 4, 4);
  untagged->SetParent(&surface);
  auto* hidden = Own(new TLabel(nullptr));
  hidden->SetBounds(20, 0, 4, 4);
  hidden->SetTag(1);
  hidden->SetVisible(false);
  hidden->SetParent(&surface);
  TImgBtn* button = Own(ButtonWith(surface, PictureWithHoles(4, 4, {}), 30, 0));
  button->SetTag(7);

  TBitmap mask;
  BuildDragMask(surface, 60, 30, mask);
  ASSERT_EQ(mask.PixelFormat(), pf8bit);
  ASSERT_EQ(mask.Width(), 60);
  // The mask has one byte per pixel, so x indexes the scan line directly.
  const auto at = [&](int x, int y) { return mask.ScanLine(y)[x]; };
  // x = 3 is the last column of the 4 pixels wide label and x = 4 the first one past it, which
  // pins the right edge as exclusive.
  EXPECT_EQ(at(3, 3), 255) << "visible control with a Tag";
  EXPECT_EQ(at(4, 3), 0) << "just outside it";
  EXPECT_EQ(at(11, 1), 0) << "Tag 0";
  EXPECT_EQ(at(21, 1), 0) << "hidden";
  EXPECT_EQ(at(31, 1), 0) << "image button";
}

// ---- The form -----------------------------------------------------------------------------

// A form as the launcher builds it, without running its creation handler.
class MainWindow : public ::testing::Test {
 protected:
  // The image pack is loaded before the language, so that it is there when buttons take their
  // pictures from it. With langBase at 0 the rows loaded are those of the first language.
  MainWindow() {
    form.pack.LoadFromResource(ResourceName(std::uint16_t{1}));
    form.LoadLanguage(u"");
  }
  TMainForm form{nullptr};
};

TEST_F(MainWindow, BuildsTheControlTableWithTheStoredPictures) {
  EXPECT_EQ(form.Width(), 849);
  EXPECT_EQ(form.Height(), 645);
  EXPECT_EQ(form.StartBtn->BoundsRect(), Bounds(346, 549, 158, 36));
  EXPECT_EQ(form.StartBtn->FramesCount(), 48u);
  EXPECT_FALSE(form.StartBtn->Enabled());
  // The status label's Tag names the row its caption shows, here row 1. The Tag of a language
  // button is the base of its rows: a click on secondlangBtn sets langBase to 100.
  EXPECT_EQ(form.lblStatus->Tag(), 1);
  EXPECT_EQ(form.secondlangBtn->Tag(), 100);
  EXPECT_FALSE(form.Panel1->Visible());
  EXPECT_EQ(form.CloseBtn->BoundsRect(), Bounds(778, 150, 9, 9)) << "auto-sized to its picture";
  EXPECT_FALSE(form.CloseBtn->UpPict()->Empty());
  EXPECT_FALSE(form.file_progress->Background()->Empty());
  EXPECT_TRUE(form.FbBtn->UpPict()->Empty());
}

TEST_F(MainWindow, FirstLanguageShowsRowOneInTheFaceOfRowZero) {
  // The block holds rows 0 to 23. Row 0 is no caption but a font resource and a face name with "|"
  // between them, and the face is what the labels' font is set to.
  EXPECT_EQ(form.langRows->Count(), 24);
  EXPECT_EQ(form.lblStatus->Caption(), u"Checking files, please wait...");
  EXPECT_EQ(form.lblStatus->Font()->Name(), u"Caladea");
  EXPECT_EQ(form.fileProgress->Caption(), u"File Progress");
}

// The Tag tells a switch how to translate the status. A positive one means the caption is that row
// alone, a negative one that more text follows the row, and 0 that the caption is no row. With -4
// the text after the old row 4 is kept and put after the new row 4.
TEST_F(MainWindow, SwitchKeepsTheStatusRowAndThePathAfterIt) {
  struct Case {
    const char* what;
    int tag;
    UnicodeString before;
    UnicodeString after;
  };
  const Case cases[] = {
      {"row 3", 3, u"Could not update files", u"لم يتم تحديث الملفات"},
      // The path as the engine puts it after the row: isolated, so it keeps its own order.
      {"row 4 and a path", -4, u"Downloading " + IsolateLeftToRight(u"2024\\world.pak"),
       u"جاري تحميل " + IsolateLeftToRight(u"2024\\world.pak")},
      {"no row: the caption stays", 0, u"anything", u"anything"},
  };
  for (const Case& c : cases) {
    // Each click leaves langBase at 100, and a click on the language already shown does nothing,
    // so every case must first go back to the first language. Tag and caption are set after the
    // reload, so that they are what the click finds.
    form.langBase = 0;
    form.LoadLanguage(u"");
    form.lblStatus->SetTag(c.tag);
    form.lblStatus->SetCaption(c.before);
    form.secondlangBtnClick(form.secondlangBtn);
    EXPECT_EQ(form.langBase, 100) << c.what;
    EXPECT_EQ(form.lblStatus->Caption(), c.after) << c.what;
    // The other captions follow the language whatever the status Tag is, also in the case with Tag
    // 0.
    EXPECT_EQ(form.totalProgress->Caption(), u"التقدم الكلي") << c.what;
  }
  // And back, the path still after the row.
  form.lblStatus->SetTag(-4);
  form.lblStatus->SetCaption(u"جاري تحميل " + IsolateLeftToRight(u"Data\\world.pak"));
  // The last case above left the second language shown, so this click is a real switch and takes
  // the font back as well.
  form.engBtnClick(form.engBtn);
  EXPECT_EQ(form.lblStatus->Caption(), u"Downloading " + IsolateLeftToRight(u"Data\\world.pak"));
  EXPECT_EQ(form.lblStatus->Font()->Name(), u"Caladea");
}

TEST_F(MainWindow, SwitchTakesTheLanguagesButtonPictures) {
  form.secondlangBtnClick(form.secondlangBtn);
  TPngImage expected;
  form.pack.GetImage(151, expected);
  const TPngImage* shown = form.FullCheckBtn->UpPict()->Png();
  // These two checks stop the test before the loop could read through a null pointer or compare
  // rows of different lengths.
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->Width(), expected.Width());
  for (int y = 0; y < expected.Height(); ++y) {
    // Three bytes per pixel are compared, so only the colours count here, not the alpha.
    ASSERT_TRUE(std::equal(expected.Scanline(y), expected.Scanline(y) + 3 * expected.Width(),
                           shown->Scanline(y)))
        << "row " << y;
  }
}

// With Tag 3 a real switch would put row 3 in place of the caption, so the untouched text shows
// that the click did no reload at all.
TEST_F(MainWindow, ClickingTheShownLanguageChangesNothing) {
  form.lblStatus->SetTag(3);
  form.lblStatus->SetCaption(u"left as it is");
  form.engBtnClick(form.engBtn);
  EXPECT_EQ(form.langBase, 0);
  EXPECT_EQ(form.lblStatus->Caption(), u"left as it is");
}

TEST_F(MainWindow, BrowserTakesOverOnlyOnceADocumentHasCompleted) {
  TMessageBoxLog boxes;
  form.CreateBrowser();
  TWebBrowser& browser = *form.browser;
  EXPECT_FALSE(browser.Visible());
  EXPECT_EQ(browser.BoundsRect(), form.Panel1->BoundsRect());
  // The raised events return true when the handler cancels them. Before browserReady is set even a
  // file address gives false; the same address is cancelled further down, once a page has
  // completed.
  EXPECT_FALSE(browser.RaiseBeforeNavigate2(u"file:///etc/passwd")) << "not ready: left alone";
  EXPECT_FALSE(browser.RaiseNewWindow2());

  // Only READYSTATE_COMPLETE sets browserReady and makes the browser visible; an earlier state of
  // a document changes neither.
  browser.RaiseDocumentComplete(u"about:blank", READYSTATE_INTERACTIVE);
  EXPECT_FALSE(form.browserReady) << "not complete yet";
  browser.RaiseDocumentComplete(u"https://news.example/page", READYSTATE_COMPLETE);
  EXPECT_TRUE(form.browserReady);
  EXPECT_TRUE(browser.Visible());

  // A navigation to anything but a web address is cancelled and dropped.
  EXPECT_TRUE(browser.RaiseBeforeNavigate2(u"file:///etc/passwd"));
  EXPECT_TRUE(browser.RaiseNewWindow2());
  // The single box comes from the second NewWindow2 and names the page that completed last. The
  // cancelled navigation shows none, and neither did the NewWindow2 raised before the browser was
  // ready.
  EXPECT_EQ(boxes.Lines(),
            (std::vector<std::string>{
                R"({"caption":"NewWindow2","text":"https://news.example/page","flags":64})"}));
}

// ---- The form as the update engine's window ------------------------------------------------

// Records what the window's taskbar is told.
class TTaskbarDouble : public ITaskbarList3 {
 public:
  // Each call is kept with its window and both numbers, in call order, so a test can check the
  // count of calls as well as their arguments.
  HRESULT SetProgressValue(HWND window, std::uint64_t completed, std::uint64_t total) override {
    values.emplace_back(window, completed, total);
    return S_OK;
  }
  HRESULT SetProgressState(HWND, TBPFLAG) override { return S_OK; }
  std::vector<std::tuple<HWND, std::uint64_t, std::uint64_t>> values;
};

class EngineWindow : public MainWindow {
 protected:
  EngineWindow() {
    // Every control starts from a value that no step below sets.
    form.file_progress->SetMax(900);
    form.file_progress->SetPosition(90);
    form.total_progress->SetMax(800);
    form.total_progress->SetPosition(80);
    form.lblStatus->SetCaption(u"status");
    form.downloadStatus->SetCaption(u"size");
    form.speedStatus->SetCaption(u"speed");
  }
  // The controls that ApplyFields reaches, as one comparable value.
  auto Shown() const {
    // The order of the elements matters: the test below replaces the status caption by its index,
    // 4.
    return std::make_tuple(form.file_progress->Position(), form.file_progress->Max(),
                           form.total_progress->Position(), form.total_progress->Max(),
                           form.lblStatus->Caption(), form.downloadStatus->Caption(),
                           form.speedStatus->Caption());
  }
};

TEST_F(EngineWindow, ApplyFieldsChangesOnlyWhatIsPending) {
  const auto before = Shown();
  Fields fields;
  form.ApplyFields(fields);
  EXPECT_EQ(Shown(), before);

  // One field is pending, so exactly one element of the tuple may differ from the state before.
  fields.SetStatusText(u"Downloading updates list");
  form.ApplyFields(fields);
  auto expected = before;
  std::get<4>(expected) = u"Downloading updates list";
  EXPECT_EQ(Shown(), expected);

  // The seven values all differ, so a value that reaches the wrong control shows in the
  // comparison.
  fields.SetFilePosition(1)
      .SetFileMax(2)
      .SetTotalPosition(3)
      .SetTotalMax(4)
      .SetStatusText(u"a")
      .SetSizeText(u"b")
      .SetSpeedText(u"c");
  form.ApplyFields(fields);
  EXPECT_EQ(Shown(),
            std::make_tuple(std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4},
                            UnicodeString(u"a"), UnicodeString(u"b"), UnicodeString(u"c")));
}

TEST_F(EngineWindow, TheTaskbarSeesTheNewPositionAgainstTheOldMaximum) {
  TTaskbarDouble taskbar;
  // The form holds a plain pointer to this local object, which ends before the fixture's form
  // does; the test sets the pointer back to null before it leaves.
  form.taskbar = &taskbar;
  TForm* mainForm = nullptr;
  // The progress goes to the window of the application's main form, not to that of the form being
  // updated, so a main form must exist. The first form created through Application becomes it.
  Application->CreateForm(mainForm);
  Fields fields;
  // Both numbers are above 4294967295, so a cut to 32 bits anywhere on the way would show. The
  // position is applied before the maximum, which is why the taskbar gets 5000000000 against the
  // fixture's 800, although the bar ends with the new maximum.
  fields.SetTotalPosition(5000000000).SetTotalMax(6000000000);
  form.ApplyFields(fields);
  ASSERT_EQ(taskbar.values.size(), 1u);
  EXPECT_EQ(taskbar.values[0],
            std::make_tuple(mainForm->Handle(), std::uint64_t{5000000000}, std::uint64_t{800}));
  EXPECT_EQ(form.total_progress->Max(), 6000000000);

  // Only an applied position tells the taskbar anything; the check's progress does not.
  Fields later;
  later.SetTotalMax(10).SetFilePosition(1);
  form.ApplyFields(later);
  // The check's progress moves the total bar to 9 by a path of its own, without a call to the
  // taskbar, so the count stays at 1.
  form.ShowCheckProgress(9);
  EXPECT_EQ(taskbar.values.size(), 1u);
  EXPECT_EQ(form.total_progress->Position(), 9);
  Application->DestroyForms();

  // Without a taskbar interface the bars still move.
  form.taskbar = nullptr;
  Fields position;
  position.SetTotalPosition(7);
  form.ApplyFields(position);
  EXPECT_EQ(form.total_progress->Position(), 7);
  EXPECT_EQ(taskbar.values.size(), 1u);
}

TEST_F(EngineWindow, ButtonsStatusTagTransferLabelsAndRows) {
  // The Start button is disabled in a new form, so enabling first makes both rounds a real change
  // for it.
  for (const bool enabled : {true, false}) {
    form.ApplyButtons(enabled);
    EXPECT_EQ(form.StartBtn->Enabled(), enabled);
    EXPECT_EQ(form.FullCheckBtn->Enabled(), enabled);
  }
  form.SetStatusTag(-4);
  EXPECT_EQ(form.lblStatus->Tag(), -4);
  for (const bool visible : {false, true}) {
    form.SetTransferLabelsVisible(visible);
    EXPECT_EQ(form.downloadStatus->Visible(), visible);
    EXPECT_EQ(form.speedStatus->Visible(), visible);
  }
  // The row ends with a blank because the path is put directly after it. Row 23 is the last of the
  // 24; an index outside the block, on either side, gives an empty text and never a row of another
  // language.
  EXPECT_EQ(form.Row(4), u"Downloading ");
  EXPECT_EQ(form.Row(23), u"Connection lost, trying again shortly...");
  EXPECT_EQ(form.Row(24), u"") << "past the block";
  EXPECT_EQ(form.Row(-1), u"");
  EXPECT_EQ(form.TotalMax(), 800);
}

// Hit tests and moves of the two windows, with the globals pointing at two bare forms.
class TwoWindows : public ::testing::Test {
 protected:
  TwoWindows() {
    // The forms find each other through these two globals, so they are set before the first
    // SetBounds, which already sends move messages.
    MainForm = &shadow;
    MainFormFG = &front;
    for (TMainForm* form : {&shadow, &front}) {
      form->OnCreate = nullptr;  // construction only; moves dispatch WM_MOVE from here on
      // AfterConstruction would run the creation handler, so OnCreate has to be cleared before
      // this call.
      form->AfterConstruction();
      form->SetBounds(100, 100, 849, 645);
    }
    // The mask is built after the form has its final size and belongs to the front form only. It
    // is in the form's own coordinates, not the screen's.
    BuildDragMask(front, front.Width(), front.Height(), *front.dragMask);
  }
  // The forms end with the fixture, so the globals are cleared first and no later test can reach a
  // destroyed form through them.
  ~TwoWindows() override {
    MainForm = nullptr;
    MainFormFG = nullptr;
  }
  // x and y are screen coordinates, as in a real WM_NCHITTEST. Besides its answer, the call leaves
  // lastHitWasDrag set for the moves that follow.
  LRESULT HitTest(TMainForm& form, int x, int y) {
    TMessage message{WM_NCHITTEST, 0, MAKELPARAM(x, y), 0};
    form.Dispatch(message);
    return message.Result;
  }
  TMainForm shadow{nullptr};
  TMainForm front{nullptr};
};

TEST_F(TwoWindows, LabelsAndBarsDragButtonsClick) {
  // The form stands at (100, 100), so the second number of each sum is the point inside the form.
  // HTCAPTION makes the system treat the point as a title bar and drag the window.
  EXPECT_EQ(HitTest(front, 100 + 100, 100 + 520), HTCAPTION) << "status line";
  EXPECT_TRUE(lastHitWasDrag);
  EXPECT_EQ(HitTest(front, 100 + 300, 100 + 475), HTCAPTION) << "file bar";
  EXPECT_EQ(HitTest(front, 100 + 780, 100 + 152), HTCLIENT) << "Close";
  EXPECT_FALSE(lastHitWasDrag);
  // The shadow answers HTCAPTION everywhere without consulting a mask and leaves lastHitWasDrag
  // false; its moves carry the front without that flag.
  EXPECT_EQ(HitTest(shadow, 100 + 5, 100 + 5), HTCAPTION) << "any point of the shadow";
  EXPECT_FALSE(lastHitWasDrag);
  front.SetEnabled(false);
  EXPECT_EQ(HitTest(front, 100 + 100, 100 + 520), HTNOWHERE) << "disabled form";
}

TEST_F(TwoWindows, MovesCarryTheOtherWindowOnlyFromADragArea) {
  // The flag is a global that outlives the fixture, so a hit in an earlier test could still be in
  // it.
  lastHitWasDrag = false;
  shadow.SetBounds(300, 200, 849, 645);
  EXPECT_EQ(front.BoundsRect(), Bounds(300, 200, 849, 645)) << "the shadow moves the front";

  front.SetBounds(10, 10, 849, 645);
  EXPECT_EQ(shadow.Left(), 300) << "a move not started on a drag area is not sent back";

  // The front now stands at (10, 10), so the same status line is hit at (110, 530). This hit sets
  // the flag, and only then does the next move of the front take the shadow along.
  HitTest(front, 10 + 100, 10 + 520);
  front.SetBounds(50, 60, 849, 645);
  EXPECT_EQ(shadow.BoundsRect(), Bounds(50, 60, 849, 645)) << "a drag of the front moves both";
}

}  // namespace
