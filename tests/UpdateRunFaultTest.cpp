// Whole update runs of a launcher against a reference server that fails, and what they leave
// in the installation: after any fault every older file is byte for byte as it was, no part
// of a download lies under a game file's name and "data.dat" is unchanged; one good run then
// installs every file, the once-file included. Then the retries with resume, a link at a
// record's path, two launchers in one folder and a launcher started from elsewhere.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "tests/RunProbeFixture.h"
#include "tests/support/Http.h"
#include "tests/support/ServerTree.h"
#include "tests/support/UpdateServer.h"

using ::testing::HasSubstr;

namespace {

constexpr std::int64_t LargeSize = 10 << 20;  // what the manifest says: a file fetched alone

// The four targets: a large file and a batch item of a few bzip2 blocks each (so that a
// staged file exists while their streams arrive), each with an older copy installed, a new
// once-file and a new file. Their entries are newer than the stored stamp, so a quick check
// fetches all four.
struct TTarget {
  TreeFile file;
  std::optional<std::string> older;  // installed before the run; none: the file is new
};
const std::vector<TTarget>& Targets() {
  static const std::vector<TTarget> targets = {
      {{"big.pak", Letters(1, 2'000'000), false, false, 10.0}, "older big.pak"},
      {{"data\\item.txt", Letters(2, 1'500'000), false, false, 10.0}, "older item"},
      {{"new.txt", "a new file\n", false, false, 10.0}, std::nullopt},
      {{"once.cfg", "once=1\n", false, true, 10.0}, std::nullopt},
  };
  return targets;
}
constexpr double StoredStamp = 5.0;

fs::path Native(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

// The tree: every target's stream, the large file listed with LargeSize.
void PublishTargets(TServerTree& tree, TLength length) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n";
  for (const TTarget& target : Targets()) {
    const auto size = static_cast<std::int64_t>(tree.WriteStream(target.file).size());
    xml += TServerTree::EntryLine(target.file, target.file.path == "big.pak" ? LargeSize : size,
                                  length) +
           "\n";
  }
  tree.WriteManifest(xml + "</files>\n");
}

void WriteStamp(const fs::path& path, double stamp) {
  std::vector<std::uint8_t> bytes(8);
  std::memcpy(bytes.data(), &stamp, 8);
  WriteBytes(path, bytes);
}

std::vector<std::uint8_t> StampBytes(double stamp) {
  std::vector<std::uint8_t> bytes(8);
  std::memcpy(bytes.data(), &stamp, 8);
  return bytes;
}

void InstallOlderCopies(const TInstallation& installation) {
  for (const TTarget& target : Targets()) {
    if (!target.older) continue;
    const fs::path path = installation.Folder() / Native(target.file.path);
    fs::create_directories(path.parent_path());
    WriteText(path, *target.older);
  }
  WriteStamp(installation.DataFile(), StoredStamp);
}

// The launcher's staged files left anywhere in the installation, relative to it.
std::vector<fs::path> StagedFiles(const TInstallation& installation) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(installation.Folder())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".launcher~") && name != ".launcher~lock") {
      paths.push_back(fs::relative(entry.path(), installation.Folder()));
    }
  }
  return paths;
}

// What a faulted run must leave: each target either as it was or complete and checked,
// never anything in between; the ones `untouched` names exactly as they were; "data.dat"
// unchanged.
void ExpectNothingDestroyed(const TInstallation& installation,
                            const std::vector<std::string>& untouched) {
  for (const TTarget& target : Targets()) {
    SCOPED_TRACE(target.file.path);
    const fs::path path = installation.Folder() / Native(target.file.path);
    const bool exists = fs::exists(path);
    const std::string content = exists ? ReadText(path) : std::string();
    const bool asBefore = target.older ? exists && content == *target.older : !exists;
    if (std::find(untouched.begin(), untouched.end(), target.file.path) != untouched.end()) {
      EXPECT_TRUE(asBefore) << content.substr(0, 40);
    } else {
      EXPECT_TRUE(asBefore || content == target.file.content) << content.substr(0, 40);
    }
  }
  EXPECT_EQ(ReadBytes(installation.DataFile()), StampBytes(StoredStamp));
}

// Boxes hold clean text: no markup of an error page, no control bytes of a stream.
void ExpectCleanBoxes(const TInstallation& installation) {
  for (const std::string& box : installation.Boxes()) {
    const std::string text = JsonField(box, "text") + JsonField(box, "caption");
    EXPECT_EQ(text.find('<'), std::string::npos) << box;
    EXPECT_EQ(text.find("\\u00"), std::string::npos) << box;
    EXPECT_EQ(text.find("BZh"), std::string::npos) << box;
  }
}

// A tmpfs of `megabytes` mounted for the test, when the test may mount one (root); none for
// 0 megabytes.
class TSmallVolume {
 public:
  explicit TSmallVolume(int megabytes) {
    if (megabytes <= 0 || geteuid() != 0) return;
    const std::string options = "size=" + std::to_string(megabytes) + "m";
    FMounted = mount("tmpfs", FDir.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TSmallVolume() {
    if (FMounted) umount2(FDir.Path().c_str(), MNT_DETACH);
  }
  TSmallVolume(const TSmallVolume&) = delete;
  TSmallVolume& operator=(const TSmallVolume&) = delete;

  bool Mounted() const { return FMounted; }
  fs::path Path() const { return FDir.Path(); }
  std::uint64_t Free() const {
    struct statvfs st {};
    statvfs(FDir.Path().c_str(), &st);
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  }

 private:
  TTempDir FDir{"small-volume"};
  bool FMounted = false;
};

// One case of the table: a fault, the targets it hits, what it must leave.
struct TFaultCase {
  const char* name;
  // The base URL's fault prefix; "down" for a server that is not there. In a cut, "{mid}"
  // and "{end}" stand for half of the target's reply and for its length less 10 bytes.
  std::string prefix;
  // Changes the tree before the faulted run (a bomb in place of a stream) and gives it back
  // for the good run; may be empty.
  std::function<void(TServerTree&)> spoil;
  std::vector<std::string> untouched;  // targets that must stay exactly as they were
  enum class TEnd { Box, Killed } end = TEnd::Box;
  TLength length = TLength::Written;
  // The installation on a tmpfs of this size (root only), 0: none. With the decoded length
  // in the manifest, another file leaves less room than the large file needs.
  int volumeMegabytes = 0;
  std::string boxHas = {};  // text some box must hold; empty: none in particular
};

void PrintTo(const TFaultCase& row, std::ostream* out) { *out << row.name; }

const std::vector<std::string> Everything = {"big.pak", "data\\item.txt", "new.txt", "once.cfg"};
const std::vector<std::string> TheBatch = {"data\\item.txt"};

// The prefix with its placeholders for the reply the fault acts on: the large file's stream,
// or the batch of the three other targets' streams.
std::string CutPrefix(std::string prefix, const TServerTree& tree) {
  std::size_t reply = 0;
  if (prefix.find("fault/file") == 0) {
    reply = fs::file_size(tree.Root() / "big.pak.bz2");
  } else {
    for (const char* stream : {"data/item.txt.bz2", "new.txt.bz2", "once.cfg.bz2"}) {
      reply += fs::file_size(tree.Root() / stream);
    }
  }
  for (const auto& [mark, bytes] :
       {std::pair{"{mid}", reply / 2}, std::pair{"{end}", reply - 10}}) {
    if (const auto at = prefix.find(mark); at != std::string::npos) {
      prefix.replace(at, 5, std::to_string(bytes));
    }
  }
  return prefix;
}

void Bomb(TServerTree& tree, const std::string& path) {
  tree.WriteRaw(path + ".bz2", TServerTree::ZeroBomb(32));
}

const std::vector<TFaultCase>& FaultCases() {
  static const std::vector<TFaultCase> cases = [] {
    std::vector<TFaultCase> rows = {
        {"Refused", "down", nullptr, Everything},
        {"FileCutEarly", "fault/file-cut-100", nullptr, Everything},
        {"FileCutMidway", "fault/file-cut-{mid}", nullptr, Everything},
        {"FileCutInTheLastBytes", "fault/file-cut-{end}", nullptr, Everything},
        {"File404", "fault/file-404", nullptr, Everything, TFaultCase::TEnd::Box, TLength::Written,
         0, R"(big.pak\nHTTP/1.1 404 Not Found\nhttp://127.0.0.1:)"},
        {"File502", "fault/file-502", nullptr, Everything},
        {"FileText", "fault/file-text", nullptr, Everything},
        {"FileCorrupt", "fault/file-corrupt-5000", nullptr, Everything, TFaultCase::TEnd::Box,
         TLength::Written, 0, R"({"caption":"BZ_Error: -4","text":"big.pak","flags":0})"},
        {"FileWrongDigest", "fault/file-wrong", nullptr, Everything},
        {"FileBomb", "", [](TServerTree& tree) { Bomb(tree, "big.pak"); }, Everything},
        {"BatchCutEarly", "fault/batch-cut-100", nullptr, TheBatch},
        {"BatchCutMidway", "fault/batch-cut-{mid}", nullptr, TheBatch},
        {"BatchCutInTheLastBytes", "fault/batch-cut-{end}", nullptr, {}},
        {"Batch404", "fault/batch-404", nullptr, TheBatch},
        {"Batch502", "fault/batch-502", nullptr, TheBatch, TFaultCase::TEnd::Box, TLength::Written,
         0, R"(data\\item.txt\nHTTP/1.1 502 Bad Gateway\nhttp://127.0.0.1:)"},
        {"BatchText", "fault/batch-text", nullptr, TheBatch, TFaultCase::TEnd::Box,
         TLength::Written, 0, R"("text":"The update server is busy. Please try again later.\n")"},
        {"BatchCorrupt", "fault/batch-corrupt-5000", nullptr, TheBatch},
        {"BatchWrongDigest", "fault/batch-wrong", nullptr, TheBatch},
        {"BatchBomb", "", [](TServerTree& tree) { Bomb(tree, "data\\item.txt"); }, TheBatch},
        {"KilledInTheLargeFile", "fault/file-slow-65536", nullptr, Everything,
         TFaultCase::TEnd::Killed},
        {"KilledInTheBatch", "fault/batch-slow-65536", nullptr, TheBatch, TFaultCase::TEnd::Killed},
    };
    // Without the decoded length nothing but the disk bounds a bomb: the writer stops before
    // it would leave less than 64 MiB free.
    TFaultCase bombWithoutLength{"BombWithoutLengthOnASmallDisk", "",
                                 [](TServerTree& tree) { Bomb(tree, "big.pak"); }, Everything};
    bombWithoutLength.length = TLength::Omitted;
    bombWithoutLength.volumeMegabytes = 128;
    rows.push_back(bombWithoutLength);
    // A full disk with the length known: the write itself fails. The volume holds the launcher
    // twice over while packsmith replaces it (the AddressSanitizer build's is above 32 MiB)
    // before the filler takes what the download would need.
    TFaultCase fullDisk{"FullDisk", "", nullptr, Everything};
    fullDisk.volumeMegabytes = 96;
    rows.push_back(fullDisk);
    return rows;
  }();
  return cases;
}

class UpdateRunFault : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(UpdateRunFault, DestroysNothingAndTheNextGoodRunInstallsEverything) {
  const TFaultCase& row = GetParam();
  TSmallVolume volume(row.volumeMegabytes);
  if (row.volumeMegabytes > 0 && !volume.Mounted()) {
    GTEST_SKIP() << "needs a tmpfs of its own, which only root may mount";
  }
  TServerTree tree;
  PublishTargets(tree, row.length);
  if (row.spoil) row.spoil(tree);
  TUpdateServer server(tree.Root());
  const std::string baseUrl = row.prefix == "down"
                                  ? "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/"
                                  : server.BaseUrl(CutPrefix(row.prefix, tree));
  TInstallation installation(baseUrl, "launcher",
                             row.volumeMegabytes > 0 ? volume.Path() / "game" : fs::path());
  installation.Options({"--retries", "0"});
  InstallOlderCopies(installation);

  const fs::path filler = volume.Path() / "filler";
  if (row.volumeMegabytes > 0 && row.length == TLength::Written) {
    // Room for half the large file: its write fails for want of space.
    const std::vector<char> zeros(64 << 10, '\0');
    std::ofstream out(filler, std::ios::binary);
    while (volume.Free() > Targets()[0].file.content.size() / 2 && out) {
      out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
      out.flush();
    }
  }

  // The lowest free space seen while the run writes.
  std::atomic<bool> watching{row.volumeMegabytes > 0};
  std::atomic<std::uint64_t> lowest{~std::uint64_t{0}};
  std::thread watcher([&] {
    while (watching) {
      lowest = std::min<std::uint64_t>(lowest, volume.Free());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  if (row.end == TFaultCase::TEnd::Killed) {
    // Killed while a staged file grows.
    TChildProcess launcher;
    installation.Start(launcher);
    EXPECT_TRUE(TInstallation::WaitUntil([&] {
      const auto staged = StagedFiles(installation);
      return !staged.empty() && fs::file_size(installation.Folder() / staged[0]) > 0;
    }));
    launcher.Signal(SIGKILL);
    while (!launcher.Exited()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(StagedFiles(installation).empty()) << "the killed run left its staged file";
  } else {
    const TRunResult result = installation.Run();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto boxes = installation.Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_THAT(boxes.back(), HasSubstr("\"caption\":\"Unable to download...\""));
    ExpectCleanBoxes(installation);
    if (!row.boxHas.empty()) {
      std::string lines;
      for (const std::string& box : boxes) lines += box + "\n";
      EXPECT_THAT(lines, HasSubstr(row.boxHas));
    }
    EXPECT_THAT(StagedFiles(installation), ::testing::IsEmpty());
  }
  watching = false;
  watcher.join();
  ExpectNothingDestroyed(installation, row.untouched);
  if (row.volumeMegabytes > 0 && row.length == TLength::Omitted) {
    // The launcher leaves 64 MiB free; one output buffer is written at a time.
    EXPECT_GE(lowest.load(), (64u << 20) - (64u << 10));
    EXPECT_THAT(installation.Boxes().front(), HasSubstr("\"caption\":\"112\""));
  }

  // One good run from the faithful server repairs everything.
  if (row.spoil) PublishTargets(tree, row.length);
  if (fs::exists(filler)) fs::remove(filler);
  installation.PointAt(server.BaseUrl());
  installation.Options({"--retries", "0"});
  const std::size_t boxesBefore = installation.Boxes().size();
  const TRunResult good = installation.Run();
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(JsonField(good.out, "tag"), "6") << good.out;
  EXPECT_EQ(installation.Boxes().size(), boxesBefore);
  for (const TTarget& target : Targets()) {
    EXPECT_TRUE(ReadText(installation.Folder() / Native(target.file.path)) == target.file.content)
        << target.file.path;
  }
  EXPECT_THAT(StagedFiles(installation), ::testing::IsEmpty());
  EXPECT_EQ(ReadBytes(installation.DataFile()), StampBytes(10.0));
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateRunFault, ::testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A batch of many small files is put in place group by group. Killed in the middle, with
// groups in place and finished files still waiting for theirs, the run leaves every file as
// it was or complete, never anything in between; the next good run installs the rest.
TEST(UpdateRunKilled, InALargeBatchLeavesEachFileAsItWasOrComplete) {
  constexpr int Files = 600;
  std::vector<TreeFile> files;
  for (int i = 0; i < Files; ++i) {
    files.push_back({"data\\part" + std::to_string(i % 4) + "\\file" + std::to_string(i),
                     Letters(100 + i, 2000), false, false, 10.0});
  }
  TServerTree tree;
  tree.Publish(files);
  TUpdateServer server(tree.Root());
  // About a fifth of the batch a second: groups of 128 files land while the rest arrives.
  TInstallation installation(server.BaseUrl("fault/batch-slow-30000"));
  installation.Options({"--retries", "0"});
  const auto pathOf = [&](const TreeFile& file) {
    return installation.Folder() / Native(file.path);
  };
  for (const TreeFile& file : files) {
    fs::create_directories(pathOf(file).parent_path());
    WriteText(pathOf(file), "older " + file.path);
  }
  WriteStamp(installation.DataFile(), StoredStamp);
  const auto countNew = [&] {
    return std::count_if(files.begin(), files.end(), [&](const TreeFile& file) {
      return ReadText(pathOf(file)) == file.content;
    });
  };

  TChildProcess launcher;
  installation.Start(launcher);
  ASSERT_TRUE(TInstallation::WaitUntil(
      [&] { return countNew() > 0 && StagedFiles(installation).size() > 1; }));
  launcher.Signal(SIGKILL);
  while (!launcher.Exited()) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  EXPECT_GT(countNew(), 0);
  EXPECT_LT(countNew(), Files);
  for (const TreeFile& file : files) {
    const std::string content = ReadText(pathOf(file));
    EXPECT_TRUE(content == "older " + file.path || content == file.content)
        << file.path << ": " << content.substr(0, 40);
  }
  EXPECT_EQ(ReadBytes(installation.DataFile()), StampBytes(StoredStamp));

  installation.PointAt(server.BaseUrl());
  const TRunResult good = installation.Run();
  EXPECT_EQ(JsonField(good.out, "tag"), "6") << good.out << good.err;
  EXPECT_EQ(countNew(), Files);
  EXPECT_THAT(StagedFiles(installation), ::testing::IsEmpty());
}

// The requests of `method` for `target` in the server's log, each the rest of its line after
// the target (" range=bytes=N-", " length=N" or nothing).
std::vector<std::string> Requests(const TUpdateServer& server, const std::string& method,
                                  const std::string& target) {
  std::vector<std::string> found;
  const std::string log = server.Log();
  const std::string key = "request: " + method + " " + target;
  for (auto at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    const auto end = log.find('\n', at);
    found.push_back(log.substr(at + key.size(), end - at - key.size()));
  }
  return found;
}

// One case of retries: the fault, the retries the launcher is given, what the server saw.
struct TRetryCase {
  const char* name;
  std::string fault;                   // the fault prefix, cut offsets in bytes of big.pak's stream
  std::optional<std::string> retries;  // --retries; none: the launcher's default (3)
  bool succeeds;
  // The rest of each GET line of the large file, in order (its Range, if any).
  std::vector<std::string> gets;
  int posts = 1;  // the batches sent
};

void PrintTo(const TRetryCase& row, std::ostream* out) { *out << row.name; }

constexpr std::size_t CutAt = 300000;
const std::string Range1 = " range=bytes=300000-";
const std::string Range2 = " range=bytes=600000-";

const std::vector<TRetryCase> RetryCases = {
    // Each retry goes on where the stream stopped: two Range requests at the bytes taken.
    {"CutTwiceThenServed", "fault/2x-file-cut-300000", std::nullopt, true, {"", Range1, Range2}},
    // PHP's own server sends the whole file for a Range: the file starts again, cleanly.
    {"RangeIgnored", "fault/2x-file-cut-300000+no-range", std::nullopt, true, {"", Range1, Range1}},
    // A fault that stays: the box after the first attempt and two retries.
    {"AlwaysCut", "fault/file-cut-300000", "2", false, {"", Range1, Range2}},
    // Errors that pass are tried again as well.
    {"BusyTwice", "fault/2x-file-502", std::nullopt, true, {"", "", ""}},
    {"TooManyRequestsOnce", "fault/once-file-429", std::nullopt, true, {"", ""}},
    // --retries 0: one attempt, as before retries existed, though a second would succeed.
    {"RetriesZero", "fault/once-file-cut-300000", "0", false, {""}},
    // A 404 is no passing fault: no retry.
    {"NotFound", "fault/file-404", std::nullopt, false, {""}},
};

class UpdateRunRetry : public ::testing::TestWithParam<TRetryCase> {};

TEST_P(UpdateRunRetry, TriesAgainWhereTheStreamStopped) {
  const TRetryCase& row = GetParam();
  const TScopedEnv logRequests("UPDATE_SERVER_LOG_REQUESTS", "1");
  TServerTree tree;
  PublishTargets(tree, TLength::Written);
  TUpdateServer server(tree.Root());
  TInstallation installation(server.BaseUrl(row.fault));
  if (row.retries) installation.Options({"--retries", *row.retries});
  InstallOlderCopies(installation);

  const auto start = std::chrono::steady_clock::now();
  const TRunResult result = installation.Run();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Requests(server, "GET", "/" + row.fault + "/big.pak.bz2"), row.gets) << server.Log();
  // The waits before the retries: 1 s, 2 s, ...
  const auto retries = static_cast<int>(row.gets.size()) - 1;
  EXPECT_GE(waited, std::chrono::seconds((1 << retries) - 1));
  if (row.succeeds) {
    EXPECT_EQ(JsonField(result.out, "tag"), "6") << result.out;
    EXPECT_THAT(installation.Boxes(), ::testing::IsEmpty());
    for (const TTarget& target : Targets()) {
      EXPECT_TRUE(ReadText(installation.Folder() / Native(target.file.path)) == target.file.content)
          << target.file.path;
    }
    EXPECT_EQ(Requests(server, "POST", "/" + row.fault + "/download.php").size(), 1u);
  } else {
    EXPECT_THAT(result.out, ::testing::IsEmpty()) << "the failed phase ends the process";
    ASSERT_FALSE(installation.Boxes().empty());
    EXPECT_THAT(installation.Boxes().back(), HasSubstr("Unable to download..."));
    ExpectNothingDestroyed(installation, Everything);
  }
  if (retries > 0 && row.succeeds) {
    // While it waits the status line says so, in the current language.
    EXPECT_THAT(JsonField(result.out, "phases"),
                HasSubstr("[23,\"Connection lost, trying again shortly...\""));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateRunRetry, ::testing::ValuesIn(RetryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A batch cut in its second item goes on from that item: the first stays in place and is
// not asked for again.
TEST(UpdateRunRetryBatch, GoesOnFromItsFirstUnfinishedItem) {
  const TScopedEnv logRequests("UPDATE_SERVER_LOG_REQUESTS", "1");
  TServerTree tree;
  PublishTargets(tree, TLength::Written);
  const auto itemStream = fs::file_size(tree.Root() / "data/item.txt.bz2");
  const std::string fault = "fault/once-batch-cut-" + std::to_string(itemStream + 5);
  TUpdateServer server(tree.Root());
  TInstallation installation(server.BaseUrl(fault));
  InstallOlderCopies(installation);
  const TRunResult result = installation.Run();
  EXPECT_EQ(JsonField(result.out, "tag"), "6") << result.out << result.err;
  const std::string rest =
      " length=" + std::to_string(BatchBody({"new.txt.bz2", "once.cfg.bz2"}).size());
  const auto posts = Requests(server, "POST", "/" + fault + "/download.php");
  ASSERT_EQ(posts.size(), 2u) << server.Log();
  EXPECT_EQ(
      posts[0],
      " length=" +
          std::to_string(BatchBody({"data\\item.txt.bz2", "new.txt.bz2", "once.cfg.bz2"}).size()));
  EXPECT_EQ(posts[1], rest);
  for (const TTarget& target : Targets()) {
    EXPECT_TRUE(ReadText(installation.Folder() / Native(target.file.path)) == target.file.content)
        << target.file.path;
  }
}

// A link at a record's path is replaced by the real file; the file it pointed to, outside
// the installation, stays as it was, and a dangling link creates nothing where it points. A
// folder that is a link (moved to another disk) is followed: its files land where it points.
TEST(UpdateRunLinks, AreReplacedNeverWrittenThrough) {
  TServerTree tree;
  PublishTargets(tree, TLength::Written);
  TUpdateServer server(tree.Root());
  TInstallation installation(server.BaseUrl());
  installation.Options({"--retries", "0"});
  const TTempDir outside("outside");
  WriteText(outside / "big.pak", "outside, older big.pak");
  fs::create_symlink(outside / "big.pak", installation.Folder() / "big.pak");
  fs::create_symlink(outside / "new.txt", installation.Folder() / "new.txt");
  fs::create_directory(outside / "moved-data");
  fs::create_directory_symlink(outside / "moved-data", installation.Folder() / "data");

  const TRunResult result = installation.Run();
  EXPECT_EQ(JsonField(result.out, "tag"), "6") << result.out << result.err;
  EXPECT_EQ(ReadText(outside / "big.pak"), "outside, older big.pak");
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  for (const char* name : {"big.pak", "new.txt"}) {
    EXPECT_FALSE(fs::is_symlink(installation.Folder() / name)) << name;
    EXPECT_TRUE(fs::is_regular_file(installation.Folder() / name)) << name;
  }
  EXPECT_TRUE(ReadText(installation.Folder() / "big.pak") == Targets()[0].file.content);
  EXPECT_TRUE(fs::is_symlink(installation.Folder() / "data"));
  EXPECT_TRUE(ReadText(outside / "moved-data/item.txt") == Targets()[1].file.content);
}

// While one launcher runs in a folder a second one started there says so and ends; the first
// completes its run.
TEST(UpdateRunFolder, OneLauncherAtATime) {
  const TScopedEnv logRequests("UPDATE_SERVER_LOG_REQUESTS", "1");
  TServerTree tree;
  PublishTargets(tree, TLength::Written);
  TUpdateServer server(tree.Root());
  TInstallation installation(server.BaseUrl("fault/file-slow-65536"));
  TChildProcess first;
  installation.Start(first);
  ASSERT_TRUE(TInstallation::WaitUntil(
      [&] { return server.Log().find("files.xml") != std::string::npos; }));

  const TRunResult second = installation.Run();
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_THAT(second.out, ::testing::IsEmpty());
  const auto boxes = installation.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(JsonField(boxes[0], "text"), "\"The launcher is already running in this folder:\\n" +
                                             installation.Folder().string() + "/\"");

  int status = 0;
  ASSERT_TRUE(TInstallation::WaitUntil([&] { return first.Exited(&status); }));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(installation.ProbeLines().size(), 1u);
  EXPECT_EQ(JsonField(installation.ProbeLines()[0], "tag"), "6");
}

// Started from another folder, a launcher works in its own: it installs beside itself and
// removes the staged files a killed run left there; the folder it was started from stays
// empty.
TEST(UpdateRunFolder, WorksInItsOwnFolderWhereverItIsStarted) {
  TServerTree tree;
  PublishTargets(tree, TLength::Written);
  TUpdateServer server(tree.Root());
  TInstallation installation(server.BaseUrl());
  const TTempDir elsewhere("elsewhere");
  fs::create_directory(installation.Folder() / "data");
  for (const char* leftover : {".launcher~0123456789abcdef", "data/.launcher~fedcba9876543210"}) {
    WriteText(installation.Folder() / leftover, "part of a killed download");
  }

  const TRunResult result = installation.Run(elsewhere.Path());
  EXPECT_EQ(JsonField(result.out, "tag"), "6") << result.out << result.err;
  for (const TTarget& target : Targets()) {
    EXPECT_TRUE(ReadText(installation.Folder() / Native(target.file.path)) == target.file.content)
        << target.file.path;
  }
  EXPECT_THAT(StagedFiles(installation), ::testing::IsEmpty());
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}

}  // namespace
