#include "platform/FileApi.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST(FileApi, FailuresLeaveWindowsErrorCodes) {
  const TTempDir dir;
  const UnicodeString root = Utf8ToUnicode(dir.Path().string());
  WriteText(dir / "file", "x");
  WriteText(dir / "other", "y");
  fs::create_directory(dir / "folder");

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
  };
  for (const auto& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(c.call(root)) << c.what;
    EXPECT_EQ(GetLastError(), c.code) << c.what;
  }
  EXPECT_EQ(ReadText(dir / "other"), "y") << "a refused move replaces nothing";
  EXPECT_TRUE(MoveFile(root + u"\\file", root + u"\\folder\\moved"));
  EXPECT_EQ(ReadText(dir / "folder" / "moved"), "x");
}
