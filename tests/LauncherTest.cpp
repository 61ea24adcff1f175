// The real launcher binary, copied and given settings with packsmith, on Qt's offscreen
// platform: the ways its own embedded data stops it before any window is usable, and the
// operator's key in its options reaching its update runs.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ServerTree.h"
#include "tests/support/SigningKey.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UpdateServer.h"

namespace {

const std::string Packsmith = PACKSMITH_PATH;

void Packsmith_(const std::vector<std::string>& args) {
  std::vector<std::string> argv{Packsmith};
  argv.insert(argv.end(), args.begin(), args.end());
  const TRunResult result = RunProgram(argv);
  ASSERT_EQ(result.exitCode, 0) << result.err;
}

struct Case {
  const char* what;
  // Prepares the copy at the given path.
  std::function<void(const std::string& launcher, const fs::path& folder)> prepare;
  std::vector<std::string> boxes;
};

void WithSettings(const std::string& launcher) {
  // Nothing listens on port 9: the launcher must stop before it gets that far.
  Packsmith_({"settings", launcher, "--base-url", "http://127.0.0.1:9/", "--game-path", "game",
              "--skip-shortcut", "1"});
}

const Case Cases[] = {
    {"no settings: the settings box, the exception display, then the base URL refused",
     [](const std::string&, const fs::path&) {},
     {R"({"caption":"Error","text":"No settings. Please use Packsmith.exe","flags":16})",
      R"({"caption":"launcher","text":"No resource!","flags":16})",
      R"x({"caption":"Error","text":"Address is not ending with \"/\"! (Did you use Packsmith?)","flags":16})x"}},
    {"the first language's font resource missing",
     [](const std::string& launcher, const fs::path&) {
       WithSettings(launcher);
       Packsmith_({"remove", launcher, "--name", "Caladea"});
     },
     {R"({"caption":"FindResource","text":"Failure","flags":16})"}},
    {"row 0 without \"|\" names no resource, although one of its text exists",
     [](const std::string& launcher, const fs::path& folder) {
       WithSettings(launcher);
       WriteText(folder / "rows.txt", "0\tCaladea\n1\tChecking\n11\tFile\n12\tTotal\n");
       Packsmith_({"strings", launcher, "--file", (folder / "rows.txt").string(), "--partial"});
     },
     {R"({"caption":"FindResource","text":"Failure","flags":16})"}},
    {"a third language at base 200 is visited by the font step as soon as its row 0 exists",
     [](const std::string& launcher, const fs::path& folder) {
       WithSettings(launcher);
       WriteText(folder / "rows.txt",
                 ReadText(SHIPPED_STRINGS_PATH) + "200\tNoSuchFont|Some Face\n201\tChecking\n");
       Packsmith_({"strings", launcher, "--file", (folder / "rows.txt").string(), "--partial"});
     },
     {R"({"caption":"FindResource","text":"Failure","flags":16})"}},
    {"a font resource that is no font",
     [](const std::string& launcher, const fs::path& folder) {
       WithSettings(launcher);
       WriteText(folder / "junk.ttf", "not a font");
       Packsmith_({"replace", launcher, "--name", "NotoSansArabic", "--file",
                   (folder / "junk.ttf").string()});
     },
     {R"({"caption":"AddFontMemResourceEx","text":"Failure","flags":16})"}},
};

TEST(Launcher, BrokenEmbeddedDataStopsWithExitCodeOne) {
  for (const Case& c : Cases) {
    TTempDir folder("launcher-run");
    const std::string launcher = (folder / "launcher").string();
    fs::copy_file(LAUNCHER_PATH, launcher);
    c.prepare(launcher, folder.Path());
    TMessageBoxLog boxes;
    const TRunResult result = RunProgram({launcher}, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(result.exitCode, 1) << c.what << "\n" << result.err;
    EXPECT_EQ(boxes.Lines(), c.boxes) << c.what;
  }
}

// A launcher started in a folder whose lock another launcher holds (here the test itself,
// as a running launcher does) says so and ends before any window or transfer.
TEST(Launcher, ASecondLauncherInTheFolderEndsWithItsBox) {
  TTempDir folder("launcher-run");
  const std::string launcher = (folder / "launcher").string();
  fs::copy_file(LAUNCHER_PATH, launcher);
  WithSettings(launcher);
  const int lock = open((folder / ".launcher~lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  TMessageBoxLog boxes;
  // Started from another folder: the lock it finds is the one of its own folder.
  const TRunResult result = RunProgram({"/bin/sh", "-c", "cd / && exec \"$0\"", launcher},
                                       {{"QT_QPA_PLATFORM", "offscreen"}});
  close(lock);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(
      boxes.Lines(),
      std::vector<std::string>{
          R"({"caption":"Launcher","text":"The launcher is already running in this folder:\n)" +
          folder.Path().string() + R"(/","flags":64})"});
}

// The window hands the key of the launcher's options to its update run: an unsigned tree is
// refused with the untrusted-answer box and nothing is installed.
TEST(Launcher, TheKeyInItsOptionsRefusesAnUnsignedTree) {
  TServerTree tree;
  tree.Publish({{"readme.txt", "Read me.\n", false, false, 1.0}});
  TUpdateServer server(tree.Root());
  const TSigningKey key;
  TTempDir folder("launcher-keyed");
  const std::string launcher = (folder / "launcher").string();
  fs::copy_file(LAUNCHER_PATH, launcher);
  Packsmith_({"settings", launcher, "--base-url", server.BaseUrl(), "--game-path", "game",
              "--skip-shortcut", "1"});
  Packsmith_({"options", launcher, "--public-key", key.PublicPem().string()});

  TMessageBoxLog boxes;
  TChildProcess process;
  process.Start({"/bin/sh", "-c", "cd \"$1\" && exec ./launcher", "sh", folder.Path().string()},
                (folder / "launcher.log").string(),
                {"QT_QPA_PLATFORM=offscreen", "LAUNCHER_MSGBOX_LOG=" + boxes.Path().string()});
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (boxes.Lines().empty() && std::chrono::steady_clock::now() < end && !process.Exited()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  process.Kill();
  ASSERT_EQ(boxes.Lines().size(), 1u) << ReadText(folder / "launcher.log");
  EXPECT_THAT(boxes.Lines()[0], ::testing::HasSubstr("\"caption\":\"Untrusted update\""));
  EXPECT_FALSE(fs::exists(folder / "readme.txt"));
}

}  // namespace

namespace {

// "--version" alone prints the project's version and starts nothing, not even a window.
TEST(Launcher, VersionPrintsAndStartsNothing) {
  TMessageBoxLog boxes;
  const TRunResult result = RunProgram({LAUNCHER_PATH, "--version"}, {{"QT_QPA_PLATFORM", ""}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, std::string("launcher ") + PROJECT_VERSION + "\n");
  EXPECT_TRUE(boxes.Lines().empty());
}

}  // namespace
