/*
 * Checks desktop shortcuts from the lookup of the desktop folder to the finished entry file. Each
 * DesktopTest case runs in a temporary home folder named by HOME, so user-dirs files, entries and
 * icons are real files that can be compared byte for byte. The cases first settle where the folder
 * is found, then what CreateDesktopIcon writes there, when it writes nothing, and how a PNG from
 * the target program becomes the entry's icon. Tests must create the Desktop folder themselves,
 * because neither the lookup nor the writer makes it. The last test covers the file names given to
 * installed icons.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "PngFixture.h"
#include "Units/Misc.h"
#include "platform/DesktopFolder.h"
#include "platform/ResourceContainer.h"
#include "platform/ShortcutIcon.h"
#include "support/TestSupport.h"

namespace {

// A home folder of its own, with XDG_CONFIG_HOME cleared so only HOME counts.
class DesktopTest : public ::testing::Test {
 protected:
  // Must stay declared before FHomeEnv: members are initialised in declaration order, and FHomeEnv
  // reads this path.
  TTempDir FHome;
  TScopedEnv FHomeEnv{"HOME", FHome.Path().string()};
  TScopedEnv FConfigEnv{"XDG_CONFIG_HOME", std::nullopt};
  // Cleared so that icons land under HOME in .local/share, where the icon test looks for them.
  TScopedEnv FDataEnv{"XDG_DATA_HOME", std::nullopt};

  // Turns the success flag and output argument into one value, so a failed lookup compares equal
  // to std::nullopt.
  std::optional<std::string> Desktop() const {
    UnicodeString folder;
    if (!GetDesktopFolder(folder)) return std::nullopt;
    return UnicodeToUtf8(folder);
  }
  // Makes missing parent folders and accepts existing ones, so a loop can call it again for the
  // same folder with new text.
  void UserDirs(const fs::path& config, const std::string& text) const {
    fs::create_directories(config);
    WriteText(config / "user-dirs.dirs", text);
  }
};

}  // namespace

// The lookup returns only folders that exist. An entry it cannot use falls back to Desktop in the
// home, but a well-formed entry naming a missing folder gives no result, even though Desktop
// exists by then.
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
  // Only the folders that should be found are made. Nope and Gone stay absent: with "last entry
  // wins", a reader that stopped at the first entry would end at the missing Nope instead of
  // Bureau.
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
  // The table's last case left an entry for the missing Gone here. With this file emptied, the
  // home alone would give Desktop, so Bureau can only come from the moved file.
  UserDirs(FHome / ".config", "");
  const TScopedEnv configEnv("XDG_CONFIG_HOME", config.Path().string());
  EXPECT_EQ(Desktop(), home + "/Bureau");

  // These guards override the outer ones until the end of the test. With both variables unset
  // there is neither a user-dirs file to read nor a home to fall back to.
  const TScopedEnv noHome("HOME", std::nullopt);
  const TScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(Desktop(), std::nullopt);
}

TEST_F(DesktopTest, WritesAnExecutableDesktopEntryAndReplacesAnOldOne) {
  fs::create_directory(FHome / "Desktop");
  const fs::path link = FHome / "Desktop" / "My Game.desktop";
  // An existing file under the same name makes the exact comparison below also prove that old
  // content is replaced, not extended.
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
  // The mask drops the file type bits of st_mode and leaves the permissions: all rights for the
  // owner, read and execute for the others.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(std::distance(fs::directory_iterator(FHome / "Desktop"), fs::directory_iterator()), 1)
      << "no temporary file is left behind";

  // Texts that the entry format would misread are escaped, not allowed to add keys.
  CreateDesktopIcon(u"/g/$x\"%\\l", u"J\u00e4ger\nExec=evil", u"/g/", u"a\\b\nc");
  // The Exec value passes two layers. Quoting puts a backslash before $, the quote and the
  // backslash, then string escaping doubles every backslash: $ ends up behind two backslashes, and
  // one backslash becomes four. A percent sign is doubled because a single one starts a field
  // code. The file name keeps the real line break; only the Name value has it escaped.
  EXPECT_EQ(ReadText(FHome / "Desktop" / "J\u00e4ger\nExec=evil.desktop"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=J\u00e4ger\\nExec=evil\n"
            "Comment=a\\\\b\\nc\n"
            "Exec=\"/g/\\\\$x\\\\\"%%\\\\\\\\l\"\n"
            "Path=/g/\n");
}

TEST_F(DesktopTest, WritesNothingWhenThereIsNoNameNoDesktopOrTheSaveFails) {
  // Has to run before the folder is created below.
  CreateDesktopIcon(u"/l", u"Game", u"/", u"d");  // no desktop folder
  EXPECT_FALSE(fs::exists(FHome / "Desktop"));

  fs::create_directory(FHome / "Desktop");
  CreateDesktopIcon(u"/l", u"", u"/", u"d");
  CreateDesktopIcon(u"/l", u"../escape", u"/", u"d");  // not a plain file name
  CreateDesktopIcon(u"/l", u"a\\b", u"/", u"d");
  // 300 letters plus the .desktop suffix exceed the 255 bytes that common Linux file systems allow
  // for one name.
  CreateDesktopIcon(u"/l", UnicodeString(300, u'n'), u"/", u"d");  // too long a file name
  EXPECT_TRUE(fs::is_empty(FHome / "Desktop"));
  // The place "../escape" would have reached from the Desktop folder.
  EXPECT_FALSE(fs::exists(FHome / "escape.desktop"));

  if (::geteuid() != 0) {  // root writes into read-only folders
    // Read and execute rights still let is_empty list the folder, while creating a file in it
    // fails.
    fs::permissions(FHome / "Desktop", fs::perms::owner_read | fs::perms::owner_exec);
    CreateDesktopIcon(u"/l", u"Game", u"/", u"d");
    EXPECT_TRUE(fs::is_empty(FHome / "Desktop"));
  }
}

namespace {

// A stand-in program at `path` whose resource container holds `resources`.
void WriteProgram(const fs::path& path, std::vector<ResourceEntry> resources) {
  // The container is appended to four unrelated bytes, so a reader has to find it behind other
  // content, not at the start of the file.
  ResourceContainer container;
  for (ResourceEntry& entry : resources) container.Put(std::move(entry));
  std::vector<std::uint8_t> bytes = {'p', 'r', 'o', 'g'};
  const std::vector<std::uint8_t> appended = container.Serialize();
  bytes.insert(bytes.end(), appended.begin(), appended.end());
  WriteBytes(path, bytes);
}

// Value of the first line that starts with `key`. The search includes the preceding line break, so
// it cannot match in the middle of a line, nor on the very first line, which is the group header.
// A missing key and an empty value both give an empty string.
std::string Line(const std::string& text, const std::string& key) {
  const std::size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  // Skips the line break, the key and the equals sign: for "Icon" that is 4 + 2 = 6 characters.
  const std::size_t start = at + key.size() + 2;
  return text.substr(start, text.find('\n', start) - start);
}

}  // namespace

TEST_F(DesktopTest, TheEntryNamesTheTargetsIconInstalledUnderTheUsersIconFolder) {
  fs::create_directory(FHome / "Desktop");
  // The image is 3 by 3 pixels, which is why the expected folder below is hicolor/3x3/apps.
  const std::vector<std::uint8_t> png =
      WritePng({3, 3, 6, 8, std::vector<unsigned>(36, 200), {}, {}, false});
  const fs::path target = FHome / "launcher";
  WriteProgram(target, {{RT_RCDATA, u"Icon", png}});  // the name is compared without case

  CreateDesktopIcon(Utf8ToUnicode(target.string()), u"My Game", u"/g/", u"d");
  const fs::path icon =
      FHome / ".local/share/icons/hicolor/3x3/apps" / (ShortcutIconName(u"My Game") + ".png");
  const std::string entry = ReadText(FHome / "Desktop" / "My Game.desktop");
  EXPECT_EQ(Line(entry, "Icon"), icon.string()) << entry;
  EXPECT_EQ(ReadBytes(icon), png);
  EXPECT_EQ(fs::status(icon).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  // XDG_DATA_HOME moves the icon folder when it is absolute.
  const TTempDir data;
  {
    // The inner block ends the override before the later cases run.
    const TScopedEnv dataEnv("XDG_DATA_HOME", data.Path().string());
    CreateDesktopIcon(Utf8ToUnicode(target.string()), u"My Game", u"/g/", u"d");
  }
  const fs::path moved =
      data.Path() / "icons/hicolor/3x3/apps" / (ShortcutIconName(u"My Game") + ".png");
  EXPECT_EQ(Line(ReadText(FHome / "Desktop" / "My Game.desktop"), "Icon"), moved.string());
  EXPECT_EQ(ReadBytes(moved), png);

  // No Icon key for a target without an icon, with one that is no PNG, or one that is no
  // program of ours at all.
  const struct {
    const char* what;
    std::vector<ResourceEntry> resources;
  } without[] = {
      {"no icon resource", {{RT_RCDATA, u"OTHER", png}}},
      {"an icon that is no PNG", {{RT_RCDATA, u"ICON", {1, 2, 3}}}},
  };
  // Each pass rewrites both the program and the same Plain.desktop, so the value read belongs to
  // the current case.
  for (const auto& c : without) {
    WriteProgram(target, c.resources);
    CreateDesktopIcon(Utf8ToUnicode(target.string()), u"Plain", u"/g/", u"d");
    EXPECT_EQ(Line(ReadText(FHome / "Desktop" / "Plain.desktop"), "Icon"), "") << c.what;
  }
  CreateDesktopIcon(u"/no/such/launcher", u"Plain", u"/g/", u"d");
  EXPECT_EQ(Line(ReadText(FHome / "Desktop" / "Plain.desktop"), "Icon"), "");
}

// Letters, digits, hyphens and dots after the first character stay; any other byte becomes an
// underscore and two uppercase hex digits. The underscore is encoded too, so "a/b" gives a_2Fb
// while a literal "a_2Fb" gives a_5F2Fb and the two cannot collide.
TEST(ShortcutIconName, KeepsAPlainNameAndEncodesEveryOtherByte) {
  const struct {
    const char* what;
    UnicodeString name;
    std::string expected;
  } cases[] = {
      {"plain name as it is", u"Aurelion-2.1", "Aurelion-2.1"},
      {"a blank and an underscore are encoded", u"My Game_x", "My_20Game_5Fx"},
      {"separators are encoded", u"a/b\\c", "a_2Fb_5Cc"},
      {"no leading dot", u"..x", "_2E.x"},
      {"UTF-8 bytes of other letters", u"J\u00e4ger", "J_C3_A4ger"},
      {"a control character", u"a\nb", "a_0Ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortcutIconName(c.name), c.expected) << c.what;
  EXPECT_EQ(ShortcutIconName(UnicodeString(300, u'n')), std::string(200, 'n'));
  // The blank would add _20 and make 202 characters. Cutting at 200 would leave a lone underscore,
  // so the whole code is dropped and 199 remain.
  EXPECT_EQ(ShortcutIconName(UnicodeString(199, u'n') + u" "), std::string(199, 'n'))
      << "cut at a whole byte's code";
}
