// The two windows on a real X server: Xvfb with a compositor, a screenshot taken with
// ImageMagick's `import` and the pointer driven with xdotool. The fixture starts its own
// server on a free display and skips when Xvfb is not installed.
//
// The picture: a shadow window (layered, premultiplied skin, HTCAPTION everywhere) and over it
// an owned interactive window (white as transparent colour, a region), tied together as the
// launcher ties them: each one's WM_MOVE moves the other.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/MainLoop.h"
#include "tests/support/XServer.h"
#include "vcl/TApplication.h"
#include "vcl/TForm.h"
#include "vcl/TGraphicControl.h"
#include "vcl/TPngImage.h"
#include "vcl/WindowApi.h"

namespace {

// Starts `argv` with stdout to `outFd` (or /dev/null); the child is ended when this process ends.
pid_t Spawn(const std::vector<std::string>& argv, int outFd = -1) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int devnull = ::open("/dev/null", O_RDWR);
  ::dup2(devnull, 0);
  ::dup2(outFd >= 0 ? outFd : devnull, 1);
  ::dup2(devnull, 2);
  for (int fd = 3; fd < 256; ++fd) ::close(fd);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// Runs the event loop until the child `pid` has ended and then `settleMs` longer; its exit code.
int RunWhile(pid_t pid, unsigned settleMs = 150) {
  int status = -1;
  bool ended = false;
  TimerId settle = 0;
  const TimerId poll = StartTimer(10, [&] {
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      settle = StartTimer(settleMs, [] { QuitEventLoop(); });
    }
  });
  const bool finished = RunEventLoopWithWatchdog(15000);
  StopTimer(poll);
  StopTimer(settle);
  EXPECT_TRUE(finished) << "watchdog";
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Settle(unsigned ms) {
  const TimerId settle = StartTimer(ms, [] { QuitEventLoop(); });
  RunEventLoopWithWatchdog(ms + 5000);
  StopTimer(settle);
}

// A solid rectangle.
class Block : public TGraphicControl {
 public:
  Block(TComponent* owner, TColor color) : TGraphicControl(owner), FColor(color) {}

 protected:
  void Paint() override {
    Canvas().Brush.Color = FColor;
    Canvas().FillRect(ClientRect());
  }

 private:
  TColor FColor;
};

class LinkedForm;
LinkedForm* shadow = nullptr;
LinkedForm* front = nullptr;
bool lastHitWasDrag = false;

// Hit test and move handlers in the launcher's manner.
class LinkedForm : public TForm {
 public:
  using TForm::TForm;
  TRect dragArea;  // of the interactive window

  void Dispatch(TMessage& message) override {
    if (message.Msg == WM_NCHITTEST) {
      if (this == shadow) {
        lastHitWasDrag = false;
        message.Result = HTCAPTION;
        return;
      }
      lastHitWasDrag = dragArea.Contains(GET_X_LPARAM(message.LParam) - Left(),
                                         GET_Y_LPARAM(message.LParam) - Top());
      if (lastHitWasDrag) {
        message.Result = HTCAPTION;
        return;
      }
    } else if (message.Msg == WM_MOVE) {
      if (this == front && !lastHitWasDrag) return;
      TRect rect;
      if (!GetWindowRect(Handle(), &rect)) return;
      LinkedForm* other = this == shadow ? (front != nullptr ? front : shadow) : shadow;
      SetWindowPos(other->Handle(), nullptr, rect.Left, rect.Top, 0, 0, SWP_NOSIZE);
      return;
    }
    TForm::Dispatch(message);
  }
};

// Skin 120 x 90: columns 0-39 alpha 0 (red, which must not show), 40-79 opaque green-blue,
// 80-119 orange at alpha 128; rows 50-89 opaque green-blue throughout.
constexpr int SkinWidth = 120;
constexpr int SkinHeight = 90;
constexpr std::uint32_t SkinOpaque = 0x1EA05A;  // (30, 160, 90)
constexpr std::uint32_t Blue = 0x0000FF;

void PaintSkin(TBitmap& skin) {
  for (int y = 0; y < SkinHeight; ++y) {
    std::uint8_t* row = skin.ScanLine(y);
    for (int x = 0; x < SkinWidth; ++x) {
      std::uint8_t* p = row + x * 4;
      if (y >= 50 || (x >= 40 && x < 80)) {
        p[0] = 90, p[1] = 160, p[2] = 30, p[3] = 255;
      } else if (x < 40) {
        p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 0;
      } else {
        // (200, 100, 50) at alpha 128, premultiplied: 100, 50, 25.
        p[0] = 25, p[1] = 50, p[2] = 100, p[3] = 128;
      }
    }
  }
}

class WindowsOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ToolsInstalled({"Xvfb", "xdotool", "import"})) return;
    // Never freed: the Qt application stays connected to it until the process ends.
    [[maybe_unused]] static TXServer* const server = new TXServer(640, 480);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    StartEventLoop();
    Application->MainFormOnTaskBar = true;
    serverUp = true;
  }

  void SetUp() override {
    if (!serverUp) GTEST_SKIP() << "no Xvfb, xdotool or import";
    Application->CreateForm(shadow);
    shadow->SetCaption(u"Shadow");
    HWND handle = shadow->Handle();
    SetWindowLongW(handle, GWL_EXSTYLE, GetWindowLongW(handle, GWL_EXSTYLE) | WS_EX_LAYERED);
    TBitmap skin(SkinWidth, SkinHeight, pf32bit);
    PaintSkin(skin);
    SIZE size{SkinWidth, SkinHeight};
    POINT origin{0, 0};
    POINT at{100, 100};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(handle, shadow->Canvas()->Handle(), &at, &size,
                                    skin.Canvas().Handle(), &origin, 0, &blend, ULW_ALPHA));
    shadow->Show();

    Application->CreateForm(front);
    front->SetCaption(u"Front");
    front->SetBounds(100, 100, SkinWidth, SkinHeight);
    front->SetColor(clWhite);
    front->SetTransparentColorValue(clWhite);
    front->SetTransparentColor(true);
    // Block A (10, 60) 40 x 20 inside the region with a 5 x 5 hole; block B (60, 60) 40 x 20
    // outside it; the white part (100, 60)-(120, 90) inside it.
    auto* a = new Block(front, RGB(0, 0, 255));
    a->SetBounds(10, 60, 40, 20);
    a->SetParent(front);
    auto* b = new Block(front, RGB(0, 0, 255));
    b->SetBounds(60, 60, 40, 20);
    b->SetParent(front);
    front->dragArea = a->BoundsRect();
    HRGN region = CreateRectRgn(10, 60, 50, 80);
    HRGN part = CreateRectRgn(100, 60, 120, 90);
    CombineRgn(region, region, part, RGN_OR);
    DeleteObject(part);
    part = CreateRectRgn(12, 62, 17, 67);
    CombineRgn(region, region, part, RGN_XOR);
    DeleteObject(part);
    SetWindowRgn(front->Handle(), region, true);
    front->Show();
    Settle(400);
  }

  void TearDown() override {
    Application->DestroyForms();
    shadow = nullptr;
    front = nullptr;
  }

  // Drives the pointer with one xdotool command line.
  void Pointer(const std::vector<std::string>& steps) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), steps.begin(), steps.end());
    EXPECT_EQ(RunWhile(Spawn(argv)), 0) << "xdotool";
  }

  // What a tool prints, with the event loop served meanwhile.
  std::string Output(const std::vector<std::string>& argv) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = Spawn(argv, fds[1]);
    ::close(fds[1]);
    EXPECT_EQ(RunWhile(pid, 0), 0) << argv[0];
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    return out;
  }

  // A screenshot of the whole screen, also kept under the build folder for people to look at.
  // Taken again (a few times at most) until the screen point (readyX, readyY) shows
  // `readyRgb`, so a compositor that is slow under load is waited for, not failed.
  TPngImage Screenshot(const std::string& name, int readyX, int readyY, std::uint32_t readyRgb) {
    const char* dir = std::getenv("LAUNCHER_TEST_BINARY_DIR");
    const std::string path =
        (dir != nullptr ? std::string(dir) : std::filesystem::temp_directory_path().string()) +
        "/" + name + ".png";
    TPngImage shot;
    for (int attempt = 0; attempt < 10; ++attempt) {
      EXPECT_EQ(RunWhile(Spawn({"import", "-window", "root", "png24:" + path}), 0), 0) << "import";
      shot.LoadFromFile(Utf8ToUnicode(path));
      if (readyX < shot.Width() && readyY < shot.Height() && Rgb(shot, readyX, readyY) == readyRgb) {
        break;
      }
      Settle(200);
    }
    return shot;
  }

  static std::uint32_t Rgb(const TPngImage& shot, int x, int y) {
    const std::uint8_t* p = shot.Scanline(y) + x * 3;
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  }

  static void ExpectNear(std::uint32_t actual, std::uint32_t expected, const char* what) {
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>((actual >> shift) & 0xFF);
      const int e = static_cast<int>((expected >> shift) & 0xFF);
      EXPECT_NEAR(a, e, 2) << what << ": got " << std::hex << actual << ", want " << expected;
    }
  }

  static inline bool serverUp = false;
};

TEST_F(WindowsOnX, TheScreenShowsThePremultipliedSkinAndTheCutInteractiveWindow) {
  const TPngImage shot = Screenshot("x11-windows", 100 + 30, 100 + 75, Blue);
  ASSERT_GE(shot.Width(), 300);
  const std::uint32_t root = Rgb(shot, 5, 5);
  struct Probe {
    const char* what;
    int x, y;  // in the windows
    std::uint32_t expected;
  };
  auto over = [&](int channel, int premultiplied) {
    return static_cast<std::uint32_t>(premultiplied +
                                      (((root >> channel) & 0xFF) * 127 + 127) / 255)
           << channel;
  };
  const Probe probes[] = {
      {"skin pixel of alpha 0 shows the screen beneath", 10, 10, root},
      {"opaque skin pixel keeps its colour", 60, 10, SkinOpaque},
      {"half-covered skin pixel is its premultiplied colour over the screen", 100, 10,
       over(16, 100) | over(8, 50) | over(0, 25)},
      {"interactive window's control inside the region", 30, 75, Blue},
      {"hole cut out of the region shows the skin", 14, 64, SkinOpaque},
      {"control outside the region does not show", 80, 70, SkinOpaque},
      {"white inside the region is transparent", 110, 70, SkinOpaque},
  };
  for (const Probe& p : probes) ExpectNear(Rgb(shot, 100 + p.x, 100 + p.y), p.expected, p.what);
}

TEST_F(WindowsOnX, TheInteractiveWindowIsAToolWindowOwnedByTheShadowWindow) {
  if (!ToolsInstalled({"xprop"})) GTEST_SKIP() << "no xprop";
  const std::string shadowId = Output({"xdotool", "search", "--name", "^Shadow$"});
  const std::string frontId = Output({"xdotool", "search", "--name", "^Front$"});
  ASSERT_FALSE(shadowId.empty());
  ASSERT_FALSE(frontId.empty());
  const std::string frontProps = Output({"xprop", "-id", frontId.substr(0, frontId.find('\n')),
                                         "WM_TRANSIENT_FOR", "_NET_WM_WINDOW_TYPE"});
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(shadowId));
  EXPECT_NE(frontProps.find(std::string("window id # ") + hex), std::string::npos) << frontProps;
  EXPECT_NE(frontProps.find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << frontProps;
  const std::string shadowProps =
      Output({"xprop", "-id", shadowId.substr(0, shadowId.find('\n')), "WM_TRANSIENT_FOR"});
  EXPECT_EQ(shadowProps.find("window id #"), std::string::npos) << shadowProps;
}

TEST_F(WindowsOnX, DraggingEitherWindowMovesBoth) {
  // A press on a fully transparent skin pixel goes through to the screen: nothing moves.
  Pointer({"mousemove", "110", "110", "mousedown", "1", "mousemove", "150", "150", "mouseup", "1"});
  EXPECT_EQ(shadow->BoundsRect(), (TRect{100, 100, 220, 190}));
  // Drag the shadow window by an opaque skin pixel: +40, +50.
  Pointer({"mousemove", "160", "110",       "sleep", "0.1", "mousedown", "1",
           "sleep",     "0.1", "mousemove", "180",   "130", "sleep",     "0.1",
           "mousemove", "200", "160",       "sleep", "0.1", "mouseup",   "1"});
  EXPECT_EQ(shadow->BoundsRect(), (TRect{140, 150, 260, 240}));
  EXPECT_EQ(front->BoundsRect(), shadow->BoundsRect());
  // Drag the interactive window by its drag area (block A): -90, -120.
  Pointer({"mousemove", "170", "220", "sleep", "0.1", "mousedown", "1", "sleep", "0.1", "mousemove",
           "80", "100", "sleep", "0.1", "mouseup", "1"});
  EXPECT_EQ(front->BoundsRect(), (TRect{50, 30, 170, 120}));
  EXPECT_EQ(shadow->BoundsRect(), front->BoundsRect());
  // The screen agrees: both windows' pixels are at the new place.
  const TPngImage shot = Screenshot("x11-windows-dragged", 50 + 30, 30 + 75, Blue);
  ExpectNear(Rgb(shot, 50 + 60, 30 + 10), SkinOpaque, "skin at its new place");
  ExpectNear(Rgb(shot, 50 + 30, 30 + 75), Blue, "interactive control at its new place");
  ExpectNear(Rgb(shot, 50 + 14, 30 + 64), SkinOpaque, "region hole at its new place");
}

}  // namespace
