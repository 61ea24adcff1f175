/*
 * Checks the PNG, canvas and bitmap classes by the exact bytes they leave in memory. Most PNG
 * input is built from tables of samples, read back and compared as 0xAARRGGBB words that Argb and
 * Pixel32 assemble from the scanlines. The drawing tests start from bitmaps with known contents
 * and look at pixels on both sides of an edge, so that a write too many shows as well as one too
 * few. The tests share no mutable state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "PngFixture.h"
#include "vcl/TBitmap.h"
#include "vcl/TCanvas.h"
#include "vcl/TMemoryStream.h"
#include "vcl/TPngImage.h"

namespace {

// 0xAARRGGBB of a PNG pixel, alpha 0xFF when there is no alpha plane.
std::uint32_t Argb(const TPngImage& png, int x, int y) {
  // A colour row holds three bytes per pixel in the order blue, green, red, so c[2] is the red
  // that goes to bits 16 to 23. Alpha lives in a plane of its own with one byte per pixel, indexed
  // by x alone.
  const std::uint8_t* c = png.Scanline(y) + x * 3;
  const std::uint8_t* a = png.AlphaScanline(y);
  const std::uint32_t alpha = a ? a[x] : 0xFF;
  return (alpha << 24) | (std::uint32_t{c[2]} << 16) | (std::uint32_t{c[1]} << 8) | c[0];
}

struct ConversionCase {
  const char* what;
  PngSpec picture;  // two pixels, one row
  std::uint32_t first, second;
  TPngTransparencyMode mode;
  bool hasAlpha;
};

const std::vector<std::uint8_t> Palette = {10, 20, 30, 200, 100, 50, 1, 2, 3, 250, 251, 252};

// Samples are given one per element, also below 8 bits. A 2-bit grey of 1 repeats to 01010101,
// 0x55; a 16-bit 0xABCD becomes 0xAB. A tRNS table of 0 and 255 counts as on/off, while a single
// 77 makes it partial and comes out as alpha 0x4D.
const ConversionCase ConversionCases[] = {
    {"RGB 8",
     {2, 1, 2, 8, {10, 20, 30, 255, 0, 7}, {}, {}},
     0xFF0A141E,
     0xFFFF0007,
     ptmNone,
     false},
    {"RGBA 8",
     {2, 1, 6, 8, {10, 20, 30, 128, 1, 2, 3, 0}, {}, {}},
     0x800A141E,
     0x00010203,
     ptmPartial,
     true},
    {"palette 8", {2, 1, 3, 8, {1, 3}, Palette, {}}, 0xFFC86432, 0xFFFAFBFC, ptmNone, false},
    {"palette 2-bit", {2, 1, 3, 2, {3, 0}, Palette, {}}, 0xFFFAFBFC, 0xFF0A141E, ptmNone, false},
    {"palette with on/off tRNS",
     {2, 1, 3, 8, {0, 1}, Palette, {0, 255}},
     0x000A141E,
     0xFFC86432,
     ptmBit,
     true},
    {"palette with partial tRNS",
     {2, 1, 3, 8, {0, 2}, Palette, {255, 255, 77}},
     0xFF0A141E,
     0x4D010203,
     ptmPartial,
     true},
    {"grey 8", {2, 1, 0, 8, {77, 255}, {}, {}}, 0xFF4D4D4D, 0xFFFFFFFF, ptmNone, false},
    {"grey 2-bit replicates bits",
     {2, 1, 0, 2, {1, 2}, {}, {}},
     0xFF555555,
     0xFFAAAAAA,
     ptmNone,
     false},
    {"grey 1-bit", {2, 1, 0, 1, {1, 0}, {}, {}}, 0xFFFFFFFF, 0xFF000000, ptmNone, false},
    {"grey with alpha",
     {2, 1, 4, 8, {40, 200, 0, 255}, {}, {}},
     0xC8282828,
     0xFF000000,
     ptmPartial,
     true},
    {"RGB 16 keeps the high byte",
     {2, 1, 2, 16, {0x1234, 0xABCD, 0xFF00, 0x00FF, 0x0100, 1}, {}, {}},
     0xFF12ABFF,
     0xFF000100,
     ptmNone,
     false},
    {"RGBA 16",
     {2, 1, 6, 16, {0xFFFF, 0, 0, 0x8001, 0, 0, 0, 0xFFFF}, {}, {}},
     0x80FF0000,
     0xFF000000,
     ptmPartial,
     true},
    {"grey 16", {2, 1, 0, 16, {0xFE01, 0x0101}, {}, {}}, 0xFFFEFEFE, 0xFF010101, ptmNone, false},
    {"RGB 8 interlaced",
     {2, 1, 2, 8, {10, 20, 30, 255, 0, 7}, {}, {}, true},
     0xFF0A141E,
     0xFFFF0007,
     ptmNone,
     false},
};

TEST(TPngImage, ConvertsEveryColourTypeToEightBitPlanes) {
  for (const auto& c : ConversionCases) {
    const TPngImage png = ReadPng(WritePng(c.picture));
    EXPECT_EQ(png.Width(), 2) << c.what;
    EXPECT_EQ(png.Height(), 1) << c.what;
    // The picture goes on reporting the file's format although its planes are 8-bit: the 16-bit
    // rows expect a depth of 16.
    EXPECT_EQ(png.ColorType(), c.picture.colorType) << c.what;
    EXPECT_EQ(png.BitDepth(), c.picture.bitDepth) << c.what;
    EXPECT_EQ(png.TransparencyMode(), c.mode) << c.what;
    EXPECT_EQ(png.AlphaScanline(0) != nullptr, c.hasAlpha) << c.what;
    EXPECT_EQ(Argb(png, 0, 0), c.first) << c.what;
    EXPECT_EQ(Argb(png, 1, 0), c.second) << c.what;
  }
}

TEST(TPngImage, SavesAndLoadsAndStopsAtTheEndChunk) {
  const TPngImage original = MakePng(3, 2, {0x80102030, 0xFF405060, 0x00708090, 1, 2, 3}, true);
  TMemoryStream stream;
  original.SaveToStream(stream);
  // The position after saving is the PNG's length. Loading must stop there and leave the 11
  // trailing bytes, terminating zero included, to the next reader.
  const std::int64_t pngSize = stream.Position();
  const char trailing[] = "more bytes";
  stream.WriteBuffer(trailing, sizeof trailing);
  stream.SetPosition(0);

  TPngImage copy;
  copy.LoadFromStream(stream);
  EXPECT_EQ(stream.Position(), pngSize);
  EXPECT_EQ(copy.ColorType(), COLOR_RGBALPHA);
  EXPECT_EQ(copy.TransparencyMode(), ptmPartial);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Argb(copy, x, y), Argb(original, x, y));
  }

  // Dropping the alpha plane must not touch the colours: the stored 0x00708090 reads 0xFF708090
  // because Argb fills in the missing alpha.
  copy.RemoveTransparency();
  EXPECT_EQ(copy.AlphaScanline(0), nullptr);
  EXPECT_EQ(copy.TransparencyMode(), ptmNone);
  EXPECT_EQ(copy.ColorType(), COLOR_RGB);
  EXPECT_EQ(Argb(copy, 2, 0), 0xFF708090u) << "colours stay as stored";
}

TEST(TPngImage, CopiesShareNoWriteAndAMoveLeavesAnEmptyPicture) {
  TPngImage original = MakePng(2, 1, {0x80102030, 0xFF405060}, true);
  TPngImage copy = original;
  TPngImage assigned;
  assigned = original;
  TPngImage stripped = original;

  // The four changes differ, so one leaking into another picture would break that picture's
  // expected value. Byte 0 is the blue of pixel 0, alpha byte 1 belongs to pixel 1, and colour
  // byte 5 = 1 * 3 + 2 is the red of pixel 1.
  copy.Scanline(0)[0] = 0xAA;
  assigned.AlphaScanline(0)[1] = 0x11;
  stripped.RemoveTransparency();
  original.Scanline(0)[5] = 0x99;  // the original written after its copies

  EXPECT_EQ(Argb(original, 0, 0), 0x80102030u);
  EXPECT_EQ(Argb(original, 1, 0), 0xFF995060u);
  EXPECT_EQ(Argb(copy, 0, 0), 0x801020AAu);
  EXPECT_EQ(Argb(copy, 1, 0), 0xFF405060u);
  EXPECT_EQ(Argb(assigned, 1, 0), 0x11405060u);
  EXPECT_EQ(Argb(assigned, 0, 0), 0x80102030u);
  EXPECT_FALSE(stripped.HasAlpha());
  EXPECT_TRUE(original.HasAlpha());

  const TPngImage moved = std::move(copy);
  EXPECT_EQ(Argb(moved, 0, 0), 0x801020AAu);
  EXPECT_EQ(copy.Width(), 0);  // a moved picture is left empty
  EXPECT_EQ(copy.Height(), 0);
  EXPECT_FALSE(copy.HasAlpha());
}

TEST(TPngImage, RefusesBrokenStreamsAndKeepsItsPicture) {
  const std::vector<std::uint8_t> good = WritePng({2, 1, 2, 8, {1, 2, 3, 4, 5, 6}, {}, {}});
  // The IEND chunk takes 12 bytes, so dropping 20 also cuts into the chunk before it.
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 20);
  std::vector<std::uint8_t> badCrc = good;
  // 8 signature bytes, 4 of length, 4 of type and 13 of header data put the CRC at offset 29.
  badCrc[29] ^= 0x01;  // inside the IHDR chunk's CRC
  const std::vector<std::uint8_t> notPng = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  // Width 0 in the header.
  std::vector<std::uint8_t> zeroWidth = good;
  zeroWidth[16] = zeroWidth[17] = zeroWidth[18] = zeroWidth[19] = 0;

  // as_const gives the four addresses one type, pointer to const vector, without which the braced
  // list could not be deduced.
  for (const std::vector<std::uint8_t>* bytes :
       {&std::as_const(truncated), &std::as_const(badCrc), &notPng, &std::as_const(zeroWidth)}) {
    // A fresh picture for each stream: a load that throws must leave its size and pixel as they
    // were.
    TPngImage image = SolidPng(1, 1, 0xFF112233, false);
    TMemoryStream stream;
    stream.WriteBuffer(bytes->data(), static_cast<std::int64_t>(bytes->size()));
    stream.SetPosition(0);
    EXPECT_THROW(image.LoadFromStream(stream), EPngError);
    EXPECT_EQ(image.Width(), 1);
    EXPECT_EQ(Argb(image, 0, 0), 0xFF112233u);
  }
}

// 0xAARRGGBB of a 32-bit bitmap pixel.
std::uint32_t Pixel32(const TBitmap& bitmap, int x, int y) {
  const std::uint8_t* p = bitmap.ScanLine(y) + x * 4;
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
         p[0];
}

TEST(TCanvas, CopiesStretchesAndBlendsWithinTargetAndClip) {
  TBitmap target(6, 4, pf32bit);  // all 0: black, alpha 0
  TCanvas& canvas = target.Canvas();

  // A 3 x 1 source copied into a 5 x 2 rectangle: only what the source has is copied.
  const TPngImage row = MakePng(3, 1, {0xFF0000FF, 0xFF00FF00, 0x80FF0000}, true);
  // Rectangles are left, top, right, bottom, the last two exclusive. The three source pixels land
  // at x 1 to 3 of row 1, so (4, 1) and (1, 2) lie in the target rectangle but stay 0.
  canvas.CopyRect({1, 1, 6, 3}, row, {0, 0, 5, 2});
  EXPECT_EQ(Pixel32(target, 1, 1), 0xFF0000FFu);
  EXPECT_EQ(Pixel32(target, 3, 1), 0x80FF0000u) << "a straight copy takes the alpha too";
  EXPECT_EQ(Pixel32(target, 4, 1), 0u);
  EXPECT_EQ(Pixel32(target, 1, 2), 0u);

  // Stretching 3 columns over 6 repeats each source column twice; rows 0 only, clipped at
  // row 1 by the clip rectangle.
  TBitmap wide(6, 4, pf32bit);
  // Set before drawing: the target rectangle covers four rows, and without the clip rows 1 to 3
  // would be painted too.
  wide.Canvas().SetClipRect(TRect{0, 0, 6, 1});
  wide.Canvas().StretchDraw({0, 0, 6, 4},
                            MakePng(3, 1, {0xFF000001, 0xFF000002, 0xFF000003}, true));
  EXPECT_EQ(Pixel32(wide, 0, 0), 0xFF000001u);
  EXPECT_EQ(Pixel32(wide, 1, 0), 0xFF000001u);
  EXPECT_EQ(Pixel32(wide, 2, 0), 0xFF000002u);
  EXPECT_EQ(Pixel32(wide, 5, 0), 0xFF000003u);
  EXPECT_EQ(Pixel32(wide, 0, 1), 0u);

  // Blending white at alpha 51 over (0, 0, 255) alpha 0 at an origin of (2, 2), partly outside.
  TBitmap blend(4, 4, pf32bit);
  blend.Canvas().Brush.Color = clRed;  // 0x0000FF is red in TColor
  blend.Canvas().FillRect({0, 0, 4, 4});
  // Row 3, pixel 3, byte 3: the alpha of this one pixel goes to 0, while the fill left 255
  // elsewhere.
  blend.ScanLine(3)[3 * 4 + 3] = 0;
  blend.Canvas().SetOrigin(2, 2);
  // With the origin at (2, 2), point (1, 1) is pixel (3, 3). Of the 3 x 3 picture just the top
  // left pixel falls inside the bitmap, and (2, 2) keeps the fill.
  blend.Canvas().Draw(1, 1, SolidPng(3, 3, 0x33FFFFFF, true));
  // colour: (255 * 51 + c * 204 + 127) / 255: red 255, green and blue 51; alpha:
  // 51 + (a * 204 + 127) / 255: 255 over 255, 51 over 0.
  EXPECT_EQ(Pixel32(blend, 3, 3), 0x33FF3333u);
  EXPECT_EQ(Pixel32(blend, 2, 2), 0xFFFF0000u);
}

TEST(TBitmap, EightBitPixelsAreGreyLevels) {
  TBitmap mask(3, 1, pf8bit);
  mask.Canvas().Brush.Color = clBlack;
  mask.Canvas().FillRect({0, 0, 3, 1});
  mask.Canvas().Brush.Color = clWhite;
  mask.Canvas().FillRect({1, 0, 2, 1});
  EXPECT_EQ(mask.ScanLine(0)[0], 0);
  EXPECT_EQ(mask.ScanLine(0)[1], 255);
  EXPECT_EQ(mask.ScanLine(0)[2], 0);
  EXPECT_THROW(mask.ScanLine(1), Exception);
  // Growing keeps the overlapping pixels, and the added row reads as 0.
  mask.SetSize(4, 2);  // keeps what is shared
  EXPECT_EQ(mask.ScanLine(0)[1], 255);
  EXPECT_EQ(mask.ScanLine(1)[1], 0);
}

}  // namespace
