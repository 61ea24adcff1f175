// Forms without a screen: composition, what the screen is handed, hit testing, pointer routing
// and moves, and the application's form creation. Runs on Qt's offscreen platform, so the
// platform windows exist but nothing is looked at; the X11 tests look at real windows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PngFixture.h"
#include "controls/ALProgressBar.h"
#include "tests/support/MainLoop.h"
#include "vcl/Exception.h"
#include "vcl/TApplication.h"
#include "vcl/TForm.h"
#include "vcl/TImage.h"
#include "vcl/WindowApi.h"

namespace {

// 0xAARRGGBB of a 32-bit bitmap's pixel.
std::uint32_t Argb(const TBitmap& bitmap, int x, int y) {
  const std::uint8_t* p = bitmap.ScanLine(y) + x * 4;
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
         p[0];
}

// A form that answers HTCAPTION over `dragArea` (or everywhere) and records WM_MOVE.
class ProbeForm : public TForm {
 public:
  using TForm::TForm;

  TRect dragArea;
  bool captionEverywhere = false;
  int hitTests = 0;
  std::vector<std::pair<int, int>> moves;
  std::function<void()> onMove;

  void Dispatch(TMessage& message) override {
    if (message.Msg == WM_NCHITTEST) {
      ++hitTests;
      const int x = GET_X_LPARAM(message.LParam) - Left();
      const int y = GET_Y_LPARAM(message.LParam) - Top();
      if (captionEverywhere || dragArea.Contains(x, y)) {
        message.Result = HTCAPTION;
        return;
      }
    } else if (message.Msg == WM_MOVE) {
      moves.emplace_back(GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam));
      if (onMove) onMove();
      return;
    }
    TForm::Dispatch(message);
  }
};

// A control that writes what reaches it into a log.
class ProbeControl : public TGraphicControl {
 public:
  ProbeControl(TComponent* owner, std::string& log) : TGraphicControl(owner) {
    OnMouseEnter = [&log](TObject*) { log += "enter "; };
    OnMouseLeave = [&log](TObject*) { log += "leave "; };
    OnClick = [&log](TObject*) { log += "click "; };
    OnMouseDown = [&log](TObject*, TMouseButton b, TShiftState s, int x, int y) {
      log += "down" + std::to_string(b) + "(" + std::to_string(x) + "," + std::to_string(y) + ")" +
             ((s & ssLeft) != 0 ? "L " : " ");
    };
    OnMouseUp = [&log](TObject*, TMouseButton b, TShiftState, int x, int y) {
      log += "up" + std::to_string(b) + "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
    };
  }
};

// The real window system of the back end, with every presentation of its windows written down
// before it is passed on.
class TRecordingWindowSystem : public IWindowSystem {
 public:
  explicit TRecordingWindowSystem(IWindowSystem& real) : FReal(real) { SetWindowSystem(this); }
  ~TRecordingWindowSystem() override { SetWindowSystem(&FReal); }

  std::unique_ptr<IPlatformWindow> CreateWindow(IWindowEvents& events,
                                                IPlatformWindow* owner) override {
    auto* recorded = dynamic_cast<TWindow*>(owner);
    return std::make_unique<TWindow>(
        FReal.CreateWindow(events, recorded != nullptr ? recorded->Real.get() : owner), presents);
  }
  WindowRect ScreenRect() override { return FReal.ScreenRect(); }

  // The rectangles of each presentation, in order.
  std::vector<std::vector<TRect>> presents;

 private:
  struct TWindow : IPlatformWindow {
    TWindow(std::unique_ptr<IPlatformWindow> real, std::vector<std::vector<TRect>>& log)
        : Real(std::move(real)), Log(log) {}
    void SetGeometry(int left, int top, int width, int height) override {
      Real->SetGeometry(left, top, width, height);
    }
    void SetCaption(const UnicodeString& caption) override { Real->SetCaption(caption); }
    void SetVisible(bool visible) override { Real->SetVisible(visible); }
    void Minimize() override { Real->Minimize(); }
    void Present(const WindowPixels& pixels, const std::vector<WindowRect>& changed) override {
      std::vector<TRect>& rects = Log.emplace_back();
      for (const WindowRect& r : changed) rects.push_back({r.Left, r.Top, r.Right, r.Bottom});
      Real->Present(pixels, changed);
    }
    void SetShape(const std::vector<WindowRect>* rects) override { Real->SetShape(rects); }
    void SetIcon(const WindowPixels& pixels) override { Real->SetIcon(pixels); }
    void ShowToolTip(const UnicodeString& text, int screenX, int screenY) override {
      Real->ShowToolTip(text, screenX, screenY);
    }
    void HideToolTip() override { Real->HideToolTip(); }
    std::uintptr_t NativeHandle() override { return Real->NativeHandle(); }

    std::unique_ptr<IPlatformWindow> Real;
    std::vector<std::vector<TRect>>& Log;
  };

  IWindowSystem& FReal;
};

class Forms : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHeadlessEventLoop();
    FLog = std::filesystem::temp_directory_path() /
           ("form-test-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(FLog);
    setenv("LAUNCHER_MSGBOX_LOG", FLog.c_str(), 1);
  }
  void TearDown() override {
    Application->DestroyForms();
    unsetenv("LAUNCHER_MSGBOX_LOG");
    std::filesystem::remove(FLog);
  }
  std::string BoxLog() const {
    std::ifstream in(FLog);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path FLog;
};

TEST_F(Forms, ControlsComposeIntoTheBackBufferWhichTheScreenShowsOpaque) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 20, 10);
  form.SetColor(RGB(10, 20, 30));
  TImage image(&form);
  // Red at alpha 0x80 over the form's colour, and a fully transparent pixel.
  image.Picture()->SetGraphic(
      std::make_unique<TPngImage>(MakePng(2, 1, {0x80FF0000, 0x00FFFFFF}, true)).get());
  image.SetAutoSize(true);
  image.SetLeft(4);
  image.SetParent(&form);
  const TBitmap& screen = form.ScreenPixels();
  // (255 * 128 + 10 * 127 + 127) / 255 = 133; (20 * 127 + 127) / 255 = 10; 30 -> 15.
  EXPECT_EQ(Argb(form.BackBuffer(), 4, 0) & 0xFFFFFF, 0x850A0Fu);
  EXPECT_EQ(Argb(screen, 4, 0), 0xFF850A0Fu);
  EXPECT_EQ(Argb(screen, 5, 0), 0xFF0A141Eu);  // transparent picture pixel: the form beneath
  EXPECT_EQ(Argb(screen, 19, 9), 0xFF0A141Eu);
  EXPECT_EQ(form.InputShape(), TRegion(TRect{0, 0, 20, 10}));
  // A control that leaves gives its pixels back to the form at the next look.
  image.SetParent(nullptr);
  EXPECT_EQ(Argb(form.ScreenPixels(), 4, 0), 0xFF0A141Eu);
  // A smaller form takes the pointer only within its new size.
  form.SetBounds(0, 0, 8, 4);
  EXPECT_EQ(form.InputShape(), TRegion(TRect{0, 0, 8, 4}));
}

TEST_F(Forms, TransparentColourAndRegionCutWhatShowsAndWhatTakesThePointer) {
  ProbeForm form(nullptr);
  form.SetBounds(0, 0, 40, 20);
  form.SetColor(clWhite);
  form.SetTransparentColorValue(clWhite);
  form.SetTransparentColor(true);
  TImage image(&form);
  std::vector<std::uint32_t> argb(100, 0xFFC80000);
  argb[1 * 10 + 1] = 0x00000000;  // (11, 11): shows the white form beneath
  image.Picture()->SetGraphic(std::make_unique<TPngImage>(MakePng(10, 10, argb, true)).get());
  image.SetAutoSize(true);
  image.SetBounds(10, 10, 10, 10);
  image.SetParent(&form);
  // The window's recipe: rectangles joined, then a pixel toggled out.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  HRGN part = CreateRectRgn(10, 10, 20, 20);
  CombineRgn(region, region, part, RGN_OR);
  DeleteObject(part);
  part = CreateRectRgn(30, 0, 40, 5);
  CombineRgn(region, region, part, RGN_OR);
  DeleteObject(part);
  part = CreateRectRgn(12, 12, 13, 13);
  CombineRgn(region, region, part, RGN_XOR);
  DeleteObject(part);
  ASSERT_NE(SetWindowRgn(form.Handle(), region, true), 0);

  struct Probe {
    const char* what;
    int x, y;
    std::uint32_t shown;
  };
  const Probe probes[] = {
      {"opaque picture pixel inside the region", 15, 15, 0xFFC80000},
      {"pixel toggled out of the region", 12, 12, 0},
      {"white inside the region", 11, 11, 0},
      {"white region part", 35, 2, 0},
      {"outside the region", 0, 0, 0},
      {"outside the region, below the white part", 35, 7, 0},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(Argb(form.ScreenPixels(), p.x, p.y), p.shown) << p.what;
    EXPECT_EQ(form.InputShape().Contains(p.x, p.y), p.shown != 0) << p.what;
  }
  // Presses where nothing shows never reach the form; a press where the picture is does.
  form.PointerDown(PointerButton::Left, 12, 12);
  form.PointerDown(PointerButton::Left, 35, 2);
  EXPECT_EQ(form.hitTests, 0);
  form.PointerDown(PointerButton::Left, 15, 15);
  EXPECT_EQ(form.hitTests, 1);
  form.PointerUp(PointerButton::Left, 15, 15);

  // Without the transparent colour, white shows inside the region; the region still cuts.
  form.SetTransparentColor(false);
  EXPECT_EQ(Argb(form.ScreenPixels(), 11, 11), 0xFFFFFFFFu);
  EXPECT_EQ(Argb(form.ScreenPixels(), 35, 2), 0xFFFFFFFFu);
  EXPECT_EQ(Argb(form.ScreenPixels(), 12, 12), 0u);
  // No region: the whole window.
  ASSERT_NE(SetWindowRgn(form.Handle(), nullptr, true), 0);
  EXPECT_EQ(form.InputShape(), TRegion(TRect{0, 0, 40, 20}));
}

TEST_F(Forms, ABarStepIsPaintedAtOnceAndPresentsOnlyTheBarsRectangle) {
  TRecordingWindowSystem windows(*WindowSystem());
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  TImage skin(&form);
  skin.Picture()->SetGraphic(
      std::make_unique<TPngImage>(SolidPng(200, 100, 0x80336699, true)).get());
  skin.SetAutoSize(true);
  skin.SetParent(&form);
  TALProgressBar bar(&form);
  bar.SetBackground(SolidPng(100, 10, 0xFF0A141E, false));
  bar.SetBar(SolidPng(100, 10, 0xFFC80000, false));
  bar.SetBounds(20, 40, 100, 10);
  bar.SetParent(&form);
  form.Show();
  form.Flush();
  windows.presents.clear();

  // Three steps in one turn of the loop: each is in the back buffer at once, and they reach the
  // window together, as the bar's rectangle and nothing else.
  for (const int position : {10, 20, 30}) {
    bar.SetPosition(position);
    EXPECT_EQ(Argb(form.BackBuffer(), 20 + position - 1, 45) & 0xFFFFFF, 0xC80000u) << position;
  }
  EXPECT_TRUE(windows.presents.empty());
  const TimerId poll = StartTimer(1, [&] {
    if (!windows.presents.empty()) QuitEventLoop();
  });
  EXPECT_TRUE(RunEventLoopWithWatchdog(5000));
  StopTimer(poll);
  ASSERT_EQ(windows.presents.size(), 1u);
  EXPECT_EQ(windows.presents[0], std::vector<TRect>{bar.BoundsRect()});
  EXPECT_EQ(Argb(form.ScreenPixels(), 49, 45), 0xFFC80000u);
  EXPECT_EQ(Argb(form.ScreenPixels(), 50, 45), 0xFF0A141Eu);
}

TEST_F(Forms, LayeredWindowShowsThePremultipliedPictureExactly) {
  TForm form(nullptr);
  const HWND window = form.Handle();
  TBitmap skin(3, 2, pf32bit);
  // B, G, R, A: clear, half-covered dark pixel, opaque pixels.
  const std::uint8_t bytes[2][12] = {{0, 0, 0, 0, 2, 2, 2, 128, 50, 100, 200, 255},
                                     {255, 255, 255, 255, 0, 0, 0, 0, 1, 2, 3, 3}};
  for (int y = 0; y < 2; ++y) std::copy(bytes[y], bytes[y] + 12, skin.ScanLine(y));
  SIZE size{3, 2};
  POINT origin{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

  EXPECT_FALSE(UpdateLayeredWindow(window, form.Canvas()->Handle(), nullptr, &size,
                                   skin.Canvas().Handle(), &origin, 0, &blend, ULW_ALPHA))
      << "not layered yet";
  EXPECT_EQ(
      SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) | WS_EX_LAYERED), 0);
  ASSERT_TRUE(UpdateLayeredWindow(window, form.Canvas()->Handle(), nullptr, &size,
                                  skin.Canvas().Handle(), &origin, 0, &blend, ULW_ALPHA));
  EXPECT_EQ(form.Width(), 3);
  EXPECT_EQ(form.Height(), 2);
  const TBitmap& screen = form.ScreenPixels();
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(0, std::memcmp(screen.ScanLine(y) + x * 4, bytes[y] + x * 4, 4)) << x << "," << y;
    }
  }
  TRegion expected;
  expected.AppendRow(0, {{1, 3}});
  expected.AppendRow(1, {{0, 1}, {2, 3}});
  EXPECT_EQ(form.InputShape(), expected);

  // A constant alpha of 128 halves everything: 255 becomes 128, 128 becomes 64.
  blend.SourceConstantAlpha = 128;
  POINT position{-5, 7};
  ASSERT_TRUE(UpdateLayeredWindow(window, nullptr, &position, &size, skin.Canvas().Handle(),
                                  &origin, 0, &blend, ULW_ALPHA));
  EXPECT_EQ(Argb(form.ScreenPixels(), 0, 1), 0x80808080u);
  EXPECT_EQ(Argb(form.ScreenPixels(), 1, 0) >> 24, 64u);
  EXPECT_EQ(form.BoundsRect(), (TRect{-5, 7, -2, 9}));

  // Refused: a rectangle the source does not hold, a source that is not 32-bit.
  POINT shifted{1, 0};
  EXPECT_FALSE(UpdateLayeredWindow(window, nullptr, nullptr, &size, skin.Canvas().Handle(),
                                   &shifted, 0, &blend, ULW_ALPHA));
  TBitmap opaque(3, 2, pf24bit);
  EXPECT_FALSE(UpdateLayeredWindow(window, nullptr, nullptr, &size, opaque.Canvas().Handle(),
                                   &origin, 0, &blend, ULW_ALPHA));
  EXPECT_EQ(Argb(form.ScreenPixels(), 0, 1), 0x80808080u) << "a refused call changes nothing";
}

// One scripted pointer gesture over a form 50 x 30 at screen (100, 200) holding a control at
// (10, 10) of 20 x 10 and a drag area (HTCAPTION) at (40, 0)-(50, 30).
struct Step {
  char kind;  // 'd' down, 'u' up, 'm' move, 'l' leave; buttons: L, R
  char button;
  int x, y;  // form coordinates
};
struct RoutingCase {
  const char* what;
  bool controlEnabled;
  std::vector<Step> steps;
  const char* log;
};

const RoutingCase RoutingCases[] = {
    {"press and release on the control clicks it",
     true,
     {{'m', 'L', 12, 13}, {'d', 'L', 12, 13}, {'u', 'L', 14, 15}},
     "enter down0(2,3)L up0(4,5) click "},
    {"release outside the control: no click, and the pointer leaves",
     true,
     {{'d', 'L', 12, 13}, {'m', 'L', 35, 5}, {'u', 'L', 35, 5}},
     "enter down0(2,3)L leave up0(25,-5) "},
    {"the right button presses and releases but never clicks",
     true,
     {{'d', 'R', 12, 13}, {'u', 'R', 12, 13}},
     "enter down1(2,3) up1(2,3) "},
    {"a disabled control is entered but never pressed",
     false,
     {{'d', 'L', 12, 13}, {'u', 'L', 12, 13}, {'l', 'L', 0, 0}},
     "enter leave "},
    {"a press in the drag area does not reach any control",
     true,
     {{'d', 'L', 45, 12}, {'m', 'L', 25, 12}, {'u', 'L', 25, 12}},
     ""},
};

TEST_F(Forms, PointerGesturesReachTheControlUnderThePointer) {
  for (const RoutingCase& c : RoutingCases) {
    ProbeForm form(nullptr);
    form.SetBounds(100, 200, 50, 30);
    form.dragArea = {40, 0, 50, 30};
    std::string log;
    ProbeControl control(&form, log);
    control.SetBounds(10, 10, 20, 10);
    control.SetEnabled(c.controlEnabled);
    control.SetParent(&form);
    for (const Step& s : c.steps) {
      const PointerButton button = s.button == 'R' ? PointerButton::Right : PointerButton::Left;
      const int sx = form.Left() + s.x;
      const int sy = form.Top() + s.y;
      switch (s.kind) {
        case 'd': form.PointerDown(button, sx, sy); break;
        case 'u': form.PointerUp(button, sx, sy); break;
        case 'm': form.PointerMove(sx, sy); break;
        case 'l': form.PointerLeave(); break;
      }
    }
    EXPECT_EQ(log, c.log) << c.what;
  }
}

// A control that takes the wheel and logs it.
class WheelControl : public ProbeControl {
 public:
  WheelControl(TComponent* owner, std::string& log) : ProbeControl(owner, log), FLog(log) {}
  bool MouseWheel(TShiftState, int delta, int x, int y) override {
    FLog +=
        "wheel" + std::to_string(delta) + "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
    return true;
  }

 private:
  std::string& FLog;
};

TEST_F(Forms, WheelKeysAndCloseRequestsReachTheirHandlers) {
  ProbeForm form(nullptr);
  form.SetBounds(100, 200, 50, 30);
  std::string log;
  WheelControl control(&form, log);
  control.SetBounds(10, 10, 20, 10);
  control.SetParent(&form);
  form.PointerWheel(-120, 100 + 12, 200 + 13);
  form.PointerWheel(240, 100 + 40, 200 + 25);  // over no control
  EXPECT_EQ(log, "wheel-120(2,3) ");

  std::vector<unsigned> keys;
  form.OnKeyDown = [&](TObject* sender, unsigned& key, TShiftState) {
    EXPECT_EQ(sender, &form);
    keys.push_back(key);
  };
  form.KeyDown(VK_ESCAPE);
  form.KeyDown(VK_RETURN);
  EXPECT_EQ(keys, (std::vector<unsigned>{VK_ESCAPE, VK_RETURN}));

  // The close request is a WM_CLOSE, which closes (hides) the form unless Dispatch answers it.
  form.Show();
  form.CloseRequested();
  EXPECT_FALSE(form.Visible());
}

TEST_F(Forms, ACaptionDragFollowsThePointerAndDispatchesEveryNewPosition) {
  ProbeForm form(nullptr);
  form.AfterConstruction();
  form.SetBounds(100, 50, 60, 40);
  form.moves.clear();
  form.dragArea = {0, 0, 60, 10};
  form.PointerDown(PointerButton::Left, 110, 55);
  ASSERT_TRUE(form.Moving());
  form.PointerMove(110, 55);  // no change of position: no WM_MOVE
  form.PointerMove(95, 45);
  form.PointerMove(-20, -300);  // off the screen's top-left: signed coordinates
  form.PointerUp(PointerButton::Left, -20, -300);
  EXPECT_FALSE(form.Moving());
  form.PointerMove(0, 0);
  EXPECT_EQ(form.moves, (std::vector<std::pair<int, int>>{{85, 40}, {-30, -305}}));
  EXPECT_EQ(form.BoundsRect(), (TRect{-30, -305, 30, -265}));
  // The hit test at a negative screen point: inside the drag area again.
  const int before = form.hitTests;
  form.PointerDown(PointerButton::Left, -25, -300);
  EXPECT_EQ(form.hitTests, before + 1);
  EXPECT_TRUE(form.Moving());
  form.PointerUp(PointerButton::Left, -25, -300);
  // Outside the drag area the default handler answers HTCLIENT: no move.
  form.PointerDown(PointerButton::Left, -25, -280);
  EXPECT_FALSE(form.Moving());
  form.PointerUp(PointerButton::Left, -25, -280);
  // A disabled form takes no presses.
  form.SetEnabled(false);
  form.PointerDown(PointerButton::Left, -25, -300);
  EXPECT_FALSE(form.Moving());
  TMessage hit{WM_NCHITTEST, 0, MAKELPARAM(-31, -300), 0};
  form.TForm::Dispatch(hit);
  EXPECT_EQ(hit.Result, HTNOWHERE);
  hit.LParam = MAKELPARAM(-30, -300);
  form.TForm::Dispatch(hit);
  EXPECT_EQ(hit.Result, HTCLIENT);
}

TEST_F(Forms, TwoWindowsMoveTogetherWhicheverIsDragged) {
  // As the launcher ties its shadow and interactive windows: each one's WM_MOVE moves the
  // other to its position; the interactive one only after a hit test on its drag area.
  ProbeForm shadow(nullptr);
  ProbeForm front(nullptr);
  bool lastHitWasDrag = false;
  shadow.captionEverywhere = true;
  front.dragArea = {0, 0, 30, 10};
  auto follow = [](ProbeForm& moved, ProbeForm& other) {
    TRect rect;
    if (!GetWindowRect(moved.Handle(), &rect)) return;
    SetWindowPos(other.Handle(), nullptr, rect.Left, rect.Top, 0, 0, SWP_NOSIZE);
  };
  shadow.onMove = [&] { follow(shadow, front); };
  front.onMove = [&] {
    if (lastHitWasDrag) follow(front, shadow);
  };
  for (ProbeForm* form : {&shadow, &front}) {
    form->AfterConstruction();
    form->SetBounds(200, 100, 80, 60);
  }
  auto frontHit = [&](int x, int y) {
    lastHitWasDrag = front.dragArea.Contains(x - front.Left(), y - front.Top());
  };

  // Drag the shadow window by 10, 20.
  lastHitWasDrag = false;
  shadow.PointerDown(PointerButton::Left, 250, 150);
  shadow.PointerMove(260, 170);
  shadow.PointerUp(PointerButton::Left, 260, 170);
  EXPECT_EQ(shadow.BoundsRect(), (TRect{210, 120, 290, 180}));
  EXPECT_EQ(front.BoundsRect(), shadow.BoundsRect());

  // Drag the interactive window's drag area back by -30, -40.
  frontHit(215, 125);
  front.PointerDown(PointerButton::Left, 215, 125);
  front.PointerMove(185, 85);
  front.PointerUp(PointerButton::Left, 185, 85);
  EXPECT_EQ(front.BoundsRect(), (TRect{180, 80, 260, 140}));
  EXPECT_EQ(shadow.BoundsRect(), front.BoundsRect());
  // Each window got its positions once: the echo of a move changes nothing and stops.
  EXPECT_EQ(shadow.moves, (std::vector<std::pair<int, int>>{{200, 100}, {210, 120}, {180, 80}}));
  // (The interactive one was moved to 200, 100 by the shadow before it was constructed.)
  EXPECT_EQ(front.moves, (std::vector<std::pair<int, int>>{{210, 120}, {180, 80}}));

  // Handles of forms that are gone are refused.
  HWND gone = nullptr;
  {
    TForm temporary(nullptr);
    gone = temporary.Handle();
  }
  TRect rect;
  EXPECT_FALSE(GetWindowRect(gone, &rect));
  EXPECT_FALSE(SetWindowPos(gone, nullptr, 0, 0, 0, 0, SWP_NOSIZE));
}

// A form whose creation handler checks what it can see, and may fail.
class CreatedForm : public TForm {
 public:
  static inline CreatedForm* first = nullptr;
  static inline CreatedForm* second = nullptr;
  static inline std::string seen;

  explicit CreatedForm(TComponent* owner) : TForm(owner) {
    SetBounds(0, 0, 100, 80);
    SetPosition(poScreenCenter);
    SetVisible(true);  // shown once created
    OnCreate = [this](TObject*) { FormCreate(); };
  }

 private:
  void FormCreate() {
    seen += this == first ? "first:" : this == second ? "second:" : "unknown:";
    seen += Application->MainForm() == nullptr ? "no-main " : "main ";
    if (this == second) throw Exception(u"No such image!");
  }
};

TEST_F(Forms, CreateFormRunsTheCreationHandlerWithTheReferenceSetAndShowsErrors) {
  Application->CreateForm(CreatedForm::first);
  Application->CreateForm(CreatedForm::second);
  EXPECT_EQ(CreatedForm::seen, "first:no-main second:main ");
  EXPECT_EQ(Application->MainForm(), CreatedForm::first);
  EXPECT_NE(BoxLog().find("\"text\":\"No such image!\",\"flags\":16"), std::string::npos);
  // Both were shown after their handler, the failing one too, centred on the screen.
  const WindowRect screen = WindowSystem()->ScreenRect();
  for (TForm* form :
       {static_cast<TForm*>(CreatedForm::first), static_cast<TForm*>(CreatedForm::second)}) {
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(form->Left(), (screen.Right - screen.Left - 100) / 2);
    EXPECT_EQ(form->Top(), (screen.Bottom - screen.Top - 80) / 2);
  }
  // Closing a secondary form hides it; closing the main form ends the main loop.
  CreatedForm::second->Close();
  EXPECT_FALSE(CreatedForm::second->Visible());
  EXPECT_FALSE(Application->Terminated());
  CreatedForm::first->Close();
  EXPECT_TRUE(Application->Terminated());
  Application->DestroyForms();
  EXPECT_EQ(Application->MainForm(), nullptr);
}

}  // namespace
