// The real launcher binary, copied and given settings with packsmith, on Qt's offscreen
// platform: the ways its own embedded data stops it before any window is usable, the
// operator's key in its options reaching its update runs, and a large download killed part
// way that the next launcher goes on with from what the killed one left.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/RangeServer.h"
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

namespace {

// ---- A large download killed part way, and the next launcher ----

// What the killed launcher left beside big.dat, and the journal's entries.
struct TLeftovers {
  fs::path staged;
  fs::path journal;
  std::vector<std::uint64_t> endBits;  // of each block journaled
  std::vector<std::uint64_t> decodedEnds;
};

// Reads the journal's entries after its header (the layout of Units/BlockJournal.h, for the
// record "big.dat"): each an 8-byte end bit, an 8-byte decoded end and two 4-byte CRCs.
void ReadEntries(TLeftovers& left) {
  const std::vector<std::uint8_t> bytes = ReadBytes(left.journal);
  constexpr std::size_t Header = 80 + 7 + 4;
  const auto little = [&](std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
  };
  left.endBits.clear();
  left.decodedEnds.clear();
  for (std::size_t at = Header; at + 24 <= bytes.size(); at += 24) {
    left.endBits.push_back(little(at));
    left.decodedEnds.push_back(little(at + 8));
  }
}

// The staged file and journal in `folder`, when there are.
TLeftovers FindLeftovers(const fs::path& folder) {
  TLeftovers left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".launcher~") && name.ends_with(".blocks")) left.journal = entry.path();
    if (name.starts_with(".launcher~") && name.size() == 26) left.staged = entry.path();
  }
  if (!left.journal.empty()) ReadEntries(left);
  return left;
}

void StartLauncher(TChildProcess& process, const fs::path& folder, const TMessageBoxLog& boxes) {
  process.Start({"/bin/sh", "-c", "cd \"$1\" && exec ./launcher", "sh", folder.string()},
                (folder.parent_path() / "launcher.log").string(),
                {"QT_QPA_PLATFORM=offscreen", "LAUNCHER_MSGBOX_LOG=" + boxes.Path().string()});
}

template <typename Condition>
bool WaitFor(Condition done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// What the next launcher finds of the killed one's download, and where it goes on.
struct TResumeCase {
  const char* name;
  // Changes the leftovers before the launcher starts.
  std::function<void(const TLeftovers& left)> damage;
  // The Range the launcher asks for, from the journal's entries; "-" for the whole file.
  std::function<std::string(const TLeftovers& left)> range;
};

std::string RangeAfter(const TLeftovers& left, std::size_t entry) {
  return "bytes=" + std::to_string(left.endBits[entry] / 8) + "-";
}

void FlipByte(const fs::path& path, std::uint64_t at) {
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  bytes[at] ^= 0x20;
  WriteBytes(path, bytes);
}

const TResumeCase ResumeCases[] = {
    {"as the killed launcher left them: on after the last block the journal names",
     [](const TLeftovers&) {},
     [](const TLeftovers& left) { return RangeAfter(left, left.endBits.size() - 1); }},
    {"the staged file cut inside the last block: on after the block before it",
     [](const TLeftovers& left) { fs::resize_file(left.staged, left.decodedEnds.back() - 1); },
     [](const TLeftovers& left) { return RangeAfter(left, left.endBits.size() - 2); }},
    {"a byte of the second block changed: on after the first block",
     [](const TLeftovers& left) { FlipByte(left.staged, left.decodedEnds[0] + 1000); },
     [](const TLeftovers& left) { return RangeAfter(left, 0); }},
    {"the journal's last entry cut short: on after the entry before it",
     [](const TLeftovers& left) { fs::resize_file(left.journal, fs::file_size(left.journal) - 5); },
     [](const TLeftovers& left) { return RangeAfter(left, left.endBits.size() - 2); }},
    {"the journal's header damaged: the whole file again",
     [](const TLeftovers& left) { FlipByte(left.journal, 33); },
     [](const TLeftovers&) { return std::string("-"); }},
    {"the first block changed: the whole file again",
     [](const TLeftovers& left) { FlipByte(left.staged, 3); },
     [](const TLeftovers&) { return std::string("-"); }},
    {"the staged file gone: the whole file again",
     [](const TLeftovers& left) { fs::remove(left.staged); },
     [](const TLeftovers&) { return std::string("-"); }},
};

// A launcher killed in the middle of a file of many blocks (twice), then started again: it
// asks with one Range request for the rest after the last complete block its journal names
// (or less, or all, when what it finds does not hold those blocks whole), and installs the
// published bytes, leaving nothing of the download behind.
TEST(LauncherResume, AKilledDownloadGoesOnFromItsLastCompleteBlock) {
  std::mt19937_64 random(13);
  std::string content(12 << 20, '\0');
  for (char& c : content) c = static_cast<char>(random());
  TServerTree tree;
  tree.Publish({{"big.dat", content, false, false, 1.0}});
  const std::string digest = TServerTree::Md5Hex(content);
  TRangeServer server(tree.Root());

  TTempDir dir("launcher-resume");
  const fs::path folder = dir / "game";
  fs::create_directories(folder);
  const std::string launcher = (folder / "launcher").string();
  fs::copy_file(LAUNCHER_PATH, launcher);
  Packsmith_({"settings", launcher, "--base-url", server.BaseUrl("slow/"), "--game-path", "game",
              "--skip-shortcut", "1"});
  Packsmith_({"options", launcher, "--skip-peer-check"});
  TMessageBoxLog boxes;

  // Killed twice: in its first blocks, and again after it went on from there, so that the
  // journal holds the blocks of both runs.
  std::vector<std::string> slowRanges{"-"};
  TLeftovers left;
  for (const std::size_t blocks : {std::size_t{3}, std::size_t{6}}) {
    TChildProcess killed;
    StartLauncher(killed, folder, boxes);
    ASSERT_TRUE(WaitFor([&] {
      return FindLeftovers(folder).endBits.size() >= blocks || killed.Exited();
    })) << ReadText(dir / "launcher.log");
    killed.Signal(SIGKILL);
    killed.Kill();
    if (!left.endBits.empty()) slowRanges.push_back(RangeAfter(left, left.endBits.size() - 1));
    left = FindLeftovers(folder);
    ASSERT_FALSE(left.staged.empty());
    ASSERT_GE(left.endBits.size(), blocks);
    ASSERT_LT(left.decodedEnds.back(), content.size()) << "killed in the middle of the file";
  }
  EXPECT_EQ(server.Ranges("/slow/big.dat.bz2"), slowRanges);
  const fs::path kept = dir / "kept";
  fs::create_directories(kept);
  fs::copy_file(left.staged, kept / "staged");
  fs::copy_file(left.journal, kept / "journal");

  Packsmith_({"settings", launcher, "--base-url", server.BaseUrl(), "--game-path", "game",
              "--skip-shortcut", "1"});
  for (const TResumeCase& row : ResumeCases) {
    SCOPED_TRACE(row.name);
    fs::copy_file(kept / "staged", left.staged, fs::copy_options::overwrite_existing);
    fs::copy_file(kept / "journal", left.journal, fs::copy_options::overwrite_existing);
    fs::remove(folder / "big.dat");
    fs::remove(folder / "data.dat");
    row.damage(left);
    const std::size_t before = server.Ranges("/big.dat.bz2").size();

    TChildProcess next;
    StartLauncher(next, folder, boxes);
    const bool finished = WaitFor([&] {
      const TLeftovers now = FindLeftovers(folder);
      return (fs::exists(folder / "big.dat") && now.staged.empty() && now.journal.empty()) ||
             next.Exited();
    });
    next.Kill();
    ASSERT_TRUE(finished) << ReadText(dir / "launcher.log");
    const std::vector<std::string> ranges = server.Ranges("/big.dat.bz2");
    EXPECT_EQ(std::vector<std::string>(ranges.begin() + static_cast<std::ptrdiff_t>(before),
                                       ranges.end()),
              std::vector<std::string>{row.range(left)});
    EXPECT_EQ(TServerTree::Md5Hex(ReadText(folder / "big.dat")), digest);
  }
  EXPECT_THAT(boxes.Lines(), ::testing::IsEmpty());
}

}  // namespace
