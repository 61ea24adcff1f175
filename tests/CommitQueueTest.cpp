// The commit queue puts every staged file handed to it over its target, in groups made durable
// by one flush of their volume or, where that cannot be done, file by file: after Wait or the
// queue's end every target holds its new content and no staged file is left, and a file that
// cannot be put in place fails alone, its target as it was.

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "Units/CommitQueue.h"
#include "support/TestSupport.h"

namespace {

std::vector<std::string> StagedNames(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".launcher~")) names.push_back(name);
  }
  return names;
}

// A folder on a file system of its own whose volume flush is not known to be durable (ramfs),
// where the test may mount one (root on Linux); the queue then flushes file by file.
class TRamFolder {
 public:
  TRamFolder() {
#if !defined(_WIN32)
    FMounted = geteuid() == 0 && mount("ramfs", FDir.Path().c_str(), "ramfs", 0, nullptr) == 0;
#endif
  }
  ~TRamFolder() {
#if !defined(_WIN32)
    if (FMounted) umount2(FDir.Path().c_str(), MNT_DETACH);
#endif
  }
  TRamFolder(const TRamFolder&) = delete;
  TRamFolder& operator=(const TRamFolder&) = delete;

  bool Mounted() const { return FMounted; }
  const fs::path& Path() const { return FDir.Path(); }

 private:
  TTempDir FDir{"ramfs"};
  bool FMounted = false;
};

struct TCommitCase {
  const char* name;
  int files;       // handed over one after the other, each over an older copy
  int folderAt;    // the file whose target is a folder, which cannot be replaced; -1: none
  bool onRamFs;    // the installation on ramfs (root only)
  bool endByWait;  // the files' end awaited by Wait, else by the queue's destructor
};

void PrintTo(const TCommitCase& row, std::ostream* out) { *out << row.name; }

class CommitQueue : public ::testing::TestWithParam<TCommitCase> {};

TEST_P(CommitQueue, PutsEveryFileInPlaceAndFailsOnlyTheOneThatCannotBe) {
  const TCommitCase& row = GetParam();
  const TTempDir disk;
  const TRamFolder ram;
  if (row.onRamFs && !ram.Mounted()) GTEST_SKIP() << "needs a ramfs, which only root may mount";
  const fs::path root = row.onRamFs ? ram.Path() : disk.Path();

  // Files in a few folders, as a batch spreads them.
  std::vector<fs::path> targets;
  for (int i = 0; i < row.files; ++i) {
    const fs::path folder = root / ("part" + std::to_string(i % 3));
    fs::create_directories(folder);
    targets.push_back(folder / ("file" + std::to_string(i)));
    if (i == row.folderAt) {
      fs::create_directory(targets.back());
    } else {
      WriteText(targets.back(), "older " + std::to_string(i));
    }
  }

  unsigned error = 0;
  bool waited = true;
  {
    TCommitQueue queue;
    for (int i = 0; i < row.files; ++i) {
      auto file = std::make_unique<TStagedFile>();
      file->Reset(Utf8ToUnicode(targets[i].string()));
      ASSERT_TRUE(file->Create()) << GetLastError();
      const std::string content = "new content of file " + std::to_string(i);
      std::size_t done = 0;
      ASSERT_TRUE(file->Write(content.data(), content.size(), done));
      queue.Put(std::move(file));
    }
    if (row.endByWait) waited = queue.Wait(error);
  }

  EXPECT_EQ(waited, row.folderAt < 0 || !row.endByWait);
  if (row.folderAt >= 0 && row.endByWait) {
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  }
  for (int i = 0; i < row.files; ++i) {
    SCOPED_TRACE(targets[i].string());
    if (i == row.folderAt) {
      EXPECT_TRUE(fs::is_directory(targets[i]));
    } else {
      EXPECT_EQ(ReadText(targets[i]), "new content of file " + std::to_string(i));
    }
  }
  EXPECT_TRUE(StagedNames(root).empty());
}

// GroupLimit is 128 and the queue holds 256 files: 300 files fill it, so Put waits for a
// group, and leave a part group for the end.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommitQueue,
    ::testing::Values(
        // the large-file case: a group of one, flushed on its own
        TCommitCase{"OneFile", 1, -1, false, true},
        // full groups, a part group at the end, Put waiting while the queue is full
        TCommitCase{"GroupsOfABatch", 300, -1, false, true},
        // the queue's end puts in place what waits, as Wait does
        TCommitCase{"EndedWithoutWait", 300, -1, false, false},
        // a file in the middle of a group that cannot be put in place: the others are
        TCommitCase{"AFolderAtOneTarget", 200, 77, false, true},
        // the group's volume flush refused: the group goes back and file by file it is done
        TCommitCase{"NoDurableVolumeFlush", 300, -1, true, true},
        TCommitCase{"NoDurableVolumeFlushAndAFolder", 200, 150, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
