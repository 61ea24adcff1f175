#pragma once
// A PNG picture held as two planes: an 8-bit B, G, R colour plane and, when the picture has
// any transparency, a separate 8-bit alpha plane (255 opaque).
//
// Loading converts every PNG the format allows into these planes: palette pictures are
// expanded through their palette (a tRNS chunk gives the alpha plane), grey pictures become
// equal B, G and R (sub-byte depths by bit replication, so 1 becomes 255 at depth 1 and
// 0x55 at depth 2), 16-bit samples keep their high byte, and a tRNS colour key makes matching
// pixels alpha 0. `ColorType` and `BitDepth` keep what the file said; pixels are always
// read through the 8-bit planes, never by reinterpreting the file's samples. Saving writes
// an 8-bit RGB or RGB-with-alpha PNG from the planes.
//
// Copies share their planes until one of them is written: the writing accessors (the
// non-const Scanline and AlphaScanline) first give the picture planes of its own when another
// picture still shares them, so a copy costs nothing however large the picture is. A row
// pointer from a writing accessor may be written through until the picture is next copied.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Exception.h"
#include "TGraphic.h"
#include "TStream.h"

// The PNG colour types.
enum : std::uint8_t {
  COLOR_GRAYSCALE = 0,
  COLOR_RGB = 2,
  COLOR_PALETTE = 3,
  COLOR_GRAYSCALEALPHA = 4,
  COLOR_RGBALPHA = 6,
};

// ptmBit: every alpha is 0 or 255 and came from a tRNS chunk; ptmPartial: an alpha channel or
// a tRNS chunk with values in between.
enum TPngTransparencyMode { ptmNone, ptmBit, ptmPartial };

// Raised for a stream that is not a PNG the decoder can read, and for failed encoding.
class EPngError : public Exception {
 public:
  using Exception::Exception;
};

class TPngImage : public TGraphic {
 public:
  TPngImage() = default;
  TPngImage(const TPngImage& other);
  TPngImage& operator=(const TPngImage& other);
  // Takes the other picture's planes without copying them; the other is left empty (0 x 0).
  TPngImage(TPngImage&& other) noexcept;
  TPngImage& operator=(TPngImage&& other) noexcept;

  // A picture of `width` x `height` with every byte 0; COLOR_RGBALPHA gives it an alpha
  // plane (all 0), COLOR_RGB none. Other colour types are refused.
  void CreateBlank(std::uint8_t colorType, int width, int height);

  // Reads one PNG from the stream's position through its end chunk; the stream is left just
  // after it. On failure raises EPngError and leaves the picture as it was.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const UnicodeString& path);
  void SaveToFile(const UnicodeString& path) const;

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  std::uint8_t ColorType() const { return FColorType; }
  std::uint8_t BitDepth() const { return FBitDepth; }
  TPngTransparencyMode TransparencyMode() const { return FTransparencyMode; }
  // Drops the alpha plane: the colours stay as stored and the picture becomes opaque.
  void RemoveTransparency();

  // Row `y` of the colour plane, 3 bytes per pixel (B, G, R).
  std::uint8_t* Scanline(int y);
  const std::uint8_t* Scanline(int y) const;
  // Row `y` of the alpha plane, or nullptr when the picture has none.
  std::uint8_t* AlphaScanline(int y);
  const std::uint8_t* AlphaScanline(int y) const;

  TPixel PixelAt(int x, int y) const override;
  bool HasAlpha() const override { return !FPlanes->alpha.empty(); }
  TPixelRows Rows() const override;
  std::unique_ptr<TGraphic> Clone() const override;
  // Whether the two pictures share their planes: copies of one picture that neither has
  // written since. Equal pixels in planes of their own do not count.
  bool SharesPixelsWith(const TPngImage& other) const { return FPlanes == other.FPlanes; }

 private:
  struct TPlanes {
    std::vector<std::uint8_t> color;  // FWidth * FHeight * 3
    std::vector<std::uint8_t> alpha;  // FWidth * FHeight, or empty
  };

  void CheckRow(int y) const;
  // The planes to write: this picture's own, copied first when another picture shares them.
  TPlanes& OwnPlanes();

  int FWidth = 0;
  int FHeight = 0;
  std::uint8_t FColorType = COLOR_RGB;
  std::uint8_t FBitDepth = 8;
  TPngTransparencyMode FTransparencyMode = ptmNone;
  // The planes of a picture of no pixels, which every such picture shares.
  static const std::shared_ptr<TPlanes>& NoPlanes();

  // Shared with the copies of this picture; never null, and read-only while shared.
  std::shared_ptr<TPlanes> FPlanes = NoPlanes();
};
