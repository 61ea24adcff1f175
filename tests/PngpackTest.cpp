/*
 * Checks the image pack reader against packs built in memory: PNGs, then an index of 12-byte
 * records, then a 20-byte trailer that seals both. Most tests call LoadFromBytes, which reports a
 * bad pack by returning false. Loading from a resource ends the process instead, so those tests
 * run a probe program as a child and compare its exit code and output. BrokenCases feeds the same
 * damaged packs to both ways of loading.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PngFixture.h"
#include "ProbeRunner.h"
#include "Units/Pngpack.h"
#include "tools/packsmith/ImagePackWriter.h"

namespace {

struct Picture {
  int width, height;
  std::vector<std::uint32_t> argb;  // 0xAARRGGBB, row by row
};

// The alphas include 0 and 1 over non-black colours, so a reader that premultiplies or clears
// transparent pixels would fail.
const Picture Skin = {
    3, 2, {0xFF102030, 0x80405060, 0x00708090, 0xFFFFFFFF, 0x01020304, 0xFE000000}};
const Picture Button = {2, 1, {0xFFAA0000, 0xFF00BB00}};
const Picture Other = {1, 2, {0x7F0000CC, 0xFF123456}};

std::vector<std::uint8_t> PngBytes(const Picture& p) {
  PngSpec picture{p.width, p.height, 6, 8, {}, {}, {}};
  for (std::uint32_t c : p.argb) {
    // The shifts take R, G, B and then A, the order of samples in a PNG: 0x80405060 gives 40, 50,
    // 60, 80.
    for (unsigned shift : {16u, 8u, 0u, 24u}) picture.samples.push_back((c >> shift) & 0xFF);
  }
  return WritePng(picture);
}

// The probe's listing of a picture: a header line and one line of pixels per row.
std::string Dump(std::int32_t number, const Picture& p) {
  std::string out = "image " + std::to_string(number) + " " + std::to_string(p.width) + "x" +
                    std::to_string(p.height) + "\n";
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      char pixel[10];
      // Eight digits and the terminator fit the buffer. Alpha comes first, as in the probe's own
      // output.
      std::snprintf(pixel, sizeof pixel, "%08X", p.argb[static_cast<size_t>(y * p.width + x)]);
      out += (x ? " " : "") + std::string(pixel);
    }
    out += "\n";
  }
  return out;
}

void ExpectPicture(TPngImage& image, const Picture& p) {
  // A failed ASSERT leaves only this helper, not the test that called it, but it does keep the
  // loops from reading pixels outside a picture of the wrong size.
  ASSERT_EQ(image.Width(), p.width);
  ASSERT_EQ(image.Height(), p.height);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const TPixel px = image.PixelAt(x, y);
      const std::uint32_t got = (std::uint32_t{px.A} << 24) | (std::uint32_t{px.R} << 16) |
                                (std::uint32_t{px.G} << 8) | px.B;
      EXPECT_EQ(got, p.argb[static_cast<size_t>(y * p.width + x)]) << x << ", " << y;
    }
  }
}

std::vector<std::uint8_t> Pack(const std::vector<PackImage>& images) {
  return SealPack(BuildPackContent(images));
}

// Skin as -1, then Button as 50 with an arbitrary Reserved.
std::vector<std::uint8_t> TwoImagePack() {
  return Pack({{-1, 0, PngBytes(Skin)}, {50, 0xDEADBEEF, PngBytes(Button)}});
}

// One index record of 12 bytes: number, a zero Reserved, offset, each low byte first. The number
// -1 is stored as FF FF FF FF.
std::vector<std::uint8_t> Record(std::int32_t number, std::uint32_t offset) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : {static_cast<std::uint32_t>(number), 0u, offset}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  return out;
}

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct BrokenCase {
  std::string what;
  std::vector<std::uint8_t> resource;
};

std::vector<BrokenCase> BrokenCases() {
  const std::vector<std::uint8_t> good = TwoImagePack();
  // The length of the content, without the 20-byte trailer. Its last 24 bytes are the two index
  // records, so n - 3 falls in the last record's Offset and n - 40 lies 16 bytes before the index,
  // inside the second PNG.
  const std::size_t n = good.size() - 20;
  std::vector<BrokenCase> cases;
  for (const auto& [what, at] :
       std::vector<std::pair<std::string, std::size_t>>{{"first content byte", 0},
                                                        {"a byte inside the second PNG", n - 40},
                                                        {"a byte of the index", n - 3},
                                                        {"first trailer byte", n},
                                                        {"last trailer byte", n + 19}}) {
    std::vector<std::uint8_t> flipped = good;
    flipped[at] ^= 0x20;
    cases.push_back({"flipped " + what, flipped});
  }
  const std::vector<std::uint8_t> png = PngBytes(Button);
  const auto size = static_cast<std::uint32_t>(png.size());
  // One byte less than a trailer.
  cases.push_back({"resource shorter than its trailer", std::vector<std::uint8_t>(19, 0)});
  cases.push_back({"empty resource", {}});
  cases.push_back({"only a trailer (empty content)", SealPack({})});
  // From the empty content on, each case carries a valid seal, so it is the check of the content
  // or index that must refuse it.
  cases.push_back({"content shorter than one record", SealPack(std::vector<std::uint8_t>(8, 0))});
  // 30 bytes of 0xFF hold no record with Offset 0 wherever the walk lands.
  cases.push_back({"no record with Offset 0",
                   SealPack(Concat(std::vector<std::uint8_t>(30, 0xFF), Record(1, 5)))});
  cases.push_back({"an Offset past the content",
                   SealPack(Concat(Concat(png, Record(1, 0)), Record(2, 99999)))});
  // The index starts right behind the only picture, so an Offset equal to the picture's size is
  // the first one that is out of range.
  cases.push_back({"an Offset pointing at the index itself",
                   SealPack(Concat(Concat(png, Record(1, 0)), Record(2, size)))});
  // The record's Offset 0 is where the index itself starts, which leaves no bytes for a picture.
  cases.push_back({"an index with no pictures before it", SealPack(Record(1, 0))});
  return cases;
}

TEST(TPngPack, SingleImageWithNumberMinusOne) {
  TPngPack pack;
  ASSERT_TRUE(pack.LoadFromBytes(Pack({{-1, 0xFFFFFFFF, PngBytes(Skin)}})));
  ASSERT_EQ(pack.Index().size(), 1u);
  EXPECT_EQ(pack.Index()[0].Number, -1);
  // Reserved comes back exactly as written; no value of it makes a pack invalid here.
  EXPECT_EQ(pack.Index()[0].Reserved, 0xFFFFFFFFu);
  EXPECT_EQ(pack.Index()[0].Offset, 0u);
  TPngImage image;
  pack.GetImage(-1, image);
  ExpectPicture(image, Skin);
}

TEST(TPngPack, DuplicatedNumberResolvesToTheRecordNearerTheEnd) {
  TPngPack pack;
  ASSERT_TRUE(pack.LoadFromBytes(
      Pack({{5, 0, PngBytes(Skin)}, {7, 0, PngBytes(Button)}, {5, 0, PngBytes(Other)}})));
  // Index() runs from the end of the pack back to the record with Offset 0, so element 0 is the
  // last image given, Other, and a search from the front finds it before Skin.
  ASSERT_EQ(pack.Index().size(), 3u);
  EXPECT_EQ(pack.Index()[0].Number, 5);
  EXPECT_EQ(pack.Index()[1].Number, 7);
  EXPECT_EQ(pack.Index()[2].Offset, 0u);
  TPngImage image;
  pack.GetImage(5, image);
  ExpectPicture(image, Other);
  pack.GetImage(7, image);
  ExpectPicture(image, Button);
}

TEST(TPngPack, MissingNumberLeavesTheImageAndThePackAsTheyWere) {
  TPngPack pack;
  TPngImage image = ReadPng(PngBytes(Other));
  try {
    // An index that was never loaded gives the same error as a missing number.
    pack.GetImage(-1, image);  // before any load
    FAIL();
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), u"No such image!");
  }
  ASSERT_TRUE(pack.LoadFromBytes(TwoImagePack()));
  EXPECT_THROW(pack.GetImage(51, image), Exception);
  // The image still holds Other after two failed calls: GetImage must not touch its target before
  // it has found the number.
  ExpectPicture(image, Other);
  pack.GetImage(50, image);
  ExpectPicture(image, Button);
}

TEST(TPngPack, LoadingAgainReplacesTheIndex) {
  TPngPack pack;
  ASSERT_TRUE(pack.LoadFromBytes(TwoImagePack()));
  ASSERT_TRUE(pack.LoadFromBytes(TwoImagePack()));
  // If loading added to the old index, this would be 4.
  EXPECT_EQ(pack.Index().size(), 2u);
  ASSERT_TRUE(pack.LoadFromBytes(Pack({{9, 0, PngBytes(Other)}})));
  EXPECT_EQ(pack.Index().size(), 1u);
  TPngImage image;
  EXPECT_THROW(pack.GetImage(-1, image), Exception);
}

TEST(TPngPack, BrokenPacksAreRefused) {
  for (const BrokenCase& c : BrokenCases()) {
    TPngPack pack;
    // A good pack goes in first, so that the empty index below shows that a refused load also
    // drops what was loaded before.
    ASSERT_TRUE(pack.LoadFromBytes(TwoImagePack()));
    EXPECT_FALSE(pack.LoadFromBytes(c.resource)) << c.what;
    EXPECT_TRUE(pack.Index().empty()) << c.what;
  }
  // Every single flipped byte, content or trailer, breaks the seal.
  const std::vector<std::uint8_t> good = TwoImagePack();
  TPngPack pack;
  // Flips one bit in each position in turn. The one pack object can be reused because every load
  // is expected to fail.
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::vector<std::uint8_t> flipped = good;
    flipped[at] ^= 0x01;
    EXPECT_FALSE(pack.LoadFromBytes(flipped)) << "byte " << at;
  }
}

TEST(TPngPackDeathTest, MissingResourceEndsTheProcessWithCodeOne) {
  // This test program carries no resources at all.
  EXPECT_EXIT(TPngPack pack(std::uint16_t{1}), testing::ExitedWithCode(1), "");
}

TEST(TPngPack, ProbeLoadsItsOwnResourceAndReloads) {
  ProbeRunner runner;
  const auto probe = runner.MakeProbeWithPack("good", TwoImagePack());
  // Number 3 is not in the pack: the probe prints the error and goes on, so the second load and
  // the index still run.
  const TRunResult result =
      ProbeRunner::Run(probe, {"load", "get", "-1", "get", "50", "get", "3", "load", "index"});
  EXPECT_EQ(result.exitCode, 0);
  const std::string offsetOfButton = std::to_string(PngBytes(Skin).size());
  // The index is printed from the end: image 50 first, its Reserved 0xDEADBEEF in decimal and its
  // Offset the size of the PNG before it, then image -1 at Offset 0.
  EXPECT_EQ(result.out, "loaded 2\n" + Dump(-1, Skin) + Dump(50, Button) +
                            "error No such image!\nloaded 2\nentry 50 3735928559 " +
                            offsetOfButton + "\nentry -1 0 0\n");
  // The same pictures when they were decoded ahead, while the seal was being checked.
  const TRunResult ahead = ProbeRunner::Run(probe, {"ahead", "load", "get", "50", "get", "-1"});
  EXPECT_EQ(ahead.exitCode, 0);
  EXPECT_EQ(ahead.out, "loaded 2\n" + Dump(50, Button) + Dump(-1, Skin));
}

TEST(TPngPack, BrokenOrMissingPackEndsTheProcessWithCodeOne) {
  ProbeRunner runner;
  std::vector<BrokenCase> cases = BrokenCases();
  int i = 0;
  for (const BrokenCase& c : cases) {
    // The counter gives each probe its own file name, since all of them share the runner's folder.
    const auto probe = runner.MakeProbeWithPack("broken" + std::to_string(i++), c.resource);
    // Pictures decoded ahead of a broken seal are never shown either.
    for (const auto& commands : {std::vector<std::string>{"load", "get", "-1"},
                                 std::vector<std::string>{"ahead", "load", "get", "-1"}}) {
      const TRunResult result = ProbeRunner::Run(probe, commands);
      EXPECT_EQ(result.exitCode, 1) << c.what << " after " << commands[0];
      // Empty output shows that the process ended inside "load", before "loaded" or a single pixel
      // was printed.
      EXPECT_EQ(result.out, "") << c.what << " after " << commands[0];
    }
  }
  // A pack under another identifier is not resource 1.
  const auto other =
      runner.MakeProbe("other", {ResourceEntry{RT_RCDATA, std::uint16_t{2}, TwoImagePack()}});
  EXPECT_EQ(ProbeRunner::Run(other, {"load"}).exitCode, 1);
  // A probe with no container at all must fail in the same way as one whose pack has the wrong
  // identifier.
  EXPECT_EQ(ProbeRunner::Run(runner.MakeProbe("bare", {}), {"load"}).exitCode, 1);
}

}  // namespace
