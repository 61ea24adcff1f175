/*
 * Checks FileMd5 against md5sum run on the same file and against fixed digests, then checks that a
 * path that cannot be opened returns false and reports the error in a message box.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Units/FileMd5.h"
#include "tests/support/TestSupport.h"

namespace {

std::string Hex(const Md5Digest& digest) {
  std::string text;
  char two[3];
  for (auto byte : digest) {
    std::snprintf(two, sizeof two, "%02x", byte);
    text += two;
  }
  return text;
}

// Digests as md5sum prints them.
TEST(FileMd5, KnownDigestsAndAMissingFile) {
  TTempDir dir("file-md5");
  struct Case {
    std::string content;
    const char* digest;  // null: only md5sum's answer
  };
  // The last content has 131,077 bytes: two full blocks and a rest of 5, so both the loop and a
  // short final read are covered.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      // Longer than one block of 65,536 bytes.
      {std::string(65536 * 2 + 5, 'a'), nullptr},
  };
  for (const auto& c : cases) {
    const auto path = dir.Path() / "file";
    WriteText(path, c.content);
    // md5sum prints the 32 hex digits first and then a name, which the cut removes.
    const std::string printed = ShellOutput("md5sum < '" + path.string() + "'").substr(0, 32);
    Md5Digest digest{};
    ASSERT_TRUE(FileMd5(Utf8ToUnicode(path.string()), digest));
    EXPECT_EQ(Hex(digest), printed) << c.content.size();
    if (c.digest != nullptr) {
      EXPECT_EQ(Hex(digest), c.digest);
    }
  }

  const auto log = dir.Path() / "boxes.log";
  setenv("LAUNCHER_MSGBOX_LOG", log.c_str(), 1);
  Md5Digest digest{};
  EXPECT_FALSE(FileMd5(u"no\\such.file", digest));
  unsetenv("LAUNCHER_MSGBOX_LOG");
  EXPECT_EQ(ReadText(log),
            "{\"caption\":\"3\",\"text\":\"no\\\\such.file\\nThe system cannot find the path "
            "specified.\",\"flags\":0}\n");
}

}  // namespace
