/*
 * Checks the file functions of platform/FileApi.h by what a caller can observe: the result, the
 * code GetLastError gives after a failure, and what is left on disk. Each test works in its own
 * temporary folder, handing the functions backslash paths while preparing and checking the files
 * through std::filesystem paths. The tests for links and for a lock held by another process rest
 * on POSIX calls, so they are built only off Windows.
 */
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/FileApi.h"
#include "support/TestSupport.h"

TEST(FileApi, FailuresLeaveWindowsErrorCodes) {
  const TTempDir dir;
  const UnicodeString root = Utf8ToUnicode(dir.Path().string());
  WriteText(dir / "file", "x");
  WriteText(dir / "other", "y");
  fs::create_directory(dir / "folder");

  // The rows run in order against one folder, and since every call is expected to fail, no row
  // changes what the next one finds. A lambda must capture nothing to convert to the plain
  // function pointer, so the root comes in as a parameter.
  const struct {
    const char* what;
    bool (*call)(const UnicodeString& root);
    unsigned code;
  } cases[] = {
      {"open a missing file",
       [](const UnicodeString& r) {
         return FileHandle::Open(r + u"\\nope", FileAccess::Read, FileDisposition::OpenExisting)
             .IsValid();
       },
       ERROR_FILE_NOT_FOUND},
      {"open in a missing folder",
       [](const UnicodeString& r) {
         // Here the parent folder is missing, not just the file, so the code differs from the row
         // above even though CreateAlways would create a missing file.
         return FileHandle::Open(r + u"\\no\\file", FileAccess::Write,
                                 FileDisposition::CreateAlways)
             .IsValid();
       },
       ERROR_PATH_NOT_FOUND},
      {"open a folder",
       [](const UnicodeString& r) {
         return FileHandle::Open(r + u"\\folder", FileAccess::Read, FileDisposition::OpenExisting)
             .IsValid();
       },
       ERROR_ACCESS_DENIED},
      {"create an existing folder",
       [](const UnicodeString& r) { return CreateDirectory(r + u"\\folder"); },
       ERROR_ALREADY_EXISTS},
      {"create below a missing folder",
       [](const UnicodeString& r) { return CreateDirectory(r + u"\\no\\folder"); },
       ERROR_PATH_NOT_FOUND},
      {"move onto an existing file",
       [](const UnicodeString& r) { return MoveFile(r + u"\\file", r + u"\\other"); },
       ERROR_ALREADY_EXISTS},
      {"move a missing file",
       [](const UnicodeString& r) { return MoveFile(r + u"\\nope", r + u"\\new"); },
       ERROR_FILE_NOT_FOUND},
      {"delete a missing file", [](const UnicodeString& r) { return DeleteFile(r + u"\\nope"); },
       ERROR_FILE_NOT_FOUND},
      {"create new over a file",
       [](const UnicodeString& r) {
         // An exclusive create reports ERROR_FILE_EXISTS, while CreateDirectory and MoveFile
         // report ERROR_ALREADY_EXISTS for a taken name; callers that test for one code will not
         // catch the other.
         return FileHandle::Open(r + u"\\other", FileAccess::Write, FileDisposition::CreateNew)
             .IsValid();
       },
       ERROR_FILE_EXISTS},
      {"replace a folder",
       [](const UnicodeString& r) {
         // The replace flag covers files only: a folder at the destination is still refused.
         return MoveFileEx(r + u"\\other", r + u"\\folder", MOVEFILE_REPLACE_EXISTING);
       },
       ERROR_ACCESS_DENIED},
      {"open a missing file, links refused",
       [](const UnicodeString& r) {
         return FileHandle::Open(r + u"\\nope", FileAccess::ReadWrite,
                                 FileDisposition::OpenExistingNoLink)
             .IsValid();
       },
       ERROR_FILE_NOT_FOUND},
      {"list a missing folder",
       [](const UnicodeString& r) {
         std::vector<UnicodeString> names;
         // A missing folder gives ERROR_PATH_NOT_FOUND here, although opening the same name as a
         // file gives ERROR_FILE_NOT_FOUND.
         return ListFolder(r + u"\\nope", names);
       },
       ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // Neighbouring rows can expect the same code, as the two for moving and deleting a missing
    // file do. Without this reset, a call that fails without setting a code would pass on the
    // previous row's.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(c.call(root)) << c.what;
    EXPECT_EQ(GetLastError(), c.code) << c.what;
  }
  EXPECT_EQ(ReadText(dir / "other"), "y") << "a refused move replaces nothing";
  // The same move works once the destination name is free, which also shows that the refused move
  // left its source in place.
  EXPECT_TRUE(MoveFile(root + u"\\file", root + u"\\folder\\moved"));
  EXPECT_EQ(ReadText(dir / "folder" / "moved"), "x");
}

// The replacement of a file by a finished download: flushed, then renamed over the older
// file in one step.
TEST(FileApi, ReplacingMovePutsTheFileInPlace) {
  const TTempDir dir;
  const UnicodeString root = Utf8ToUnicode(dir.Path().string());
  WriteText(dir / "target", "older content");
  WriteText(dir / "staged", "new content");
  // OpenExisting keeps the content, so the handle only serves to flush what is already written;
  // the final read would find an empty file if the open truncated it.
  FileHandle staged =
      FileHandle::Open(root + u"\\staged", FileAccess::Write, FileDisposition::OpenExisting);
  ASSERT_TRUE(staged.IsValid());
  EXPECT_TRUE(staged.Flush());
  // Windows can refuse to rename a file that still has an open handle, so the handle is closed
  // before the move.
  staged.Close();

  ASSERT_TRUE(MoveFileEx(root + u"\\staged", root + u"\\target", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadText(dir / "target"), "new content");
  std::vector<UnicodeString> names;
  ASSERT_TRUE(ListFolder(root, names));
  // One name is left: the staged file is gone, no helper file remains, and the listing leaves out
  // the "." and ".." entries.
  EXPECT_EQ(names, std::vector<UnicodeString>{u"target"});
}

#if !defined(_WIN32)
// A link at a download's path is never written through: a new file is not created through a
// dangling one, a staged file is not opened again through one, and the replacing move
// replaces the link itself, its target untouched.
TEST(FileApi, LinksAreReplacedNeverFollowed) {
  const TTempDir dir;
  const UnicodeString root = Utf8ToUnicode(dir.Path().string());
  // The link's target does not exist, so an existence check that follows links would call this
  // name free. CreateNew has to count the link itself as the existing file.
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_FALSE(FileHandle::Open(root + u"\\dangling", FileAccess::Write, FileDisposition::CreateNew)
                   .IsValid());
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));

  WriteText(dir / "outside", "keep me");
  fs::create_symlink(dir / "outside", dir / "target");
  WriteText(dir / "staged", "new content");
  // A file that a later run goes on writing is opened only when it is no link.
  EXPECT_FALSE(
      FileHandle::Open(root + u"\\target", FileAccess::Write, FileDisposition::OpenExistingNoLink)
          .IsValid());
  // The refusal of a link can be told from a missing file, which gives ERROR_FILE_NOT_FOUND with
  // the same disposition.
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(FileHandle::Open(root + u"\\staged", FileAccess::ReadWrite,
                               FileDisposition::OpenExistingNoLink)
                  .IsValid());
  ASSERT_TRUE(MoveFileEx(root + u"\\staged", root + u"\\target", MOVEFILE_REPLACE_EXISTING));
  // ReadText follows links, so the new content alone would also appear if the move had written
  // through the link. Only together with this check and the unchanged "outside" does it prove a
  // replacement.
  EXPECT_FALSE(fs::is_symlink(dir / "target"));
  EXPECT_EQ(ReadText(dir / "target"), "new content");
  EXPECT_EQ(ReadText(dir / "outside"), "keep me");
}
#endif

// The lock is refused to a second handle while the first holds it, and ends with the
// process that held it, however that process ends.
TEST(FileApi, ALockEndsWithItsHandleOrItsProcess) {
  const TTempDir dir;
  const UnicodeString lockFile = Utf8ToUnicode((dir / "lock").string());
  // OpenAlways lets the first call create the lock file and later calls open it, each with a
  // handle of its own.
  const auto open = [&] {
    return FileHandle::Open(lockFile, FileAccess::ReadWrite, FileDisposition::OpenAlways);
  };
  {
    FileHandle first = open();
    FileHandle second = open();
    ASSERT_TRUE(first.TryLock());
    // The lock has to belong to the handle, not to the process. Record locks taken with fcntl
    // would fail here, since they never conflict within one process.
    EXPECT_FALSE(second.TryLock());
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    first.Close();
    EXPECT_TRUE(second.TryLock());
  }
#if !defined(_WIN32)
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The child can only get the lock if the end of the scope above has released the one that
  // `second` took.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileHandle held = open();
    const char answer = held.TryLock() ? 'y' : 'n';
    (void)!write(ready[1], &answer, 1);
    // The child keeps the lock until it is killed. _exit would end it without running the
    // destructors and test teardown it shares with the parent.
    pause();
    _exit(0);
  }
  char answer = 0;
  // This read blocks until the child has tried its lock, so the parent's attempt cannot come
  // first.
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  FileHandle mine = open();
  EXPECT_FALSE(mine.TryLock());
  // SIGKILL cannot be handled, so no code of the child releases the lock; only the system's
  // cleanup can.
  kill(child, SIGKILL);
  // Waiting for the child's end comes before the retry, as kill returns without waiting for the
  // process to go.
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(mine.TryLock());
  close(ready[0]);
  close(ready[1]);
#endif
}
