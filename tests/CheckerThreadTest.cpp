// The checking step on real files in the update thread's working folder, with the workers
// and the main thread's window calls running for real.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "Units/CheckerThread.h"
#include "tests/OnWorker.h"
#include "tests/support/UpdateHarness.h"

namespace {

constexpr double Stored = 100.0;

class CheckFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { FRun = FHarness.Run(); }

  // Writes `content` at `path` in the working folder.
  void Put(const std::string& path, const std::string& content) {
    std::ofstream(FHarness.Work() / path, std::ios::binary) << content;
  }
  // A record of `path` whose hash is that of `content` (md5sum's answer).
  static File Record(const std::string& path, const std::string& content, bool critical, bool once,
                     std::int64_t size, double stamp) {
    return File(critical, once, Utf8ToUnicode(path), Md5Tool(content), size, stamp);
  }
  void Check(std::vector<File>& list, int quickCheck) {
    OnWorker([&] { CheckFiles(*FRun, list, quickCheck, Stored); });
  }
  static std::vector<std::string> Paths(const std::vector<File>& list) {
    std::vector<std::string> paths;
    for (const File& record : list) paths.push_back(UnicodeToUtf8(record.path));
    return paths;
  }

  TUpdateHarness FHarness;
  std::unique_ptr<TUpdateRun> FRun;
};

TEST_F(CheckFilesTest, TheRulesOfTheQuickAndTheFullCheck) {
  struct Case {
    const char* path;
    bool critical;
    bool once;
    const char* onDisk;  // null: no file
    bool hashRight;      // the manifest hash is that of the file on disk
    double stamp;
    bool fetchQuick;
    bool fetchFull;
  };
  const Case cases[] = {
      // A missing file is fetched whatever its flags.
      {"missing.txt", false, false, nullptr, true, 1.0, true, true},
      {"missing-once.txt", false, true, nullptr, true, 1.0, true, true},
      {"missing-critical.txt", true, false, nullptr, true, 1.0, true, true},
      // A present once file is kept even with other content and a newer stamp.
      {"once.txt", false, true, "old", false, 500.0, false, false},
      {"once-critical.txt", true, true, "old", false, 500.0, false, false},
      // Critical files are judged by their hash in both modes, whatever their stamp.
      {"critical-right.txt", true, false, "right", true, 500.0, false, false},
      {"critical-wrong.txt", true, false, "wrong", false, 1.0, true, true},
      // Plain files: by stamp in the quick check (the content is not read), by hash in the
      // full one.
      {"older-wrong.txt", false, false, "wrong", false, Stored - 1, false, true},
      {"equal-wrong.txt", false, false, "wrong", false, Stored, false, true},
      {"newer-right.txt", false, false, "right", true, Stored + 1, true, false},
      {"older-right.txt", false, false, "right", true, Stored - 1, false, false},
      // A manifest size of 0 is checked like any other and does not stop the workers.
      {"zero-missing.txt", false, false, nullptr, true, 1.0, true, true},
      {"zero-right.txt", true, false, "", true, 1.0, false, false},
  };
  for (const int quick : {1, 0}) {
    SCOPED_TRACE(quick ? "quick" : "full");
    std::vector<File> list;
    std::set<std::string> fetched;
    std::uint64_t total = 0;
    // The zero-size records first, where stopping at a size of 0 would skip all others.
    std::vector<Case> ordered(std::begin(cases), std::end(cases));
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const Case& c) { return std::string(c.path).rfind("zero", 0) == 0; });
    std::int64_t size = 1000;
    for (const Case& c : ordered) {
      if (c.onDisk != nullptr) Put(c.path, c.onDisk);
      const bool zero = std::string(c.path).rfind("zero", 0) == 0;
      const std::string manifestContent = c.hashRight && c.onDisk ? c.onDisk : "other";
      list.push_back(
          Record(c.path, manifestContent, c.critical, c.once, zero ? 0 : ++size, c.stamp));
      if (quick ? c.fetchQuick : c.fetchFull) {
        fetched.insert(c.path);
        total += zero ? 1 : static_cast<std::uint64_t>(size);
      }
    }
    const std::size_t records = list.size();
    Check(list, quick);

    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().path, u"");  // the end marker
    EXPECT_EQ(list.back().size, 0);
    list.pop_back();
    const auto paths = Paths(list);
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), fetched);
    EXPECT_EQ(paths.size(), fetched.size());
    EXPECT_TRUE(
        std::is_partitioned(list.begin(), list.end(), [](const File& f) { return f.critical; }));
    EXPECT_EQ(FRun->expected, total);
    // The bar counts records; every worker's last progress call names the end marker.
    EXPECT_EQ(FHarness.window.totalBar.max, static_cast<std::int64_t>(records));
    EXPECT_EQ(FHarness.window.totalBar.position, static_cast<std::int64_t>(records));
    EXPECT_EQ(FHarness.window.statusTag, 1);
    EXPECT_EQ(FHarness.window.statusText, u"");
    EXPECT_TRUE(FHarness.Boxes().empty());
  }
}

TEST_F(CheckFilesTest, CriticalRecordsMoveToTheFrontInOrderAndTheTotalIsSixtyFourBit) {
  // Missing files whose manifest sizes add up to more than 4 GiB.
  constexpr std::int64_t Big = 3LL << 30;
  std::vector<File> list = {
      Record("p1", "", false, false, Big, 1), Record("c1", "", true, false, Big, 1),
      Record("p2", "", false, false, 5, 1),   Record("c2", "", true, false, 7, 1),
      Record("c3", "", true, false, Big, 1),
  };
  Check(list, 1);
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"c1", "c2", "c3", "p1", "p2", ""}));
  EXPECT_EQ(FRun->expected, 3u * static_cast<std::uint64_t>(Big) + 12u);
}

TEST_F(CheckFilesTest, EmptyAndAllCorrectListsEndEmpty) {
  Put("a.txt", "a");
  Put("b.txt", "b");
  const std::vector<std::vector<File>> lists = {
      {},
      {Record("a.txt", "a", true, false, 10, 1), Record("b.txt", "b", false, false, 20, 1)},
  };
  for (std::vector<File> list : lists) {
    FRun->expected = 99;
    Check(list, 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(FRun->expected, 0u);
  }
}

TEST_F(CheckFilesTest, AStopRequestLeavesTheListAsItWas) {
  std::vector<File> list = {Record("p", "", false, false, 1, 1),
                            Record("c", "", true, false, 2, 1)};
  FHarness.window.statusText = u"before";
  FHarness.stopRequested = true;
  Check(list, 1);
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"p", "c"}));
  EXPECT_EQ(FHarness.window.statusText, u"before");
  EXPECT_TRUE(FHarness.window.calls.empty());
}

TEST_F(CheckFilesTest, WorkersHashWhileTheWindowIsBusy) {
  // The files are pipes: a pipe's writer can open it only while a reader has it open. The
  // window's first progress call feeds every pipe from the main thread before it returns,
  // which it can do only if the workers read their files while the window is still busy
  // with that call. Past the deadline the pipe becomes a plain file with the same content,
  // so workers that wait for the window fail the test instead of hanging it.
  const std::vector<std::string> names = {"p0", "p1", "p2"};
  std::vector<File> list;
  for (const std::string& name : names) {
    ASSERT_EQ(mkfifo((FHarness.Work() / name).c_str(), 0600), 0);
    list.push_back(Record(name, name, true, false, 10, 1));
  }
  const std::size_t records = list.size();
  std::vector<std::string> fedWhileBusy;
  FHarness.window.onChange = [&] {
    if (FHarness.window.checkProgressCalls != 1) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const std::string& name : names) {
      const auto path = FHarness.Work() / name;
      int pipe = -1;
      while ((pipe = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (pipe < 0) {
        std::filesystem::remove(path);
        Put(name, name);
        continue;
      }
      EXPECT_EQ(write(pipe, name.data(), name.size()), static_cast<ssize_t>(name.size()));
      close(pipe);
      fedWhileBusy.push_back(name);
    }
  };
  Check(list, 0);
  EXPECT_EQ(fedWhileBusy, names);
  EXPECT_TRUE(list.empty()) << "every pipe gave the content of its record";
  EXPECT_EQ(FHarness.window.totalBar.position, static_cast<std::int64_t>(records));
  EXPECT_TRUE(FHarness.Boxes().empty());
}

TEST_F(CheckFilesTest, AFileThatCannotBeOpenedIsShownAndStays) {
  // A socket exists but cannot be opened as a file, even by root.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                (FHarness.Work() / "locked.dat").c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  std::vector<File> list = {Record("locked.dat", "", true, false, 10, 1)};
  Check(list, 0);
  close(listener);
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"locked.dat", ""}));
  const auto boxes = FHarness.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The box of FileMd5: the path and the system's message as text, the error code as
  // caption, an OK button.
  EXPECT_EQ(boxes[0],
            "{\"caption\":\"1\",\"text\":\"locked.dat\\nIncorrect function.\",\"flags\":0}");
}

}  // namespace
