// packsmith on a Windows program, on Windows: packsmith.exe writes the settings, string rows
// and named resources into the resource section of a copy of the settings probe, which finds
// them with the system's resource calls (FindResourceW, LoadStringW) and prints them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class PacksmithPeTest : public ::testing::Test {
 protected:
  TTempDir FDir;
  fs::path FLauncher = FDir / "launcher.exe";

  void SetUp() override { fs::copy_file(PROBE_PATH, FLauncher); }

  TRunResult Packsmith(std::vector<std::string> args) const {
    args.insert(args.begin() + 1, FLauncher.string());
    args.insert(args.begin(), PACKSMITH_PATH);
    return RunProgram(args);
  }
  void Edit(const std::vector<std::string>& args) const {
    const TRunResult r = Packsmith(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // The probe's output, its text-mode line ends ("\r\n") read as "\n".
  TRunResult Probe(std::vector<std::string> args = {}) const {
    args.insert(args.begin(), FLauncher.string());
    TRunResult r = RunProgram(args);
    for (std::size_t at = r.out.find("\r\n"); at != std::string::npos;
         at = r.out.find("\r\n", at)) {
      r.out.erase(at, 1);
    }
    return r;
  }
};

}  // namespace

TEST_F(PacksmithPeTest, SettingsAreReadBackByTheWindowsProgram) {
  Edit({"settings", "--extra", "Extra", "--base-url", "https://upd.example/game/", "--shortcut", "",
        "--skip-shortcut", "1", "--spare", "0", "--game-path", "bin\\game.exe"});
  const TRunResult r = Probe();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"extraText\":\"Extra\",\"baseUrl\":\"https://upd.example/game/\","
            "\"shortcutName\":\"\",\"gamePath\":\"bin\\\\game.exe\",\"skipShortcut\":true,"
            "\"spareSwitch\":false,\"storedTimestampBits\":\"0000000000000000\",\"error\":\"\"}\n");
}

TEST_F(PacksmithPeTest, RowsAndNamedResourcesLiveInTheResourceSection) {
  // Rows at both ends of a block of 16 and in the second language's block.
  WriteText(FDir / "rows.txt",
            "0\tCaladea|Caladea\n15\tend of block one\n16\tstart of two\n"
            "100\tNotoSansArabic|Noto Sans Arabic\n117\tlast\n");
  WriteText(FDir / "font.ttf", std::string("\0\1\0\0 font bytes", 16));
  Edit({"strings", "--partial", "--file", (FDir / "rows.txt").string()});
  Edit({"add", "--name", "Caladea", "--file", (FDir / "font.ttf").string()});
  EXPECT_EQ(Probe({"strings", "0", "15", "16", "100", "117", "7"}).out,
            "[\"Caladea|Caladea\",\"end of block one\",\"start of two\","
            "\"NotoSansArabic|Noto Sans Arabic\",\"last\",\"\"]\n");
  EXPECT_THAT(Packsmith({"list"}).out, HasSubstr("RCDATA\tCALADEA\t16"));
  EXPECT_EQ(Packsmith({"extract", "--name", "caladea"}).out, ReadText(FDir / "font.ttf"));

  // A new table replaces the old one whole; a removed resource is gone.
  WriteText(FDir / "rows.txt", "16\tonly row\n");
  Edit({"strings", "--partial", "--file", (FDir / "rows.txt").string()});
  Edit({"remove", "--name", "CALADEA"});
  EXPECT_EQ(Probe({"strings", "0", "16"}).out, "[\"\",\"only row\"]\n");
  EXPECT_THAT(Packsmith({"list"}).out, Not(HasSubstr("CALADEA")));
}

// Paths are UTF-8 on the command line, as on Linux: a folder and a file named with characters
// outside the ANSI code page are found, and the file is replaced in place.
TEST_F(PacksmithPeTest, PathsOutsideTheAnsiCodePageAreNamedInUtf8) {
  const std::u8string folderName = u8"Spiel \u03a9mega";
  const std::u8string fileName = u8"L\u00e4ufer \u2713.exe";
  const fs::path folder = FDir.Path() / fs::path(folderName);
  fs::create_directory(folder);
  const fs::path launcher = folder / fs::path(fileName);
  fs::copy_file(PROBE_PATH, launcher);
  const std::u8string path = launcher.u8string();
  const std::string utf8(path.begin(), path.end());

  const TRunResult edit =
      RunProgram({PACKSMITH_PATH, "settings", utf8, "--base-url", "https://upd.example/"});
  ASSERT_EQ(edit.exitCode, 0) << edit.err;
  EXPECT_THAT(RunProgram({utf8}).out, HasSubstr("\"baseUrl\":\"https://upd.example/\""));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
      << "the file replaced in place, nothing left beside it";
}
