// The real launcher on a real X server (Xvfb with a compositor) against the reference update
// server: placement, a run's picture, a drag of both windows, Full check, Start and Close.
// xdotool drives the pointer; `import` takes the screenshots, which stay in
// <build>/e2e-screenshots for people to look at. Skips when the X tools are not installed.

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
#include <string>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "tests/PngFixture.h"
#include "tests/e2e/CloseRequest.h"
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

// Both windows of the launcher (they share the caption).
std::vector<Geometry> LauncherWindows() { return WindowsNamed("Aurelion"); }

// The right end of the text in the status line: the last column of the label's rectangle
// with a light pixel (the skin beneath it is dark), short of the Full check button that
// overlaps the label's last columns; -1 without any.
int StatusInkEnd(const TPngImage& shot, int left, int top) {
  for (int x = left + 630; x >= left + 94; --x) {
    // The label's first rows lie under the total bar's frame.
    for (int y = top + 519; y < top + 515 + 17; ++y) {
      const Rgb c = At(shot, x, y);
      if (c.r > 90 && c.r - c.b < 50) return x - left;
    }
  }
  return -1;
}

// The bar's last column before its frame is the bar picture's gold when the bar is full.
bool BarFull(const TPngImage& shot, int left, int top, int barTop) {
  const Rgb c = At(shot, left + 94 + 655, top + barTop + 9);
  return c.r > 150 && c.r > c.b + 60;
}

// Whether the rectangle (screen coordinates) holds a pixel lighter than the dark skin.
bool HasLightPixel(const TPngImage& shot, int left, int top, int width, int height) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      if (At(shot, x, y).r > 120) return true;
    }
  }
  return false;
}

// The window ids of the launcher's two windows.
std::vector<std::string> LauncherWindowIds() { return WindowIdsNamed("Aurelion"); }

// Gold pixels of the news titles' colour inside the rectangle (screen coordinates).
int TitleInk(const TPngImage& shot, int left, int top, int width, int height) {
  int count = 0;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      const Rgb c = At(shot, x, y);
      if (c.r > 150 && c.g > 110 && c.r > c.b + 60) ++count;
    }
  }
  return count;
}

class LauncherOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ToolsInstalled({"Xvfb", "xdotool", "import", "xcompmgr"})) return;
    server = std::make_unique<TXServer>(ScreenWidth, ScreenHeight);
    up = true;
  }
  static void TearDownTestSuite() { server.reset(); }

  void SetUp() override {
    if (!up) GTEST_SKIP() << "no Xvfb, xcompmgr, xdotool or import";
  }

  // A copy of the launcher in a fresh installation folder, given settings for `baseUrl` and,
  // when a feed is named, the news option.
  fs::path Install(const std::string& baseUrl, const std::string& gamePath = "aurelion-demo",
                   const std::string& news = "") {
    fs::create_directories(install);
    const fs::path launcher = install / "launcher";
    fs::copy_file(LAUNCHER_PATH, launcher);
    const TRunResult result =
        RunProgram({Packsmith, "settings", launcher.string(), "--base-url", baseUrl, "--game-path",
                    gamePath, "--skip-shortcut", "1"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    if (!news.empty()) {
      const TRunResult options =
          RunProgram({Packsmith, "options", launcher.string(), "--news", news});
      EXPECT_EQ(options.exitCode, 0) << options.err;
    }
    return launcher;
  }

  pid_t Start(const fs::path& launcher,
              std::vector<std::pair<std::string, std::string>> env = {}) const {
    env.emplace_back("LAUNCHER_MSGBOX_LOG", (install / "boxes.log").string());
    env.emplace_back("QT_QPA_PLATFORM", "xcb");
    return Spawn({launcher.string()}, install, env, install / "launcher.log");
  }

  std::string Boxes() const {
    return fs::exists(install / "boxes.log") ? ReadText(install / "boxes.log") : "";
  }

  static inline std::unique_ptr<TXServer> server;
  static inline bool up = false;
  TTempDir folder{"launcher-e2e"};
  // A folder with spaces: the game is started from its path as it is.
  fs::path install = folder.Path() / "Aurelion Game";
};

TreeFile DemoGame() {
  TreeFile game;
  game.path = "aurelion-demo";
  game.content = ReadText(DEMO_GAME_PATH);
  game.timestamp = 10.0;
  return game;
}

// Bytes that bzip2 cannot shrink, so a slow reply stays slow.
std::string Incompressible(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST_F(LauncherOnX, RunsDragsChecksAgainAndStartsTheGame) {
  TServerTree tree;
  TreeFile data{"Data\\world.pak", std::string(300000, 'w'), false, false, 11.0};
  tree.Publish({DemoGame(), data});
  TUpdateServer server(tree.Root());
  const pid_t launcher = Start(Install(server.BaseUrl()));

  const int left = (ScreenWidth - 849) / 2;
  const int top = (ScreenHeight - 645) / 2;
  ASSERT_TRUE(WaitFor([] { return LauncherWindows().size() == 2; }, 10s)) << "two windows";
  for (const Geometry& window : LauncherWindows()) {
    EXPECT_EQ(window, (Geometry{left, top, 849, 645})) << "centred, the skin's size";
  }

  // The first run downloads both files and then shows row 6.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(install / "data.dat"); }, 15s)) << Boxes();
  std::this_thread::sleep_for(700ms);
  const TPngImage downloaded = Screenshot("after-download");
  EXPECT_TRUE(BarFull(downloaded, left, top, 468)) << "file bar";
  EXPECT_TRUE(BarFull(downloaded, left, top, 500)) << "total bar";
  const int row6End = StatusInkEnd(downloaded, left, top);
  EXPECT_GT(row6End, 94 + 100) << "status text drawn";

  // A drag on the file bar's caption (the interactive window), then one on the title plate of
  // the skin (the shadow window beneath) and one on the tab that carries the language flags,
  // each moves both windows together.
  struct Drag {
    const char* what;
    int grabX, grabY;  // in the window
    int dx, dy;
  };
  const Drag drags[] = {{"a label of the interactive window", 94 + 20, 451 + 8, 60, 48},
                        {"the skin of the shadow window", 424, 125, -20, -16},
                        {"the flag tab of the skin, below the flags", 781, 80, 24, 20}};
  int x = left;
  int y = top;
  for (const Drag& drag : drags) {
    const int fromX = x + drag.grabX;
    const int fromY = y + drag.grabY;
    Pointer({"mousemove", std::to_string(fromX), std::to_string(fromY), "mousedown", "1"});
    for (int step = 1; step <= 4; ++step) {
      Pointer({"mousemove", std::to_string(fromX + drag.dx * step / 4),
               std::to_string(fromY + drag.dy * step / 4)});
      std::this_thread::sleep_for(40ms);
    }
    Pointer({"mouseup", "1"});
    x += drag.dx;
    y += drag.dy;
    const Geometry moved{x, y, 849, 645};
    EXPECT_TRUE(WaitFor(
        [&] {
          const auto windows = LauncherWindows();
          return windows.size() == 2 && windows[0] == moved && windows[1] == moved;
        },
        3s))
        << drag.what;
  }

  // Full check runs again; nothing is left to fetch, so row 7 follows, which ends about ten
  // pixels further right than row 6.
  Pointer({"mousemove", std::to_string(x + 634 + 60), std::to_string(y + 518 + 8), "click", "1"});
  int row7End = -1;
  EXPECT_TRUE(WaitFor(
      [&] {
        row7End = StatusInkEnd(Screenshot("after-full-check"), x, y);
        return row7End > row6End + 5;
      },
      10s))
      << "row 6 ended at " << row6End << ", now " << row7End;
  const TPngImage checked = Screenshot("after-full-check");
  EXPECT_TRUE(BarFull(checked, x, y, 468));
  EXPECT_TRUE(BarFull(checked, x, y, 500));

  // Start runs the game and closes the launcher.
  Pointer({"mousemove", std::to_string(x + 346 + 79), std::to_string(y + 549 + 18), "click", "1"});
  EXPECT_EQ(WaitExit(launcher, 10s), 0);
  EXPECT_TRUE(WaitFor([&] { return fs::exists(install / "demo-game-started"); }, 5s));
  EXPECT_EQ(Boxes(), "");
}

TEST_F(LauncherOnX, StartWithoutAGameStillCloses) {
  TServerTree tree;
  tree.Publish({DemoGame()});
  TUpdateServer server(tree.Root());
  const pid_t launcher = Start(Install(server.BaseUrl(), "no-such-game"));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(install / "data.dat"); }, 15s)) << Boxes();
  std::this_thread::sleep_for(500ms);

  const int left = (ScreenWidth - 849) / 2;
  const int top = (ScreenHeight - 645) / 2;
  Pointer(
      {"mousemove", std::to_string(left + 346 + 79), std::to_string(top + 549 + 18), "click", "1"});
  EXPECT_EQ(WaitExit(launcher, 10s), 0);
  EXPECT_FALSE(fs::exists(install / "demo-game-started"));
  EXPECT_EQ(Boxes(), "");
}

TEST_F(LauncherOnX, CloseDuringASlowDownloadEndsAtOnceAndKeepsTheStamp) {
  TServerTree tree;
  tree.Publish({DemoGame(), {"Data\\slow.pak", Incompressible(400000), false, false, 12.0}});
  TScopedEnv logRequests("UPDATE_SERVER_LOG_REQUESTS", "1");
  TUpdateServer server(tree.Root());
  const fs::path launcher = Install(server.BaseUrl("fault/slow"));
  const std::vector<std::uint8_t> stamp{1, 2, 3, 4, 5, 6, 7, 8};
  WriteBytes(install / "data.dat", stamp);
  const pid_t pid = Start(launcher);

  ASSERT_TRUE(WaitFor([] { return LauncherWindows().size() == 2; }, 10s));
  ASSERT_TRUE(WaitFor([&] { return server.Log().find("download.php") != std::string::npos; }, 15s))
      << server.Log();
  std::this_thread::sleep_for(300ms);
  const TPngImage slow = Screenshot("slow-download");

  const int left = (ScreenWidth - 849) / 2;
  const int top = (ScreenHeight - 645) / 2;
  // Well before the buttons' first animation tick (a second) they show their pictures.
  EXPECT_TRUE(HasLightPixel(slow, left + 778, top + 150, 9, 9)) << "Close";
  EXPECT_TRUE(HasLightPixel(slow, left + 705, top + 543, 19, 18)) << "web site";
  const auto clicked = std::chrono::steady_clock::now();
  Pointer(
      {"mousemove", std::to_string(left + 778 + 4), std::to_string(top + 150 + 4), "click", "1"});
  EXPECT_EQ(WaitExit(pid, 5s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - clicked, 2s) << "at once";
  EXPECT_EQ(ReadBytes(install / "data.dat"), stamp);
  EXPECT_EQ(Boxes(), "");
}

// The hero panel's rectangle in the window, where the news titles stand.
constexpr int NewsLeft = 94, NewsTop = 196, NewsWidth = 661, NewsHeight = 224;

TEST_F(LauncherOnX, TheDemoFeedShowsInTheHeroPanel) {
  TServerTree tree;
  tree.Publish({DemoGame()});
  tree.WriteRaw("news.xml", ReadText(DEMO_NEWS_PATH));
  TUpdateServer server(tree.Root());
  const pid_t launcher =
      Start(Install(server.BaseUrl(), "aurelion-demo", server.BaseUrl() + "news.xml"));
  const int left = (ScreenWidth - 849) / 2;
  const int top = (ScreenHeight - 645) / 2;
  ASSERT_TRUE(WaitFor([&] { return fs::exists(install / "data.dat"); }, 15s)) << Boxes();
  int ink = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        ink = TitleInk(Screenshot("news"), left + NewsLeft, top + NewsTop, NewsWidth, 30);
        return ink > 100;
      },
      10s))
      << "the first title's gold ink in the panel: " << ink;
  const TPngImage shot = Screenshot("news");
  EXPECT_EQ(TitleInk(shot, left + NewsLeft, top + NewsTop - 40, NewsWidth, 40), 0)
      << "nothing above the panel";
  EXPECT_EQ(Boxes(), "");
  ::kill(launcher, SIGTERM);
  WaitExit(launcher, 5s);
}

TEST_F(LauncherOnX, AFeedThatFailsLeavesThePanelEmptyAndTheRunFinishes) {
  TServerTree tree;
  tree.Publish({DemoGame()});
  tree.WriteRaw("page.html", "<!DOCTYPE html><html><body><h1>News moved</h1></body></html>");
  tree.WriteRaw("huge.xml", ReadText(DEMO_NEWS_PATH) + std::string(50 * 1000 * 1000, ' '));
  TUpdateServer server(tree.Root());
  const int left = (ScreenWidth - 849) / 2;
  const int top = (ScreenHeight - 645) / 2;
  const struct {
    const char* what;
    std::string feed;
  } feeds[] = {
      {"unreachable", "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/news.xml"},
      {"HTML instead of XML", server.BaseUrl() + "page.html"},
      {"50 MB long", server.BaseUrl() + "huge.xml"},
  };
  for (const auto& feed : feeds) {
    SCOPED_TRACE(feed.what);
    fs::remove_all(install);
    const pid_t launcher = Start(Install(server.BaseUrl(), "aurelion-demo", feed.feed));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(install / "data.dat"); }, 15s)) << Boxes();
    std::this_thread::sleep_for(1500ms);
    const TPngImage shot = Screenshot(std::string("no-news-") + feed.what);
    EXPECT_EQ(TitleInk(shot, left + NewsLeft, top + NewsTop, NewsWidth, NewsHeight), 0);
    EXPECT_GT(StatusInkEnd(shot, left, top), 94 + 100) << "the run's last status row";
    EXPECT_EQ(Boxes(), "");
    ::kill(launcher, SIGTERM);
    WaitExit(launcher, 5s);
  }
}

TEST_F(LauncherOnX, EscapeReturnAndTheCloseRequestActAsTheirButtons) {
  TServerTree tree;
  tree.Publish({DemoGame()});
  TUpdateServer server(tree.Root());
  const int left = (ScreenWidth - 849) / 2;
  const int top = (ScreenHeight - 645) / 2;
  for (const WindowCommandCase& c : WindowCommandCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(install);
    const pid_t launcher = Start(Install(server.BaseUrl()));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(install / "data.dat"); }, 15s)) << Boxes();
    std::this_thread::sleep_for(500ms);
    const std::vector<std::string> ids = LauncherWindowIds();
    ASSERT_EQ(ids.size(), 2u);
    // The keyboard follows the pointer on a display without a window manager.
    Pointer({"mousemove", std::to_string(left + 424), std::to_string(top + 300)});
    ASSERT_TRUE(Give(c.command, ids));
    EXPECT_EQ(WaitExit(launcher, 5s), 0);
    EXPECT_EQ(WaitFor([&] { return fs::exists(install / "demo-game-started"); }, 2s), c.gameStarts);
    EXPECT_TRUE(LauncherWindowIds().empty()) << "no window left behind";
    EXPECT_EQ(Boxes(), "");
  }
}

TEST_F(LauncherOnX, TheWindowsAndTheShortcutShowTheIconPacksmithWrote) {
  TServerTree tree;
  tree.Publish({DemoGame()});
  TUpdateServer server(tree.Root());
  const fs::path launcher = Install(server.BaseUrl());
  EXPECT_EQ(Tool({Packsmith, "extract", launcher.string(), "--name", "ICON"}),
            ReadText(LAUNCHER_ICON_PATH))
      << "the build's own icon is there without packsmith icon";

  // An operator's icon: opaque, one colour a quadrant.
  constexpr int Size = 16;
  std::vector<unsigned> samples;
  std::vector<std::uint32_t> expected = {Size, Size};
  for (int y = 0; y < Size; ++y) {
    for (int x = 0; x < Size; ++x) {
      const unsigned r = x < Size / 2 ? 200 : 30, g = y < Size / 2 ? 180 : 60, b = 10u + x + y;
      samples.insert(samples.end(), {r, g, b, 255});
      expected.push_back(0xFF000000u | r << 16 | g << 8 | b);
    }
  }
  const std::vector<std::uint8_t> png = WritePng({Size, Size, 6, 8, samples, {}, {}, false});
  WriteBytes(folder / "icon.png", png);
  for (const std::vector<std::string>& edit :
       {std::vector<std::string>{"icon", launcher.string(), "--file",
                                 (folder / "icon.png").string()},
        std::vector<std::string>{"settings", launcher.string(), "--shortcut", "Aurelion Icon",
                                 "--skip-shortcut", "0"}}) {
    std::vector<std::string> argv = {Packsmith};
    argv.insert(argv.end(), edit.begin(), edit.end());
    const TRunResult result = RunProgram(argv);
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  const fs::path home = folder / "home";
  fs::create_directories(home / "Desktop");
  const pid_t pid = Start(launcher, {{"HOME", home.string()},
                                     {"XDG_CONFIG_HOME", (folder / "config").string()},
                                     {"XDG_DATA_HOME", (folder / "data").string()}});

  ASSERT_TRUE(WaitFor([] { return LauncherWindowIds().size() == 2; }, 10s));
  const std::vector<std::string> ids = LauncherWindowIds();
  // The icon property is set once the form's creation handler has run, which may be after
  // the window was mapped.
  for (const std::string& id : ids) {
    WaitFor([&] { return WindowIcon(id) == expected; }, 5s);
    EXPECT_EQ(WindowIcon(id), expected) << "window " << id;
  }
  const std::string entry = ReadText(home / "Desktop" / "Aurelion Icon.desktop");
  const std::size_t key = entry.find("\nIcon=");
  ASSERT_NE(key, std::string::npos) << entry;
  const fs::path icon = entry.substr(key + 6, entry.find('\n', key + 1) - key - 6);
  EXPECT_EQ(icon.parent_path(), folder / "data/icons/hicolor/16x16/apps");
  EXPECT_EQ(ReadBytes(icon), png);

  ASSERT_TRUE(RequestClose(ids[0]));
  EXPECT_EQ(WaitExit(pid, 5s), 0);
  EXPECT_EQ(Boxes(), "");
}

}  // namespace
