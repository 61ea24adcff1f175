#pragma once
// Producer of image packs in the launcher's format (see Units/Pngpack.h): plain content of
// PNG streams and index records, then scrambled with and sealed by its SHA-1 digest.

#include <cstdint>
#include <vector>

struct PackImage {
  std::int32_t number = 0;
  std::uint32_t reserved = 0;
  std::vector<std::uint8_t> png;  // one complete PNG stream
};

// The plain content: the PNGs in the given order, then one record per image in the same
// order (the first image's record, Offset 0, first). Raises std::length_error when an
// offset would not fit in 32 bits.
std::vector<std::uint8_t> BuildPackContent(const std::vector<PackImage>& images);

// The resource bytes: `plain` XOR its SHA-1 digest repeated, followed by the digest.
std::vector<std::uint8_t> SealPack(std::vector<std::uint8_t> plain);
