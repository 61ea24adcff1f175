// launcher.exe, the Windows program, under Wine on a real X server (Xvfb with a compositor)
// against the reference update server: the update of an installation, the picture of both
// windows (the shadow's soft edge blended over the desktop, the interactive window's region
// hole showing the skin beneath), the window icon packsmith wrote, the taskbar list's calls, a
// drag of both windows, Start, the keys and the close request, and the self-update through
// "update.bat". A Linux program, since Wine cannot wait on the server's programs; it runs when
// LAUNCHER_WIN32_BUILD_DIR names the Windows build (./run-windows-tests sets it, with the Wine
// prefix in WINEPREFIX) and skips otherwise. Screenshots stay in <build>/e2e-screenshots.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "tests/PngFixture.h"
#include "tests/e2e/DesktopDriver.h"
#include "tests/e2e/WindowCommands.h"
#include "tests/e2e/WindowIcon.h"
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
std::vector<std::string> LauncherWindowIds() {
  return WindowIdsNamed("Aurelion", TWindowSearch::Mapped);
}

// An operator's icon with straight alpha: a colour and an alpha a quadrant (one of them clear),
// as 0xAARRGGBB, and as the PNG that packsmith takes.
constexpr int IconSize = 16;
std::vector<std::uint32_t> IconPixels() {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < IconSize; ++y) {
    for (int x = 0; x < IconSize; ++x) {
      const std::uint32_t a = x < IconSize / 2 ? (y < IconSize / 2 ? 255 : 160) : (y < 8 ? 96 : 0);
      const std::uint32_t r = 200 - 4 * x, g = 60 + 8 * y, b = 10 + x + y;
      pixels.push_back(a << 24 | r << 16 | g << 8 | b);
    }
  }
  return pixels;
}

std::vector<std::uint8_t> IconPng() {
  std::vector<unsigned> samples;
  for (const std::uint32_t p : IconPixels()) {
    samples.insert(samples.end(), {p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF, p >> 24});
  }
  return WritePng({IconSize, IconSize, 6, 8, samples, {}, {}, false});
}

// Whether an icon property (width, height, 0xAARRGGBB pixels) shows `pixels`: the same alpha,
// and colours that agree once premultiplied (the window's icon travels premultiplied, which
// rounds the straight colours a little and loses those under alpha 0).
bool ShowsIcon(const std::vector<std::uint32_t>& property,
               const std::vector<std::uint32_t>& pixels) {
  if (property.size() != 2 + pixels.size() || property[0] != IconSize || property[1] != IconSize) {
    return false;
  }
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t shown = property[2 + i];
    const std::uint32_t a = pixels[i] >> 24;
    if (shown >> 24 != a) return false;
    for (const int shift : {0, 8, 16}) {
      const int want = static_cast<int>((pixels[i] >> shift & 0xFF) * a);
      const int got = static_cast<int>((shown >> shift & 0xFF) * a);
      if (std::abs(want - got) > 255) return false;
    }
  }
  return true;
}

// The window handles of the taskbar list's calls that Wine's stub reports (once a call, so the
// first of each): SetProgressState with its flags, SetProgressValue with its values.
struct TaskbarCalls {
  std::string stateWindow, stateFlags, valueWindow;
};
TaskbarCalls TaskbarCallsIn(const std::string& log) {
  const auto field = [&](const std::string& call, const std::string& key) {
    const std::size_t line = log.find("taskbar_list_" + call);
    if (line == std::string::npos) return std::string();
    const std::size_t at = log.find(key, line);
    if (at == std::string::npos || at > log.find('\n', line)) return std::string();
    const std::size_t from = at + key.size();
    return log.substr(from, log.find_first_of(", \n", from) - from);
  };
  return {field("SetProgressState", "hwnd "), field("SetProgressState", "flags "),
          field("SetProgressValue", "hwnd ")};
}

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

  // Wine reports the taskbar list's calls into wine.log.
  pid_t Start() {
    return Spawn({"wine", "launcher.exe"}, install,
                 {{"LAUNCHER_MSGBOX_LOG", (install / "boxes.log").string()},
                  {"WINEDEBUG", "-all,fixme+explorerframe"},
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
  WriteBytes(folder / "icon.png", IconPng());
  const TRunResult icon = RunProgram({Packsmith, "icon", (install / "launcher.exe").string(),
                                      "--file", (folder / "icon.png").string()});
  ASSERT_EQ(icon.exitCode, 0) << icon.err;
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

  // The shadow window, which carries the taskbar entry, shows the operator's icon, and the
  // taskbar list was made and told about that window: the creation handler's "no progress",
  // then the run's progress.
  const std::vector<std::string> ids = LauncherWindowIds();
  EXPECT_TRUE(
      std::any_of(ids.begin(), ids.end(),
                  [](const std::string& id) { return ShowsIcon(WindowIcon(id), IconPixels()); }))
      << "an icon of " << (ids.empty() ? 0 : WindowIcon(ids[0]).size()) << " values";
  const TaskbarCalls taskbar = TaskbarCallsIn(ReadText(folder / "wine.log"));
  EXPECT_NE(taskbar.stateWindow, "") << ReadText(folder / "wine.log");
  EXPECT_EQ(taskbar.stateFlags, "0");
  EXPECT_EQ(taskbar.valueWindow, taskbar.stateWindow);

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

  // Resting on the close button shows its tooltip, the system window captioned "Close".
  Pointer({"mousemove", std::to_string(left + 778 + 4), std::to_string(top + 150 + 4)});
  EXPECT_TRUE(WaitFor([] { return !WindowIdsNamed("Close", TWindowSearch::Mapped).empty(); }, 3s))
      << "the close button's tooltip";
  Pointer({"mousemove", std::to_string(left + 424), std::to_string(top + 300)});
  EXPECT_TRUE(WaitFor([] { return WindowIdsNamed("Close", TWindowSearch::Mapped).empty(); }, 3s));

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

// The hero panel's rectangle in the window, where the news titles stand.
constexpr int NewsLeft = 94, NewsTop = 196, NewsWidth = 661, NewsHeight = 224;

// The panel's pixels on a screenshot, row after row.
std::vector<Rgb> NewsPixels(const TPngImage& shot, int left, int top) {
  std::vector<Rgb> pixels;
  for (int y = top + NewsTop; y < top + NewsTop + NewsHeight; ++y) {
    for (int x = left + NewsLeft; x < left + NewsLeft + NewsWidth; ++x)
      pixels.push_back(At(shot, x, y));
  }
  return pixels;
}

// Gold pixels of the news titles' colour.
int TitleInk(const std::vector<Rgb>& pixels) {
  return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](Rgb c) {
    return c.r > 150 && c.g > 110 && c.r > c.b + 60;
  }));
}

TEST_F(WineLauncher, TheFeedShowsInTheHeroPanelAndTheWheelScrollsIt) {
  TServerTree tree;
  tree.Publish({Game()});
  tree.WriteRaw("news.xml", ReadText(DEMO_NEWS_PATH));
  TUpdateServer server(tree.Root());
  fs::create_directories(install);
  WriteBytes(install / "launcher.exe", Configured(server.BaseUrl(), "news"));
  const TRunResult news = RunProgram({Packsmith, "options", (install / "launcher.exe").string(),
                                      "--news", server.BaseUrl() + "news.xml"});
  ASSERT_EQ(news.exitCode, 0) << news.err;
  const pid_t launcher = Start();
  ASSERT_TRUE(WaitFor([] { return LauncherWindows().size() == 2; }, 30s)) << Boxes();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(install / "data.dat"); }, 30s)) << Boxes();
  const Geometry window = LauncherWindows().at(0);
  std::vector<Rgb> before;
  EXPECT_TRUE(WaitFor(
      [&] {
        before = NewsPixels(Screenshot("wine-news"), window.x, window.y);
        return TitleInk(before) > 100;
      },
      10s))
      << "the titles' gold ink in the panel: " << TitleInk(before);

  // One notch of the wheel towards the user over the panel.
  Pointer(
      {"mousemove", std::to_string(window.x + 424), std::to_string(window.y + 300), "click", "5"});
  std::vector<Rgb> after;
  EXPECT_TRUE(WaitFor(
      [&] {
        after = NewsPixels(Screenshot("wine-news-scrolled"), window.x, window.y);
        return TitleInk(after) > 100 && after != before;
      },
      5s))
      << "the panel scrolled";
  EXPECT_EQ(Boxes(), "");
  ::kill(launcher, SIGTERM);
  WaitExit(launcher, 5s);
}

TEST_F(WineLauncher, EscapeReturnAndTheCloseRequestActAsTheirButtons) {
  TServerTree tree;
  tree.Publish({Game()});
  TUpdateServer server(tree.Root());
  const std::vector<std::uint8_t> program = Configured(server.BaseUrl(), "keys");
  for (const WindowCommandCase& c : WindowCommandCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(install);
    fs::create_directories(install);
    WriteBytes(install / "launcher.exe", program);
    const pid_t launcher = Start();
    ASSERT_TRUE(WaitFor([] { return LauncherWindows().size() == 2; }, 30s)) << Boxes();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(install / "data.dat"); }, 30s)) << Boxes();
    const std::vector<std::string> ids = LauncherWindowIds();
    ASSERT_EQ(ids.size(), 2u);
    const std::vector<Geometry> windows = LauncherWindows();
    // Over the hero panel, where only the shadow window shows; the keyboard follows the pointer
    // on a display without a window manager.
    Pointer({"mousemove", std::to_string(windows[0].x + 424), std::to_string(windows[0].y + 300)});
    ASSERT_TRUE(Give(c.command, ids));
    EXPECT_EQ(WaitExit(launcher, 10s), 0);
    EXPECT_EQ(WaitFor([&] { return fs::exists(install / "demo-game-started"); }, 2s), c.gameStarts);
    EXPECT_EQ(Boxes(), "");
    RunProgram({"/usr/bin/wineserver", "-k"});
  }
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
