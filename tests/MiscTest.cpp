#include "Units/Misc.h"
#include "platform/DesktopFolder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A home folder of its own, with XDG_CONFIG_HOME cleared so only HOME counts.
class DesktopTest : public ::testing::Test {
 protected:
  TTempDir FHome;
  TScopedEnv FHomeEnv{"HOME", FHome.Path().string()};
  TScopedEnv FConfigEnv{"XDG_CONFIG_HOME", std::nullopt};

  std::optional<std::string> Desktop() const {
    UnicodeString folder;
    if (!GetDesktopFolder(folder)) return std::nullopt;
    return UnicodeToUtf8(folder);
  }
  void UserDirs(const fs::path& config, const std::string& text) const {
    fs::create_directories(config);
    WriteText(config / "user-dirs.dirs", text);
  }
};

}  // namespace

TEST_F(DesktopTest, FolderComesFromUserDirsElseHomeDesktop) {
  const std::string home = FHome.Path().string();
  EXPECT_EQ(Desktop(), std::nullopt) << "no Desktop folder yet, and none is created";
  EXPECT_FALSE(fs::exists(FHome / "Desktop"));
  fs::create_directory(FHome / "Desktop");
  EXPECT_EQ(Desktop(), home + "/Desktop");

  const struct {
    const char* what;
    std::string userDirs;
    std::optional<std::string> expected;
  } cases[] = {
      {"$HOME-relative entry", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", home + "/Bureau"},
      {"absolute entry", "XDG_DESKTOP_DIR=\"" + home + "/abs dir\"\n", home + "/abs dir"},
      {"escaped quote", "XDG_DESKTOP_DIR=\"$HOME/q\\\"x\"\n", home + "/q\"x"},
      {"the home itself", "XDG_DESKTOP_DIR=\"$HOME\"\n", home},
      {"last entry wins", "XDG_DESKTOP_DIR=\"$HOME/Nope\"\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n",
       home + "/Bureau"},
      {"only other entries", "XDG_MUSIC_DIR=\"$HOME/Bureau\"\n", home + "/Desktop"},
      {"relative entry is ignored", "XDG_DESKTOP_DIR=\"Bureau\"\n", home + "/Desktop"},
      {"unterminated entry is ignored", "XDG_DESKTOP_DIR=\"$HOME/Bureau\n", home + "/Desktop"},
      {"entry naming a missing folder", "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n", std::nullopt},
  };
  fs::create_directory(FHome / "Bureau");
  fs::create_directory(FHome / "abs dir");
  fs::create_directory(FHome / "q\"x");
  for (const auto& c : cases) {
    UserDirs(FHome / ".config", c.userDirs);
    EXPECT_EQ(Desktop(), c.expected) << c.what;
  }

  // XDG_CONFIG_HOME moves the user-dirs file.
  const TTempDir config;
  UserDirs(config.Path(), "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  UserDirs(FHome / ".config", "");
  const TScopedEnv configEnv("XDG_CONFIG_HOME", config.Path().string());
  EXPECT_EQ(Desktop(), home + "/Bureau");

  const TScopedEnv noHome("HOME", std::nullopt);
  const TScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(Desktop(), std::nullopt);
}

TEST_F(DesktopTest, WritesAnExecutableDesktopEntryAndReplacesAnOldOne) {
  fs::create_directory(FHome / "Desktop");
  const fs::path link = FHome / "Desktop" / "My Game.desktop";
  WriteText(link, "old link");

  CreateDesktopIcon(u"/opt/game dir/launcher", u"My Game", u"/opt/game dir/", u"Play Aurelion");
  EXPECT_EQ(ReadText(link),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=My Game\n"
            "Comment=Play Aurelion\n"
            "Exec=\"/opt/game dir/launcher\"\n"
            "Path=/opt/game dir/\n");
  struct stat st {};
  ASSERT_EQ(::stat(link.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(std::distance(fs::directory_iterator(FHome / "Desktop"), fs::directory_iterator()), 1)
      << "no temporary file is left behind";

  // Texts that the entry format would misread are escaped, not allowed to add keys.
  CreateDesktopIcon(u"/g/$x\"%\\l", u"J\u00e4ger\nExec=evil", u"/g/", u"a\\b\nc");
  EXPECT_EQ(ReadText(FHome / "Desktop" / "J\u00e4ger\nExec=evil.desktop"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=J\u00e4ger\\nExec=evil\n"
            "Comment=a\\\\b\\nc\n"
            "Exec=\"/g/\\\\$x\\\\\"%%\\\\\\\\l\"\n"
            "Path=/g/\n");
}

TEST_F(DesktopTest, WritesNothingWhenThereIsNoNameNoDesktopOrTheSaveFails) {
  CreateDesktopIcon(u"/l", u"Game", u"/", u"d");  // no desktop folder
  EXPECT_FALSE(fs::exists(FHome / "Desktop"));

  fs::create_directory(FHome / "Desktop");
  CreateDesktopIcon(u"/l", u"", u"/", u"d");
  CreateDesktopIcon(u"/l", u"../escape", u"/", u"d");  // not a plain file name
  CreateDesktopIcon(u"/l", u"a\\b", u"/", u"d");
  CreateDesktopIcon(u"/l", UnicodeString(300, u'n'), u"/", u"d");  // too long a file name
  EXPECT_TRUE(fs::is_empty(FHome / "Desktop"));
  EXPECT_FALSE(fs::exists(FHome / "escape.desktop"));

  if (::geteuid() != 0) {  // root writes into read-only folders
    fs::permissions(FHome / "Desktop", fs::perms::owner_read | fs::perms::owner_exec);
    CreateDesktopIcon(u"/l", u"Game", u"/", u"d");
    EXPECT_TRUE(fs::is_empty(FHome / "Desktop"));
  }
}
