#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Units/Bz2BoundaryFinder.h"
#include "Units/Bz2Format.h"
#include "tests/Bz2Corpus.h"

namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(length);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

void Plant(std::vector<std::uint8_t>& bytes, std::uint64_t bitOffset, std::uint64_t pattern) {
  for (unsigned i = 0; i < Bz2MagicBits; ++i) {
    const std::uint64_t bit = bitOffset + i;
    const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    if (((pattern >> (Bz2MagicBits - 1 - i)) & 1) != 0) {
      bytes[bit / 8] |= mask;
    } else {
      bytes[bit / 8] &= static_cast<std::uint8_t>(~mask);
    }
  }
}

// Every match, found the slow way: each bit position compared in full.
std::vector<TBz2Boundary> NaiveMatches(const std::vector<std::uint8_t>& bytes) {
  std::vector<TBz2Boundary> found;
  for (std::uint64_t at = 0; at + Bz2MagicBits <= bytes.size() * 8; ++at) {
    const std::uint64_t bits = Bz2ReadBits(bytes.data(), at, Bz2MagicBits);
    if (bits == Bz2BlockMagic) found.push_back({at, TBz2Marker::Block});
    if (bits == Bz2StreamEndMagic) found.push_back({at, TBz2Marker::StreamEnd});
  }
  return found;
}

// Grows the buffer by random amounts, as chunks arrive, and collects every match.
std::vector<TBz2Boundary> FinderMatches(const std::vector<std::uint8_t>& bytes,
                                        std::uint32_t seed) {
  std::mt19937 random(seed);
  TBz2BoundaryFinder finder;
  std::vector<TBz2Boundary> found;
  std::size_t visible = 0;
  while (visible < bytes.size()) {
    visible += RandomChunk(random, bytes.size() - visible);
    while (auto match = finder.Next(bytes.data(), visible)) found.push_back(*match);
  }
  return found;
}

// Both markers at every bit shift, next to each other, at the buffer's edges and overlapping
// chunk ends, are found exactly where they are, and nothing else is.
TEST(Bz2BoundaryFinder, FindsEveryMatchAtEveryBitPosition) {
  std::vector<std::uint8_t> bytes = RandomBytes(4000, 1);
  std::uint64_t at = 0;
  for (unsigned shift = 0; shift < 64; ++shift) {
    Plant(bytes, at, shift % 2 == 0 ? Bz2BlockMagic : Bz2StreamEndMagic);
    at += Bz2MagicBits + shift;  // the first two touch, later ones drift through the shifts
  }
  Plant(bytes, bytes.size() * 8 - Bz2MagicBits, Bz2StreamEndMagic);
  const std::vector<TBz2Boundary> expected = NaiveMatches(bytes);
  ASSERT_GE(expected.size(), 65u);
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    const std::vector<TBz2Boundary> found = FinderMatches(bytes, seed);
    ASSERT_EQ(found.size(), expected.size()) << "seed " << seed;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].bitOffset, expected[i].bitOffset);
      EXPECT_EQ(found[i].marker, expected[i].marker);
    }
  }
}

// Random data alone matches nowhere; a scan that starts later skips what lies before.
TEST(Bz2BoundaryFinder, SeekSkipsEarlierMatches) {
  std::vector<std::uint8_t> bytes = RandomBytes(1 << 20, 2);
  EXPECT_TRUE(NaiveMatches(bytes).empty());
  Plant(bytes, 1000, Bz2BlockMagic);
  Plant(bytes, 5003, Bz2BlockMagic);
  TBz2BoundaryFinder finder;
  finder.SeekTo(1001);
  const auto match = finder.Next(bytes.data(), bytes.size());
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->bitOffset, 5003u);
  EXPECT_FALSE(finder.Next(bytes.data(), bytes.size()).has_value());
}

// The planted corpus does what the codec's tests rely on: the bzip2 tool's stream of it
// holds more block-magic matches than it has blocks.
TEST(Bz2BoundaryFinder, PlantedDataCarriesFalseMatches) {
  const std::string stream = CompressWithTool("bzip2 -1", PlantedData(350000, Bz2BlockMagic, 3));
  const std::vector<std::uint8_t> bytes(stream.begin(), stream.end());
  std::size_t blocks = 0;
  std::size_t ends = 0;
  for (const TBz2Boundary& match : NaiveMatches(bytes))
    (match.marker == TBz2Marker::Block ? blocks : ends) += 1;
  EXPECT_EQ(ends, 1u);
  EXPECT_EQ(blocks, 2 * 4u);  // four blocks, each with its planted twin at bit 105
}

}  // namespace
