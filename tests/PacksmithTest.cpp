// packsmith and the launcher's start-up steps together: packsmith writes resources into a
// copy of the settings probe, which runs the start-up steps and prints what they decoded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "PngFixture.h"
#include "Units/SettingsKey.h"
#include "platform/ResourceContainer.h"
#include "support/SigningKey.h"
#include "support/TestSupport.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Runs packsmith and the probe as child processes and judges them by exit code, printed output and
// the bytes left on disk. Each test gets a fresh copy of the probe, edits it through Settings() or
// Packsmith(), then runs it through Probe() and compares the printed JSON with Expected(). The
// edited file is the only state that passes between these steps, so their order within a test
// matters: a later edit builds on the resources earlier ones left in the copy. Two further
// helpers, Collapsed() and CompleteTable(), serve the tests that read aligned listings or need a
// full string table.
class PacksmithTest : public ::testing::Test {
 protected:
  TTempDir FDir;   // the installation: the probe plays the launcher
  TTempDir FHome;  // HOME while the probe runs
  // Must stay declared after FDir: members are initialised in declaration order, and this path is
  // built from that folder.
  fs::path FLauncher = FDir / "launcher";

  // googletest builds a new fixture object for each test, so every test begins with a probe that
  // carries no resources, in a folder of its own.
  void SetUp() override { fs::copy_file(PROBE_PATH, FLauncher); }

  // Takes the whole command line after the program name and checks nothing, so a test can name
  // another binary, leave the verb out or expect a failure.
  static TRunResult Packsmith(std::vector<std::string> args) {
    args.insert(args.begin(), PACKSMITH_PATH);
    return RunProgram(args);
  }
  // Puts the verb and the launcher's path before the options and insists on success. A failed
  // ASSERT returns from this helper only; the calling test records the failure and runs on.
  void Settings(std::vector<std::string> options) const {
    options.insert(options.begin(), {"settings", FLauncher.string()});
    const TRunResult r = Packsmith(options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  TRunResult Probe(std::vector<std::string> args = {},
                   std::map<std::string, std::optional<std::string>> env = {}) const {
    args.insert(args.begin(), FLauncher.string());
    // emplace leaves a key that is already in the map alone, so a test can pass its own HOME or
    // XDG_CONFIG_HOME and these serve only as defaults.
    env.emplace("HOME", FHome.Path().string());
    env.emplace("XDG_CONFIG_HOME", std::nullopt);
    return RunProgram(args, env);
  }
};

// The probe's JSON for the given texts (in \u form) and switches, no error.
std::string Expected(const std::string& extra, const std::string& url, const std::string& name,
                     const std::string& game, bool skip, bool spare,
                     const std::string& bits = "0000000000000000") {
  // The texts are pasted in without escaping, so callers pass them as JSON spells them: the path
  // bin\game.exe has to arrive here with its backslash doubled, which takes four backslashes in a
  // C++ literal.
  return "{\"extraText\":\"" + extra + "\",\"baseUrl\":\"" + url + "\",\"shortcutName\":\"" + name +
         "\",\"gamePath\":\"" + game + "\",\"skipShortcut\":" + (skip ? "true" : "false") +
         ",\"spareSwitch\":" + (spare ? "true" : "false") + ",\"storedTimestampBits\":\"" + bits +
         "\",\"error\":\"\"}\n";
}

}  // namespace

TEST_F(PacksmithTest, SettingsDecodeBackExactly) {
  // The texts cover one, two, three and four byte UTF-8. The last character of the shortcut name
  // lies beyond 16 bits, so it is expected back as the surrogate pair d83d de00, two code units
  // for one character.
  Settings({"--extra", "Extra \xc3\xa9\xe4\xb8\xad", "--base-url", "https://upd.example/g\xc3\xbc/",
            "--shortcut", "\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a \xf0\x9f\x98\x80", "--skip-shortcut",
            "1", "--spare", "0", "--game-path", "bin\\game.exe"});
  const TRunResult r = Probe();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, Expected("Extra \\u00e9\\u4e2d", "https://upd.example/g\\u00fc/",
                            "\\u0639\\u0631\\u0628\\u064a \\ud83d\\ude00", "bin\\\\game.exe", true,
                            false));
  // The resource is stored scrambled: no text appears in the clear.
  EXPECT_EQ(ReadText(FLauncher).find("h\0t\0t\0p\0s", 0, 9), std::string::npos);
}

TEST_F(PacksmithTest, ShortcutIsWrittenAtEveryStartOnlyForTextZero) {
  fs::create_directory(FHome / "Desktop");
  const fs::path link = FHome / "Desktop" / "Aurelion.desktop";
  // The entry is expected to hold resolved paths, so the test resolves them too; a temporary
  // folder reached through a symbolic link would otherwise give a different text.
  const std::string launcher = fs::canonical(FLauncher).string();
  const std::string entry =
      "[Desktop Entry]\nType=Application\nName=Aurelion\n"
      "Comment=Play Aurelion\nExec=\"" +
      launcher + "\"\nPath=" + fs::canonical(FDir.Path()).string() + "/\n";

  // Only the exact text "0" asks for the shortcut. An empty text, "00" and " 0" all count as skip,
  // so the text is compared as it stands and not read as a number.
  const struct {
    const char* skipText;
    bool written;
  } cases[] = {{"0", true}, {"1", false}, {"", false}, {"00", false}, {" 0", false}};
  for (const auto& c : cases) {
    // The first round leaves a shortcut behind. Without this removal the rounds that expect none
    // would find that old file.
    fs::remove(link);
    Settings({"--shortcut", "Aurelion", "--skip-shortcut", c.skipText, "--spare", c.skipText});
    ASSERT_EQ(Probe().exitCode, 0);
    EXPECT_EQ(fs::exists(link), c.written) << "text 4 \"" << c.skipText << "\"";
    if (c.written) {
      EXPECT_EQ(ReadText(link), entry);
    }
  }

  // Every start writes it anew, over whatever is there.
  Settings({"--shortcut", "Aurelion", "--skip-shortcut", "0"});
  // The spare switch still holds " 0" from the last round, since the settings verb keeps fields it
  // is not given. A shortcut written here therefore depends on the skip text alone.
  ASSERT_EQ(Probe().exitCode, 0);
  WriteText(link, "stale");
  ASSERT_EQ(Probe().exitCode, 0);
  EXPECT_EQ(ReadText(link), entry);

  // "0" with an empty name writes nothing.
  fs::remove(link);
  Settings({"--shortcut", "", "--skip-shortcut", "0"});
  ASSERT_EQ(Probe().exitCode, 0);
  // Looks at the whole folder and not at one path, so a file written under some other name, such
  // as a bare ".desktop", fails the test as well.
  EXPECT_TRUE(fs::is_empty(FHome / "Desktop"));
}

TEST_F(PacksmithTest, DataDatIsReadBesideTheGame) {
  fs::create_directory(FDir / "bin");
  // 8 bytes of 1.0 beside the launcher, 5 bytes in bin: each game path must pick its own.
  WriteBytes(FDir / "data.dat", {0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
  // Five bytes are fewer than the eight of a double. They are expected in the low end of the value
  // with the rest zero, so 1, 2, 3, 4, 5 reads as 0000000504030201.
  WriteBytes(FDir / "bin" / "data.dat", {1, 2, 3, 4, 5});

  Settings({"--game-path", "game.exe"});
  // Both switches were never set, and an unset switch is an empty text, which reads as true
  // because it is not "0".
  EXPECT_EQ(Probe().out, Expected("", "", "", "game.exe", true, true, "3ff0000000000000"));
  Settings({"--game-path", "bin\\game.exe"});
  EXPECT_EQ(Probe().out, Expected("", "", "", "bin\\\\game.exe", true, true, "0000000504030201"));
  // There is no folder "other", so no data.dat is found and the bits stay zero. Neither of the two
  // existing files may be used in its place.
  Settings({"--game-path", "other\\game.exe"});
  EXPECT_EQ(Probe().out, Expected("", "", "", "other\\\\game.exe", true, true));
}

// Each text is stored as a 16-bit little-endian count of code units followed by the units in
// UTF-16LE. The texts before the break must survive, while the broken one and those after it read
// as empty.
TEST_F(PacksmithTest, SettingsResourceCutShortReadsAsEmptyTexts) {
  // Texts "ab", "http://h/" and then a count of 65535 with two bytes behind it.
  std::vector<std::uint8_t> plain = {2, 0, 'a', 0, 'b', 0, 9, 0};
  // Widens each ASCII character to a two-byte code unit; the nine characters match the count 9
  // that ends the initial bytes.
  for (char c : std::string("http://h/")) plain.insert(plain.end(), {std::uint8_t(c), 0});
  plain.insert(plain.end(), {0xFF, 0xFF, 'x', 0});
  // Scrambles the buffer in place, so it has to come after the last byte has been added.
  ScrambleSettings(plain);
  WriteBytes(FDir / "resource", plain);
  // The settings live in the resource numbered 64832, so the plain add verb can plant a broken
  // one. It succeeds because this copy has no settings yet; add refuses a name that is taken.
  const TRunResult add = Packsmith(
      {"add", FLauncher.string(), "--name", "64832", "--file", (FDir / "resource").string()});
  ASSERT_EQ(add.exitCode, 0) << add.err;
  const TRunResult r = Probe();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, Expected("ab", "http://h/", "", "", true, true));
}

TEST_F(PacksmithTest, MissingSettingsShowTheBoxThenRaise) {
  const TTempDir logDir;
  const fs::path log = logDir / "boxes";
  // The message box is observed through the log file named in the environment. The probe still
  // ends with exit code 0 and reports the raised error in its JSON, so the exit code alone would
  // not show it.
  const TRunResult r = Probe({}, {{"LAUNCHER_MSGBOX_LOG", log.string()}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadText(log),
            "{\"caption\":\"Error\",\"text\":\"No settings. Please use "
            "Packsmith.exe\",\"flags\":16}\n");
  EXPECT_THAT(r.out, HasSubstr("\"baseUrl\":\"\""));
  EXPECT_THAT(r.out, HasSubstr("\"error\":\"No resource!\""));
}

TEST_F(PacksmithTest, ResourceVerbsEditAnyResource) {
  const std::string bin = FLauncher.string();
  // Mode 0750 is unlike what a newly created file normally gets, so the check further down notices
  // an edit that writes a new file without copying the mode.
  fs::permissions(FLauncher, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  WriteText(FDir / "one", "first");
  WriteText(FDir / "two", "second!");
  // The explicit length keeps the zero bytes; built from the bare literal, the string would end
  // after the "h".
  WriteText(FDir / "row", std::string("h\0i\0", 4));  // a string-table row: UTF-16LE
  const std::string one = (FDir / "one").string(), two = (FDir / "two").string();

  EXPECT_EQ(Packsmith({"add", bin, "--name", "Caladea", "--file", one}).exitCode, 0);
  EXPECT_EQ(
      Packsmith({"add", bin, "--type", "STRING", "--name", "#7", "--file", (FDir / "row").string()})
          .exitCode,
      0);
  EXPECT_EQ(Packsmith({"list", bin}).out, "RCDATA\tCaladea\t5\nSTRING\t#7\t4\n");
  // Names are matched without regard to case, while the listing keeps the spelling they were added
  // with.
  EXPECT_EQ(Packsmith({"extract", bin, "--name", "CALADEA"}).out, "first");

  // add and replace are opposites: add fails when the name is there, even in another case, and
  // replace fails when it is not, as with number 5 below.
  const TRunResult again = Packsmith({"add", bin, "--name", "caladea", "--file", two});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_THAT(again.err, HasSubstr("already"));
  EXPECT_EQ(Packsmith({"replace", bin, "--name", "Caladea", "--file", two}).exitCode, 0);
  EXPECT_EQ(Packsmith({"extract", bin, "--name", "Caladea"}).out, "second!");
  EXPECT_EQ(Packsmith({"replace", bin, "--name", "5", "--file", two}).exitCode, 1);

  // -o leaves the input as it was.
  const std::string out = (FDir / "out").string();
  // The type and the name are given here as plain numbers, yet they reach the entry added as
  // STRING and "#7". Both spellings select the same resource.
  EXPECT_EQ(Packsmith({"remove", bin, "--type", "6", "--name", "7", "-o", out}).exitCode, 0);
  EXPECT_EQ(Packsmith({"list", out}).out, "RCDATA\tCaladea\t7\n");
  EXPECT_EQ(Packsmith({"list", bin}).out, "RCDATA\tCaladea\t7\nSTRING\t#7\t4\n");
  EXPECT_EQ(Packsmith({"remove", out, "--type", "STRING", "--name", "7"}).exitCode, 1);
  EXPECT_EQ(Packsmith({"extract", bin, "--name", "Caladea", "-o", (FDir / "x").string()}).exitCode,
            0);
  EXPECT_EQ(ReadText(FDir / "x"), "second!");

  // Edited binaries keep the source's mode bits and still run.
  for (const fs::path& path : {FLauncher, fs::path(out)}) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that stat reports along with the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0750u) << path;
  }
  // Running both files shows that the edit reached only the output: row 7 is gone there, while the
  // source still prints "hi".
  EXPECT_EQ(RunProgram({out, "strings", "7"}).out, "[\"\"]\n");
  EXPECT_EQ(RunProgram({bin, "strings", "7"}).out, "[\"hi\"]\n");

  // Through a symbolic link the binary it names is edited and the link stays.
  fs::create_symlink(out, FDir / "link");
  // The output file holds just this one resource by now, so the removal also empties its
  // container, which the size check below relies on.
  EXPECT_EQ(Packsmith({"remove", (FDir / "link").string(), "--name", "Caladea"}).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(FDir / "link"));

  // Removing the last resource gave back the program alone.
  EXPECT_EQ(fs::file_size(out), fs::file_size(PROBE_PATH));
}

TEST_F(PacksmithTest, BadInputIsRefusedAndLosesNothing) {
  const std::string bin = FLauncher.string();
  // Has to come before the container is damaged: it creates the container whose trailer is patched
  // below, and it stores the base URL that must still be there at the end.
  Settings({"--base-url", "http://h/"});
  // A container whose trailer claims more entries than it holds.
  std::vector<std::uint8_t> bytes = ReadBytes(FLauncher);
  // The trailer is the last 32 bytes of the file, and byte 12 within it belongs to the entry
  // count. In a file of 1000 bytes this changes the byte at offset 980.
  bytes[bytes.size() - 32 + 12] = 9;
  WriteBytes(FDir / "corrupt", bytes);
  const std::string corrupt = (FDir / "corrupt").string();

  // Exit code 2 stands for a command line that cannot be accepted, bad values included. Exit code
  // 1 stands for a well-formed command that fails on the files it names.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } cases[] = {
      {"no verb", {}, 2, "Try 'packsmith --help'"},
      {"unknown verb", {"frobnicate", bin}, 2, "unknown verb 'frobnicate'"},
      {"missing binary", {"list", (FDir / "nope").string()}, 1, "No such file"},
      {"missing payload file",
       {"add", bin, "--name", "1", "--file", (FDir / "nope").string()},
       1,
       "No such file"},
      {"corrupt container", {"list", corrupt}, 1, "corrupt resource container"},
      {"corrupt container, edit", {"settings", corrupt, "--base-url", "x"}, 1, "corrupt"},
      {"unknown option", {"settings", bin, "--base-ulr", "x"}, 2, "unknown option '--base-ulr'"},
      {"option without value", {"settings", bin, "--base-url"}, 2, "needs a value"},
      {"no binary", {"settings"}, 2, "missing <binary>"},
      {"bad type", {"remove", bin, "--type", "ICON", "--name", "1"}, 2, "unknown resource type"},
      {"number out of range", {"remove", bin, "--name", "65536"}, 2, "not in 0-65535"},
      {"not UTF-8", {"settings", bin, "--extra", "\xff"}, 2, "not UTF-8"},
      {"text too long",
       {"settings", bin, "--extra", std::string(65536, 'a')},
       2,
       "longer than 65535"},
  };
  for (const auto& c : cases) {
    const TRunResult r = Packsmith(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.what;
  }
  EXPECT_EQ(ReadBytes(FDir / "corrupt"), bytes);
  // Checked after all the refused commands, several of which named this binary, so one that wrote
  // anything into the settings would show here.
  EXPECT_EQ(Probe().out, Expected("", "http://h/", "", "", true, true));

  // 65535 code units is the longest text.
  Settings({"--extra", std::string(65535, 'a')});
  // The cases above refuse 65536 characters and this accepts one fewer, which pins both sides of
  // the limit. The 16-bit count in front of each text can hold no more.
  EXPECT_THAT(Probe().out, HasSubstr(std::string(65535, 'a')));
}

TEST_F(PacksmithTest, EveryVerbHasHelp) {
  // The same list of verbs stands again below for the top-level help; a new verb has to be added
  // to both.
  for (const char* verb : {"settings", "options", "add", "replace", "remove", "list", "extract",
                           "strings", "pack", "unpack", "icon", "show"}) {
    const TRunResult r = Packsmith({verb, "--help"});
    EXPECT_EQ(r.exitCode, 0) << verb;
    EXPECT_THAT(r.out, StartsWith(std::string("usage: packsmith ") + verb)) << verb;
  }
  const TRunResult top = Packsmith({"--help"});
  EXPECT_EQ(top.exitCode, 0);
  for (const char* verb : {"settings", "options", "add", "replace", "remove", "list", "extract",
                           "strings", "pack", "unpack", "icon", "show"}) {
    // The blanks on both sides make the verb match as an entry of its own: "pack" is not satisfied
    // by the line for "unpack".
    EXPECT_THAT(top.out, HasSubstr(std::string("  ") + verb + " ")) << verb;
  }
  const TRunResult version = Packsmith({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("packsmith ") + PROJECT_VERSION + "\n");
}

TEST_F(PacksmithTest, StringTableFileBecomesTheStringTable) {
  const std::string bin = FLauncher.string();
  WriteText(FDir / "old", std::string("o\0l\0d\0", 6));
  // Row 50 is planted first and is absent from the new table. It must read back empty afterwards,
  // which shows that the table is replaced and not merged.
  ASSERT_EQ(
      Packsmith({"add", bin, "--type", "STRING", "--name", "50", "--file", (FDir / "old").string()})
          .exitCode,
      0);
  // The file mixes the forms the reader accepts: a comment line, a blank line, the three escapes,
  // a CRLF line end, a row with empty text, a text that contains "#", and a last line without a
  // line end.
  WriteText(FDir / "rows.txt",
            "# rows of the first language\n"
            "0\tCaladea,Caladea\n"
            "\n"
            "1\tTab\\there, line\\nbreak, back\\\\slash\r\n"
            "101\t\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a\n"
            "2\t\n"
            "3\t # not a comment");
  // The table lacks most rows of both language blocks, which is refused without --partial.
  const TRunResult r =
      Packsmith({"strings", bin, "--file", (FDir / "rows.txt").string(), "--partial"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(RunProgram({bin, "strings", "0", "1", "101", "2", "3", "50", "4"}).out,
            "[\"Caladea,Caladea\",\"Tab\\u0009here, line\\u000abreak, back\\\\slash\","
            "\"\\u0639\\u0631\\u0628\\u064a\",\"\",\" # not a comment\",\"\",\"\"]\n");

  const struct {
    const char* what;
    std::string table;
    std::string message;
  } bad[] = {
      {"no tab", "1\tok\n2 text\n", "rows.txt:2: expected <id><tab><text>"},
      {"id not a number", "x1\ttext\n", "rows.txt:1: the row id 'x1'"},
      {"id too large", "65536\ttext\n", "rows.txt:1: the row id '65536'"},
      {"id twice", "5\ta\n\n5\tb\n", "rows.txt:3: row 5 appears twice"},
      {"unknown escape", "5\ta\\qb\n", "rows.txt:1: unknown escape"},
      {"backslash at the end", "5\ta\\", "rows.txt:1: unknown escape"},
      {"not UTF-8", "5\t\xc3\n", "rows.txt:1: the text is not UTF-8"},
  };
  // In some of these tables a good row comes before the bad one. Comparing the whole file after
  // the loop shows that no row is written unless the entire table can be read.
  const auto before = ReadBytes(FLauncher);
  for (const auto& c : bad) {
    WriteText(FDir / "rows.txt", c.table);
    const TRunResult e =
        Packsmith({"strings", bin, "--file", (FDir / "rows.txt").string(), "--partial"});
    EXPECT_EQ(e.exitCode, 1) << c.what;
    EXPECT_THAT(e.err, HasSubstr(c.message)) << c.what;
  }
  EXPECT_EQ(ReadBytes(FLauncher), before);
}

TEST_F(PacksmithTest, ShippedStringTableLoads) {
  // Runs without --partial on purpose, so the shipped table must also pass the completeness
  // checks: no missing or empty row, and a font named in row 0 of each block.
  const TRunResult r = Packsmith({"strings", FLauncher.string(), "--file", SHIPPED_STRINGS_PATH});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Row 0 of each language names its font resource and face.
  EXPECT_THAT(RunProgram({FLauncher.string(), "strings", "0", "100"}).out,
              ::testing::MatchesRegex("\\[\"[^\"|]+\\|[^\"]+\",\"[^\"|]+\\|[^\"]+\"\\]\n"));
}

TEST_F(PacksmithTest, PackedPicturesComeBackByNumber) {
  // Two pixels of four samples each. The first has alpha 0 but colours of its own, so a store that
  // cleared the colours of transparent pixels would not give the same file back.
  const std::vector<std::uint8_t> skin =
      WritePng({2, 1, 6, 8, {10, 20, 30, 0, 40, 50, 60, 255}, {}, {}, false});
  const std::vector<std::uint8_t> button = WritePng({1, 1, 2, 8, {1, 2, 3}, {}, {}, false});
  WriteBytes(FDir / "skin.png", skin);
  WriteBytes(FDir / "button.png", button);
  Settings({"--base-url", "http://example/"});

  // The skin has the number -1, so this argument begins with a dash and still has to be read as a
  // picture and not as an option.
  TRunResult r = Packsmith({"pack", FLauncher.string(), "-1=" + (FDir / "skin.png").string(),
                            "50=" + (FDir / "button.png").string(), "--partial"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Packsmith({"unpack", FLauncher.string(), "-1", (FDir / "out-skin.png").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Packsmith({"unpack", FLauncher.string(), "50", (FDir / "out-button.png").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Compares the files byte for byte, so a picture that was merely encoded again with equal pixels
  // would fail.
  EXPECT_EQ(ReadBytes(FDir / "out-skin.png"), skin);
  EXPECT_EQ(ReadBytes(FDir / "out-button.png"), button);
  // The settings written before the pack are still there.
  EXPECT_THAT(Probe().out, HasSubstr("\"baseUrl\":\"http://example/\""));
}

namespace {

// Runs of blanks made one, so that checks of aligned columns read plainly.
std::string Collapsed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Only the blank character is merged; tabs and line ends stay. A leading run shrinks to one
    // blank and does not vanish, which is why the expected lines begin with a single blank.
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// Every row the launcher reads, both language blocks: "<id>\trow <id>", row 0 naming a font.
std::string CompleteTable() {
  std::string table;
  for (const int base : {0, 100}) {
    table += std::to_string(base) + "\tFont" + std::to_string(base) + "|Face " +
             std::to_string(base) + "\n";
    // With row 0 this makes 18 rows a block, 0-17 and 100-117, just enough to be accepted without
    // --partial. Tests that need a faulty table cut or change one row of this text.
    for (int row = 1; row < 18; ++row) {
      table += std::to_string(base + row) + "\trow " + std::to_string(base + row) + "\n";
    }
  }
  return table;
}

}  // namespace

// What the launcher cannot use is refused with exit 1 and one line, and the binary stays as
// it was; --force and --partial write it anyway.
TEST_F(PacksmithTest, RefusesWhatTheLauncherCannotUse) {
  const std::string bin = FLauncher.string();
  Settings({"--base-url", "http://h/"});
  WriteText(FDir / "notes.txt", "just text\n");
  // A genuine executable, so the refusal cannot rest on the file merely not being a program.
  fs::copy_file("/bin/ls", FDir / "ls");
  WriteBytes(FDir / "skin.png", WritePng({1, 1, 2, 8, {1, 2, 3}, {}, {}, false}));
  std::string shortBlock = CompleteTable();
  // Eight characters are the whole line with its line end. The first match is row 2 itself, since
  // it comes before row 12 and the second block.
  shortBlock.erase(shortBlock.find("2\trow 2\n"), 8);
  std::string emptyRow = CompleteTable();
  // Drops the text but keeps the id, the tab and the line end, so the row is present and empty,
  // which is a different refusal from a missing row.
  emptyRow.replace(emptyRow.find("105\trow 105"), 11, "105\t");
  std::string noFont = CompleteTable();
  // Turns the bar into a blank. Without the bar the text no longer separates a font resource from
  // a face.
  noFont.replace(noFont.find("Font100|"), 8, "Font100 ");
  WriteText(FDir / "short.txt", shortBlock);
  WriteText(FDir / "empty.txt", emptyRow);
  WriteText(FDir / "nofont.txt", noFont);
  const std::string skin = "-1=" + (FDir / "skin.png").string();

  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string reason;
    std::string overrider;  // the switch that writes it anyway
  } cases[] = {
      {"a text file",
       {"settings", (FDir / "notes.txt").string(), "--extra", "x"},
       "is not a launcher",
       ""},
      {"a copy of /bin/ls",
       {"settings", (FDir / "ls").string(), "--extra", "x"},
       "is not a launcher",
       ""},
      {"not a URL", {"settings", bin, "--base-url", "not a url"}, "blank", "--force"},
      {"another scheme", {"settings", bin, "--base-url", "ftp://x/"}, "not an http://", "--force"},
      {"no final slash",
       {"settings", bin, "--base-url", "https://x.example/game"},
       "does not end with \"/\"",
       "--force"},
      {"no host", {"settings", bin, "--base-url", "http:///"}, "has no host", "--force"},
      {"a query", {"settings", bin, "--base-url", "http://x/?a=/"}, "query", "--force"},
      {"a bad port", {"settings", bin, "--base-url", "http://x:99999/"}, "bad port", "--force"},
      {"a pack with the skin only",
       {"pack", bin, skin},
       "also asks for images 50 51 52 53 54 55 150",
       "--partial"},
      {"a block without row 2",
       {"strings", bin, "--file", (FDir / "short.txt").string()},
       "row 2 is missing",
       "--partial"},
      {"an empty row",
       {"strings", bin, "--file", (FDir / "empty.txt").string()},
       "row 105 is empty",
       "--partial"},
      {"row 0 naming no font",
       {"strings", bin, "--file", (FDir / "nofont.txt").string()},
       "row 100 names no font",
       "--partial"},
  };
  for (const auto& c : cases) {
    // Relies on every case naming the binary as its second argument, right after the verb; a new
    // case has to keep that order.
    const fs::path target = c.args[1];
    // Read anew in each round because the forced run of the round before has changed the binary.
    const std::vector<std::uint8_t> before = ReadBytes(target);
    const TRunResult r = Packsmith(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_THAT(r.err, HasSubstr(c.reason)) << c.what;
    // A single line end means a single line of complaint, so a refusal may not add a usage text or
    // a second message.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    EXPECT_EQ(ReadBytes(target), before) << c.what;
    // An empty switch marks a refusal that has no override here: the file is not a launcher at
    // all.
    if (c.overrider.empty()) continue;
    std::vector<std::string> forced = c.args;
    forced.push_back(c.overrider);
    EXPECT_EQ(Packsmith(forced).exitCode, 0) << c.what << " with " << c.overrider;
  }
  // The bad port is the last base URL forced in, and the forced pack and string edits after it
  // must have left the settings alone.
  EXPECT_THAT(Probe().out, HasSubstr("\"baseUrl\":\"http://x:99999/\""));
}

TEST_F(PacksmithTest, SettingsChangeOnlyTheFieldsGiven) {
  Settings({"--extra", "kept", "--base-url", "https://u.example/g/", "--shortcut", "Game",
            "--skip-shortcut", "1", "--spare", "0", "--game-path", "bin\\game"});
  Settings({"--game-path", "bin\\other"});
  // An option given with an empty text clears its field, while an option left out keeps it.
  Settings({"--shortcut", ""});
  EXPECT_EQ(Probe().out, Expected("kept", "https://u.example/g/", "", "bin\\\\other", true, false));
  // With --reset the fields start from empty instead of the stored texts, so even the spare
  // switch, stored as "0" before, reads as true again.
  Settings({"--reset", "--base-url", "http://fresh.example/"});
  EXPECT_EQ(Probe().out, Expected("", "http://fresh.example/", "", "", true, true));
}

// show prints what settings, options, strings, pack and add wrote, in the options' names.
TEST_F(PacksmithTest, ShowPrintsWhatTheVerbsWrote) {
  const std::string bin = FLauncher.string();
  Settings({"--extra", "a \"quoted\" \\ text\t", "--base-url", "https://u.example/g/",
            "--game-path", "bin\\game"});
  ASSERT_EQ(Packsmith({"options", bin, "--website", "https://w.example/", "--skip-host-check",
                       "--news", "https://w.example/news.xml"})
                .exitCode,
            0);
  // Row 118 lies past the rows the launcher is known to read but still belongs to the second
  // language, while row 500 belongs to neither block. show has to print them under different
  // headings.
  WriteText(FDir / "rows.txt", CompleteTable() + "118\ta tooltip\n500\toutside the blocks\n");
  ASSERT_EQ(Packsmith({"strings", bin, "--file", (FDir / "rows.txt").string()}).exitCode, 0);
  WriteText(FDir / "font", "12345");
  // Only the first language's font is added, so show must report one font with its size and the
  // other as missing.
  ASSERT_EQ(Packsmith({"add", bin, "--name", "Font0", "--file", (FDir / "font").string()}).exitCode,
            0);
  ASSERT_EQ(Packsmith({"add", bin, "--name", "Other", "--file", (FDir / "font").string()}).exitCode,
            0);
  const std::vector<std::uint8_t> wide =
      WritePng({3, 2, 2, 8, std::vector<unsigned>(18, 7), {}, {}, false});
  const std::vector<std::uint8_t> dot = WritePng({1, 1, 2, 8, {1, 2, 3}, {}, {}, false});
  WriteBytes(FDir / "wide.png", wide);
  WriteBytes(FDir / "dot.png", dot);
  std::vector<std::string> pack = {"pack", bin, "-1=" + (FDir / "wide.png").string()};
  // Number 155 is left out so that show has a missing picture to report.
  for (const int number : {50, 51, 52, 53, 54, 55, 150, 151, 152, 153, 154}) {
    pack.push_back(std::to_string(number) + "=" + (FDir / "dot.png").string());
  }
  pack.push_back("--partial");
  ASSERT_EQ(Packsmith(pack).exitCode, 0);

  const TRunResult r = Packsmith({"show", bin});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string out = Collapsed(r.out);
  // Each text is looked for on its own, so the order of the sections is not checked, only the
  // lines inside one entry. Most end in a line end, so that nothing may follow the value.
  for (const std::string& line : {
           std::string(" --extra \"a \\\"quoted\\\" \\\\ text\\t\"\n"),
           std::string(" --base-url \"https://u.example/g/\"\n"),
           std::string(" --shortcut \"\"\n"),
           std::string(" --game-path \"bin\\\\game\"\n"),
           std::string(" --website \"https://w.example/\"\n"),
           std::string(" --discord \"https://chat.aurelion.example/invite\" (default)\n"),
           std::string(" --skip-peer-check off (default)\n"),
           std::string(" --skip-host-check on\n"),
           std::string(" --news \"https://w.example/news.xml\"\n"),
           std::string(" --languages off (default)\n"),
           std::string("strings, language 100 (rows 100-117 read, later ones if there):\n"
                       " 100 \"Font100|Face 100\"\n"),
           std::string(" 117 \"row 117\"\n 118 \"a tooltip\"\n"),
           std::string("strings outside the language blocks:\n 500 \"outside the blocks\"\n"),
           std::string(" language 0: face \"Face 0\" from RCDATA \"Font0\" (5 bytes)\n"),
           std::string(" language 100: face \"Face 100\" from RCDATA \"Font100\" (missing"),
           " -1 3x2 " + std::to_string(wide.size()) + " bytes\n",
           " 154 1x1 " + std::to_string(dot.size()) + " bytes\n",
           std::string(" missing, asked for by the launcher: 155\n"),
           std::string("other resources:\n RCDATA Other 5 bytes\n"),
       }) {
    EXPECT_THAT(out, HasSubstr(line));
  }
  // A font already shown with its language must not be listed again among the other resources.
  EXPECT_THAT(out, Not(HasSubstr("RCDATA Font0 ")));
}

TEST_F(PacksmithTest, IconIsASquarePngStoredAsItIsAndShown) {
  const std::string bin = FLauncher.string();
  const auto show = [&] { return Collapsed(Packsmith({"show", bin}).out); };
  EXPECT_THAT(show(), HasSubstr("icon (RCDATA ICON): none;"));

  const std::vector<std::uint8_t> icon = WritePng(
      {2, 2, 6, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}, {}, false});
  std::vector<std::uint8_t> trailing = icon;
  // Two bytes behind the end of the picture must be dropped with a note and not refused; the
  // extracted resource is compared with the picture without them.
  trailing.insert(trailing.end(), {'x', 'y'});
  WriteBytes(FDir / "icon.png", trailing);
  const TRunResult stored = Packsmith({"icon", bin, "--file", (FDir / "icon.png").string()});
  ASSERT_EQ(stored.exitCode, 0) << stored.err;
  EXPECT_THAT(stored.err, HasSubstr("2 bytes after the PNG's end left out"));
  const TRunResult extracted = Packsmith({"extract", bin, "--name", "ICON"});
  EXPECT_EQ(std::vector<std::uint8_t>(extracted.out.begin(), extracted.out.end()), icon);
  const std::string shown = show();
  EXPECT_THAT(shown,
              HasSubstr("icon (RCDATA ICON): 2x2 " + std::to_string(icon.size()) + " bytes\n"));
  // The icon has a line of its own in show, so it may not also appear among the other resources.
  EXPECT_THAT(shown, Not(HasSubstr("RCDATA ICON " + std::to_string(icon.size()) + " bytes")));

  WriteBytes(FDir / "wide.png",
             WritePng({3, 2, 2, 8, std::vector<unsigned>(18, 7), {}, {}, false}));
  WriteText(FDir / "text.png", "no picture");
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } refused[] = {
      {"not square",
       {"icon", bin, "--file", (FDir / "wide.png").string()},
       1,
       "is 3x2; an icon has as many columns as rows"},
      {"no PNG", {"icon", bin, "--file", (FDir / "text.png").string()}, 1, "is not a PNG"},
      {"no file", {"icon", bin}, 2, "'--file' is required"},
  };
  for (const auto& c : refused) {
    const TRunResult r = Packsmith(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.what;
  }
  EXPECT_EQ(Packsmith({"extract", bin, "--name", "ICON"}).out, extracted.out)
      << "a refused icon leaves the stored one";
}

// The operator's public keys, read from PEM files made by the openssl tool and shown by their
// fingerprint (sha256sum of the raw key); options that do not name keys keep them.
TEST_F(PacksmithTest, OptionsKeepTheManifestKeysUntilReplacedOrRemoved) {
  const std::string bin = FLauncher.string();
  const TSigningKey first;
  const TSigningKey second;
  const auto keysShown = [&] {
    const TRunResult r = Packsmith({"show", bin});
    std::vector<std::string> keys;
    const std::string out = Collapsed(r.out);
    // Works on the collapsed text, where the option name with a blank on each side is 14
    // characters long. The value runs from there to the line end, and a list without keys still
    // gives one entry, the text that says so.
    for (std::size_t at = out.find(" --public-key "); at != std::string::npos;
         at = out.find(" --public-key ", at + 1)) {
      keys.push_back(out.substr(at + 14, out.find('\n', at) - at - 14));
    }
    return keys;
  };
  const auto options = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"options", bin});
    return Packsmith(args);
  };
  const std::string shownFirst = "SHA-256 " + first.Fingerprint();
  const std::string shownSecond = "SHA-256 " + second.Fingerprint();

  EXPECT_EQ(keysShown(), std::vector<std::string>{"none, files.xml is taken unsigned (default)"});
  TRunResult r = options({"--public-key", first.PublicPem().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "public key " + first.Fingerprint() + "\n");
  EXPECT_EQ(keysShown(), std::vector<std::string>{shownFirst});
  ASSERT_EQ(options({"--website", "https://w.example/"}).exitCode, 0);
  EXPECT_EQ(keysShown(), std::vector<std::string>{shownFirst}) << "kept by other options";
  // The first key is stored already and is given again. Two keys afterwards, not three, show that
  // naming keys replaces the whole list, in the order given.
  ASSERT_EQ(options({"--public-key", first.PublicPem().string(), "--public-key",
                     second.PublicPem().string()})
                .exitCode,
            0);
  EXPECT_EQ(keysShown(), (std::vector<std::string>{shownFirst, shownSecond}));

  const std::vector<std::uint8_t> before = ReadBytes(FLauncher);
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string reason;
  } refused[] = {
      {"the private key", {"--public-key", first.PrivatePem().string()}, 1, "holds a private key"},
      {"no PEM", {"--public-key", (FDir / "launcher").string()}, 1, "holds no PEM public key"},
      {"three keys",
       {"--public-key", first.PublicPem().string(), "--public-key", second.PublicPem().string(),
        "--public-key", first.PublicPem().string()},
       2,
       "at most two keys"},
      {"keys and their removal",
       {"--public-key", first.PublicPem().string(), "--no-public-key"},
       2,
       "exclude each other"},
  };
  for (const auto& c : refused) {
    r = options(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_THAT(r.err, HasSubstr(c.reason)) << c.what;
    EXPECT_EQ(ReadBytes(FLauncher), before) << c.what;
  }

  ASSERT_EQ(options({"--no-public-key"}).exitCode, 0);
  EXPECT_EQ(keysShown(), std::vector<std::string>{"none, files.xml is taken unsigned (default)"});
}

TEST_F(PacksmithTest, ListsAContainerOf200000Entries) {
  // Built in memory and appended in one piece, since 200000 runs of the add verb would take far
  // too long. This works because the fresh probe has no container yet and the trailer must end the
  // file.
  ResourceContainer resources;
  for (int i = 0; i < 200000; ++i) {
    // Each payload is one byte and the cast wraps at 256, so entry 300 holds 44. The test uses
    // only the size, not the value.
    resources.Put(
        {RT_RCDATA, Utf8ToUnicode("entry-" + std::to_string(i)), {static_cast<std::uint8_t>(i)}});
  }
  std::vector<std::uint8_t> bytes = ReadBytes(FLauncher);
  const std::vector<std::uint8_t> container = resources.Serialize();
  bytes.insert(bytes.end(), container.begin(), container.end());
  WriteBytes(FLauncher, bytes);
  const TRunResult r = Packsmith({"list", FLauncher.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 200000);
  EXPECT_THAT(r.out, StartsWith("RCDATA\tentry-0\t1\n"));
  // The entries are listed in the order they were put in. Sorted by name, entry-99999 would come
  // last instead.
  EXPECT_THAT(r.out, ::testing::EndsWith("RCDATA\tentry-199999\t1\n"));
}
