/*
 * Runs the pack and unpack verbs in-process on a small probe executable and judges them by exit
 * status, captured output and the bytes left on disk. SetUp writes the pictures and a binary that
 * already carries resources, so each test begins with the same files and may overwrite them. One
 * test also starts the packed binary itself, which proves that the pictures can be loaded from it
 * at run time.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "PngFixture.h"
#include "ProbeRunner.h"
#include "tools/packsmith/ImagePackVerbs.h"

namespace {

// The mask drops the file type bits that st_mode also carries, leaving the permissions with
// setuid, setgid and sticky.
mode_t Mode(const std::filesystem::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class ImagePackVerbs : public testing::Test {
 protected:
  void SetUp() override {
    // -1: RGBA 3 x 1; 50: palette with a transparent entry; 150: 16-bit grey, 1 x 2.
    skin = WritePng({3, 1, 6, 8, {1, 2, 3, 255, 40, 50, 60, 128, 255, 255, 255, 0}, {}, {}});
    // The pixels use index 1 and then 0, and the second tRNS entry is 0, so the first pixel is the
    // transparent one: 00C86432, then FF0A141E.
    full = WritePng({2, 1, 3, 8, {1, 0}, {10, 20, 30, 200, 100, 50}, {255, 0}});
    start = WritePng({1, 2, 0, 16, {0xAB01, 0x1234}, {}, {}});
    WriteBytes(runner.Dir() / "skin.png", skin);
    WriteBytes(runner.Dir() / "full.png", full);
    // The tail goes to the file alone. The member start stays the plain PNG, against which the
    // unpacked bytes are compared.
    std::vector<std::uint8_t> startWithTail = start;
    startWithTail.insert(startWithTail.end(), {'t', 'a', 'i', 'l'});
    WriteBytes(runner.Dir() / "start.png", startWithTail);
    WriteBytes(runner.Dir() / "notpng.png", {'n', 'o', 't', ' ', 'p', 'n', 'g'});
    // A launcher that already holds a settings resource and an old pack.
    binary = runner.MakeProbe("launcher", {{RT_RCDATA, std::uint16_t{64832}, {1, 2, 3}},
                                           {RT_RCDATA, std::uint16_t{1}, {9, 9, 9}}});
    std::filesystem::permissions(binary, std::filesystem::perms(0750));
  }

  std::string In(const char* name) const { return (runner.Dir() / name).string(); }

  ProbeRunner runner;
  std::vector<std::uint8_t> skin, full, start;
  std::filesystem::path binary;
};

TEST_F(ImagePackVerbs, PackedBinaryGivesBackEveryPicturePixelForPixel) {
  testing::internal::CaptureStderr();
  // Without -o the binary is rewritten in place. --partial admits a set of pictures the launcher
  // cannot show, which is otherwise refused with status 1.
  ASSERT_EQ(RunVerb(PackVerb, {binary.string(), "-1=" + In("skin.png"), "50=" + In("full.png"),
                               "150=" + In("start.png"), "--partial"}),
            0);
  const std::string notes = testing::internal::GetCapturedStderr();
  EXPECT_NE(notes.find("4 bytes after the PNG's end left out"), std::string::npos) << notes;

  EXPECT_EQ(Mode(binary), 0750u);
  std::size_t programSize = 0;
  const auto bytes = ReadBytes(binary);
  // The binary began with two resources and still has two: the new pack takes the place of the old
  // one instead of being added beside it.
  const ResourceContainer resources = ResourceContainer::Parse(bytes, programSize);
  ASSERT_NE(resources.Find(RT_RCDATA, std::uint16_t{64832}), nullptr) << "other resources stay";
  EXPECT_EQ(resources.Entries().size(), 2u);

  // The probe prints a line of AARRGGBB words per pixel row. 8028323C is the RGBA sample 40, 50,
  // 60, 128, and the 16-bit greys 0xAB01 and 0x1234 keep their high bytes.
  const TRunResult result =
      ProbeRunner::Run(binary, {"load", "get", "-1", "get", "50", "get", "150"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            "loaded 3\n"
            "image -1 3x1\nFF010203 8028323C 00FFFFFF\n"
            "image 50 2x1\n00C86432 FF0A141E\n"
            "image 150 1x2\nFFABABAB\nFF121212\n");
}

TEST_F(ImagePackVerbs, UnpackListsAndExtractsTheStoredBytes) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(RunVerb(PackVerb, {binary.string(), "-1=" + In("skin.png"), "150=" + In("start.png"),
                               "--partial", "-o", In("copy")}),
            0);
  // Ends the capture, whose text is not needed here; gtest allows one stderr capture at a time.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Mode(runner.Dir() / "copy"), 0750u) << "the output takes the binary's mode";

  testing::internal::CaptureStdout();
  ASSERT_EQ(RunVerb(UnpackVerb, {In("copy")}), 0);
  const std::string listing = testing::internal::GetCapturedStdout();
  // The size is right-aligned in ten columns: a two-digit size gets 8 spaces of padding in
  // addition to the column gap.
  EXPECT_NE(listing.find("-1           0x00000000          0 " +
                         std::string(10 - std::to_string(skin.size()).size(), ' ') +
                         std::to_string(skin.size()) + "  3x1"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("1x2"), std::string::npos) << listing;

  testing::internal::CaptureStdout();
  ASSERT_EQ(RunVerb(UnpackVerb, {In("copy"), "150", In("out.png")}), 0);
  testing::internal::GetCapturedStdout();
  // Compares whole files, not pixels, so a PNG decoded and encoded again could fail even with the
  // same picture.
  EXPECT_EQ(ReadBytes(runner.Dir() / "out.png"), start) << "the PNG without the trailing bytes";
}

TEST_F(ImagePackVerbs, RefusalsLeaveTheBinaryAsItWas) {
  const std::vector<std::uint8_t> before = ReadBytes(binary);
  const std::string b = binary.string();
  // Status 2 stands for a command line that makes no sense, status 1 for a well-formed one whose
  // files or pictures are refused.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
  };
  // 4294967296 is 2^32, one more than 32 bits can hold. "12x=" does not begin with a number, so
  // the argument counts as a second positional. In the row with notpng.png the first picture is
  // good, so the refusal must come before anything is written.
  const Case packCases[] = {
      {"a number given twice", {b, "5=" + In("skin.png"), "5=" + In("full.png")}, 2},
      {"a number beyond 32 bits", {b, "4294967296=" + In("skin.png")}, 2},
      {"no images", {b}, 2},
      {"no binary", {"-1=" + In("skin.png")}, 2},
      {"an unknown option", {b, "--force", "-1=" + In("skin.png")}, 2},
      {"a second positional", {b, "12x=" + In("skin.png")}, 2},
      {"a set the launcher cannot show", {b, "-1=" + In("skin.png"), "50=" + In("full.png")}, 1},
      {"a missing file", {b, "-1=" + In("absent.png")}, 1},
      {"a file that is not a PNG", {b, "-1=" + In("skin.png"), "2=" + In("notpng.png")}, 1},
      {"a missing binary", {In("absent"), "-1=" + In("skin.png")}, 1},
  };
  for (const Case& c : packCases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunVerb(PackVerb, c.args), c.status) << c.what;
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty()) << c.what;
    EXPECT_EQ(ReadBytes(binary), before) << c.what;
  }

  // The old pack in the binary is not a valid pack; a sealed one with a flipped byte neither.
  const Case unpackCases[] = {
      {"a broken pack", {b}, 1},
      {"no binary", {}, 2},
      {"a number without an output", {b, "50"}, 2},
  };
  // Must run before the successful pack below: the first row needs the three bytes of the old pack
  // still in the binary.
  for (const Case& c : unpackCases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunVerb(UnpackVerb, c.args), c.status) << c.what;
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty()) << c.what;
  }
  testing::internal::CaptureStdout();
  ASSERT_EQ(RunVerb(PackVerb, {b, "-1=" + In("skin.png"), "--partial"}), 0);
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStderr();
  // The pack is valid now, so the failure comes from the number alone, and no output file may be
  // left behind.
  EXPECT_EQ(RunVerb(UnpackVerb, {b, "7", In("out.png")}), 1) << "a number the pack lacks";
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(std::filesystem::exists(runner.Dir() / "out.png"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunVerb(UnpackVerb, {runner.MakeProbe("bare", {}).string()}), 1) << "no pack at all";
  testing::internal::GetCapturedStderr();
}

TEST_F(ImagePackVerbs, HelpDocumentsEachVerb) {
  // One capture spans both calls, so the help must go to stdout, and the text holds both usages.
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunVerb(PackVerb, {"--help"}), 0);
  EXPECT_EQ(RunVerb(UnpackVerb, {"-h"}), 0);
  const std::string help = testing::internal::GetCapturedStdout();
  EXPECT_NE(help.find("usage: packsmith pack <binary> NUMBER=FILE.png"), std::string::npos);
  EXPECT_NE(help.find("usage: packsmith unpack <binary>"), std::string::npos);
}

}  // namespace
