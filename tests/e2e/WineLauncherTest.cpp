// launcher.exe, the Windows program, under Wine on a real X server (Xvfb with a compositor)
// against the reference update server: the update of an installation, the picture of both
// windows (the shadow's soft edge blended over the desktop, the interactive window's region
// hole showing the skin beneath), a drag of both windows, Start, and the self-update through
// "update.bat". A Linux program, since Wine cannot wait on the server's programs; it runs when
// LAUNCHER_WIN32_BUILD_DIR names the Windows build (./run-windows-tests sets it, with the Wine
// prefix in WINEPREFIX) and skips otherwise. Screenshots stay in <build>/e2e-screenshots.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "tests/e2e/DesktopDriver.h"
#include "tests/support/ServerTree.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UpdateServer.h"
#include "tests/support/XServer.h"
#include "vcl/TPngImage.h"

namespace {

using namespace std::chrono_literals;

const std::string Packsmith = PACKSMITH_PATH;
constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 900;
constexpr int SkinWidth = 849;
constexpr int SkinHeight = 645;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The launcher's mapped windows (they share the caption; Wine keeps unmapped ones too).
std::vector<Geometry> LauncherWindows() { return WindowsNamed("Aurelion", TWindowSearch::Mapped); }

// What the screen shows for the skin's pixel (x, y) over `desktop`: the premultiplied colour
// (as the window rounds it) plus the desktop by the rest of the alpha.
Rgb Blended(const TPngImage& skin, int x, int y, Rgb desktop) {
  const int a = skin.AlphaScanline(y)[x];
  const std::uint8_t* c = skin.Scanline(y) + 3 * x;
  const auto premultiplied = [&](int value) { return (value * a + 127) / 255; };
  const auto over = [&](int under) { return (under * (255 - a) + 127) / 255; };
  return {premultiplied(c[2]) + over(desktop.r), premultiplied(c[1]) + over(desktop.g),
          premultiplied(c[0]) + over(desktop.b)};
}

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string Describe(Rgb c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

class WineLauncher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Env("LAUNCHER_WIN32_BUILD_DIR").empty()) return;
    if (!ToolsInstalled({"Xvfb", "xdotool", "import", "xcompmgr", "wine"})) return;
    server = std::make_unique<TXServer>(ScreenWidth, ScreenHeight);
    up = true;
  }
  static void TearDownTestSuite() { server.reset(); }

  void SetUp() override {
    if (!up) GTEST_SKIP() << "no Windows build (LAUNCHER_WIN32_BUILD_DIR), Wine or X tools";
    build = Env("LAUNCHER_WIN32_BUILD_DIR");
  }

  // Every Wine process of the prefix ends with the test, the launchers the batch started too.
  void TearDown() override {
    if (up) RunProgram({"/usr/bin/wineserver", "-k"});
  }

  // launcher.exe with settings for `baseUrl` and `extra` as the settings' extra text (which
  // makes copies of the program differ byte for byte).
  std::vector<std::uint8_t> Configured(const std::string& baseUrl, const std::string& extra) {
    const fs::path copy = folder / ("configured-" + extra + ".exe");
    fs::copy_file(build / "launcher.exe", copy, fs::copy_options::overwrite_existing);
    const TRunResult result =
        RunProgram({Packsmith, "settings", copy.string(), "--base-url", baseUrl, "--game-path",
                    "game.exe", "--skip-shortcut", "1", "--extra", extra});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return ReadBytes(copy);
  }

  pid_t Start() {
    return Spawn({"wine", "launcher.exe"}, install,
                 {{"LAUNCHER_MSGBOX_LOG", (install / "boxes.log").string()},
                  {"WINEDEBUG", "-all"},
                  {"WINEDLLOVERRIDES", "mscoree,mshtml="}},
                 folder / "wine.log");
  }

  std::string Boxes() const {
    return fs::exists(install / "boxes.log") ? ReadText(install / "boxes.log") : "";
  }

  static inline std::unique_ptr<TXServer> server;
  static inline bool up = false;
  fs::path build;
  TTempDir folder{"launcher-wine-e2e"};
  // A folder with spaces: the game and the batch are started from their paths as they are.
  fs::path install = folder.Path() / "Aurelion Game";
};

TreeFile Game() {
  return {"game.exe", ReadText(fs::path(Env("LAUNCHER_WIN32_BUILD_DIR")) / "tests/game_probe.exe"),
          false, false, 10.0};
}

}  // namespace

TEST_F(WineLauncher, UpdatesShowsBothWindowsDragsAndStartsTheGame) {
  TServerTree tree;
  const TreeFile data{"Data\\world.pak", std::string(300000, 'w'), false, false, 11.0};
  const TreeFile readme{"Data\\Read Me.txt", "read me\r\n", false, false, 12.0};
  tree.Publish({Game(), data, readme});
  TUpdateServer server(tree.Root());
  fs::create_directories(install);
  WriteBytes(install / "launcher.exe", Configured(server.BaseUrl(), "e2e"));
  const pid_t launcher = Start();

  // Both windows have the skin's size and lie on each other. (They are centred on the screen
  // Wine reports, which need not be the X screen's size.)
  ASSERT_TRUE(WaitFor([] { return LauncherWindows().size() == 2; }, 30s)) << Boxes();
  const std::vector<Geometry> windows = LauncherWindows();
  EXPECT_EQ(windows[0], windows[1]);
  EXPECT_EQ(windows[0].width, SkinWidth);
  EXPECT_EQ(windows[0].height, SkinHeight);
  const int left = windows[0].x;
  const int top = windows[0].y;

  // The installation is the published tree, byte for byte.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(install / "data.dat"); }, 30s)) << Boxes();
  EXPECT_EQ(ReadText(install / "game.exe"), Game().content);
  EXPECT_EQ(ReadText(install / "Data" / "world.pak"), data.content);
  EXPECT_EQ(ReadText(install / "Data" / "Read Me.txt"), readme.content);

  // The shadow's soft edge is the skin blended over the desktop; where the interactive window's
  // region has its hole (the title plate) the skin beneath shows, not the form's white.
  std::this_thread::sleep_for(1s);
  const TPngImage shot = Screenshot("wine-after-download");
  TPngImage skin;
  skin.LoadFromFile(Utf8ToUnicode((fs::path(LAUNCHER_ART_DIR) / "skin.png").string()));
  const Rgb desktop = At(shot, 5, 5);
  const int row = SkinHeight / 2;
  int soft = -1;
  for (int x = 0; x < SkinWidth / 2 && soft < 0; ++x) {
    const int a = skin.AlphaScanline(row)[x];
    if (a > 40 && a < 215) soft = x;
  }
  ASSERT_GE(soft, 0) << "the skin has a soft edge";
  const Rgb edge = At(shot, left + soft, top + row);
  EXPECT_TRUE(Near(edge, Blended(skin, soft, row, desktop), 3))
      << "edge " << Describe(edge) << ", expected " << Describe(Blended(skin, soft, row, desktop));
  EXPECT_FALSE(Near(edge, desktop, 3)) << "the edge is not the bare desktop";
  const Rgb plate = At(shot, left + 424, top + 125);
  EXPECT_TRUE(Near(plate, Blended(skin, 424, 125, desktop), 3))
      << "title plate " << Describe(plate) << ", skin "
      << Describe(Blended(skin, 424, 125, desktop));

  // A drag on the skin (the shadow window) and one on the file bar's caption (the interactive
  // window) each move both windows.
  struct Drag {
    const char* what;
    int grabX, grabY;  // in the window
    int dx, dy;
  };
  const Drag drags[] = {{"the skin of the shadow window", 424, 125, -40, -30},
                        {"a label of the interactive window", 94 + 20, 451 + 8, 60, 48}};
  int x = left;
  int y = top;
  for (const Drag& drag : drags) {
    const int fromX = x + drag.grabX;
    const int fromY = y + drag.grabY;
    Pointer({"mousemove", std::to_string(fromX), std::to_string(fromY), "mousedown", "1"});
    for (int step = 1; step <= 4; ++step) {
      Pointer({"mousemove", std::to_string(fromX + drag.dx * step / 4),
               std::to_string(fromY + drag.dy * step / 4)});
      std::this_thread::sleep_for(60ms);
    }
    Pointer({"mouseup", "1"});
    x += drag.dx;
    y += drag.dy;
    const Geometry moved{x, y, SkinWidth, SkinHeight};
    EXPECT_TRUE(WaitFor(
        [&] {
          const auto windows = LauncherWindows();
          return windows.size() == 2 && windows[0] == moved && windows[1] == moved;
        },
        5s))
        << drag.what;
  }
  Screenshot("wine-after-drags");

  // Start runs the game in the launcher's folder and closes the launcher.
  Pointer({"mousemove", std::to_string(x + 346 + 79), std::to_string(y + 549 + 18), "click", "1"});
  EXPECT_TRUE(WaitFor([&] { return fs::exists(install / "demo-game-started"); }, 20s));
  EXPECT_EQ(WaitExit(launcher, 20s), 0);
  EXPECT_EQ(Boxes(), "");
}

TEST_F(WineLauncher, SelfUpdateThroughTheBatchReplacesTheProgramAndStartsIt) {
  TServerTree tree;
  TUpdateServer server(tree.Root());
  const std::vector<std::uint8_t> next = Configured(server.BaseUrl(), "next");
  const TreeFile self{"launcher.exe", std::string(next.begin(), next.end()), false, false, 0.0};
  const TreeFile data{"Data\\after.txt", "after the update\r\n", false, false, 20.0};
  tree.Publish({data}, &self);
  fs::create_directories(install);
  WriteBytes(install / "launcher.exe", Configured(server.BaseUrl(), "first"));
  const pid_t old = Start();

  // The batch asks the old launcher to close, waits, puts the new file in place, starts it and
  // deletes itself; the new launcher then updates the installation.
  EXPECT_EQ(WaitExit(old, 40s), 0) << Boxes();
  EXPECT_TRUE(WaitFor(
      [&] {
        return fs::exists(install / "launcher.exe") &&
               ReadBytes(install / "launcher.exe") == next &&
               !fs::exists(install / "launcher.exe.new") && !fs::exists(install / "update.bat");
      },
      40s))
      << Boxes();
  // The old launcher ended in its self-update and wrote no data.dat: the new one's finished run
  // does.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(install / "data.dat"); }, 40s))
      << "the new launcher ran";
  EXPECT_EQ(ReadText(install / "Data" / "after.txt"), data.content);
  EXPECT_EQ(Boxes(), "");
}
