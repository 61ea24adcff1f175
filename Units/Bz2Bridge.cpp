#include "Bz2Bridge.h"

#include "platform/CurlAndBzip2.h"

#include <array>
#include <mutex>
#include <vector>

#include "Units/Bz2Format.h"
#include "vcl/Assert.h"

namespace {

constexpr const char* Unit = "Units\\Bz2Bridge";

// The register after four more bytes that spell `word` most significant byte first.
std::uint32_t RegisterAfterWord(std::uint32_t reg, std::uint32_t word) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
      static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
  return Bz2CrcUpdate(reg, bytes, 4);
}

// Four bytes that take the CRC register from `reg` to `wanted`. The register after them is
// an affine function of their 32 bits, and an invertible one, so Gaussian elimination over
// GF(2) finds them.
std::uint32_t ForgeWord(std::uint32_t reg, std::uint32_t wanted) {
  const std::uint32_t base = RegisterAfterWord(reg, 0);
  std::array<std::uint32_t, 32> basis{};
  std::array<std::uint32_t, 32> combination{};
  for (unsigned k = 0; k < 32; ++k) {
    std::uint32_t vector = RegisterAfterWord(reg, 1u << k) ^ base;
    std::uint32_t used = 1u << k;
    for (int bit = 31; bit >= 0; --bit) {
      if (((vector >> bit) & 1) == 0) continue;
      if (basis[bit] == 0) {
        basis[bit] = vector;
        combination[bit] = used;
        break;
      }
      vector ^= basis[bit];
      used ^= combination[bit];
    }
  }
  std::uint32_t rest = wanted ^ base;
  std::uint32_t word = 0;
  for (int bit = 31; bit >= 0; --bit) {
    if (((rest >> bit) & 1) == 0) continue;
    LAUNCHER_ASSERT(basis[bit] != 0, Unit);
    rest ^= basis[bit];
    word ^= combination[bit];
  }
  return word;
}

// One block of libbz2 alone: its bits (from its magic up to the stream end) and what it
// decodes to.
struct TBlockBits {
  std::string stream;  // the one-block stream holding it
  std::uint64_t bits = 0;
  std::uint64_t decodedLength = 0;
};

// A block whose CRC is `blockCrc`: `filler` fixed bytes and four solved for.
TBlockBits ForgedBlock(std::size_t filler, std::uint32_t blockCrc) {
  std::vector<std::uint8_t> data(filler + 4);
  for (std::size_t i = 0; i < filler; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const std::uint32_t reg = Bz2CrcUpdate(0xFFFFFFFFu, data.data(), filler);
  const std::uint32_t word = ForgeWord(reg, ~blockCrc);
  for (unsigned i = 0; i < 4; ++i)
    data[filler + i] = static_cast<std::uint8_t>(word >> (24 - 8 * i));

  TBlockBits block;
  block.stream.resize(data.size() * 2 + 600);
  unsigned streamLength = static_cast<unsigned>(block.stream.size());
  LAUNCHER_ASSERT(BZ2_bzBuffToBuffCompress(block.stream.data(), &streamLength,
                                           reinterpret_cast<char*>(data.data()),
                                           static_cast<unsigned>(data.size()), 1, 0, 0) == BZ_OK,
                  Unit);
  block.stream.resize(streamLength);
  std::uint64_t end = 0;
  LAUNCHER_ASSERT(Bz2FindStreamEnd(reinterpret_cast<const std::uint8_t*>(block.stream.data()),
                                   streamLength, blockCrc, end),
                  Unit);
  block.bits = end - Bz2HeaderBits;
  block.decodedLength = data.size();
  return block;
}

// Blocks of CRC 0 whose length in bits is 0 to 7 more than a multiple of 8, made once.
const std::array<TBlockBits, 8>& PaddingBlocks() {
  static const std::array<TBlockBits, 8> blocks = [] {
    std::array<TBlockBits, 8> made;
    std::array<bool, 8> found{};
    unsigned missing = 8;
    for (std::size_t filler = 0; missing > 0; ++filler) {
      LAUNCHER_ASSERT(filler < 1024, Unit);
      TBlockBits block = ForgedBlock(filler, 0);
      const auto residue = static_cast<std::size_t>(block.bits % 8);
      if (found[residue]) continue;
      found[residue] = true;
      made[residue] = std::move(block);
      --missing;
    }
    return made;
  }();
  return blocks;
}

TBz2Bridge Assemble(int blockSize100k, const std::vector<const TBlockBits*>& blocks,
                    std::uint32_t combinedCrc) {
  TBz2Bridge bridge;
  TBz2BitWriter writer(bridge.bytes);
  writer.Put('B', 8);
  writer.Put('Z', 8);
  writer.Put('h', 8);
  writer.Put(static_cast<std::uint32_t>('0' + blockSize100k), 8);
  for (const TBlockBits* block : blocks) {
    writer.Copy(reinterpret_cast<const std::uint8_t*>(block->stream.data()), Bz2HeaderBits,
                block->bits);
    bridge.decodedLength += block->decodedLength;
  }
  bridge.partialBits = writer.PendingBits();
  writer.Align();
  bridge.combinedCrc = combinedCrc;
  return bridge;
}

}  // namespace

TBz2Bridge MakeBz2Bridge(int blockSize100k, unsigned endShift, std::uint32_t combinedCrc) {
  // A block of CRC x, then one of CRC 0 that brings the end to `endShift`: the combined CRC
  // is x rotated left by one, so x is the wanted CRC rotated right.
  const TBlockBits forged = ForgedBlock(0, (combinedCrc >> 1) | (combinedCrc << 31));
  const TBlockBits& padding = PaddingBlocks()[(endShift + 8 - forged.bits % 8) % 8];
  return Assemble(blockSize100k, {&forged, &padding}, combinedCrc);
}

const TBz2Bridge& Bz2AlignmentBridge(int blockSize100k, unsigned endShift) {
  static std::array<std::array<TBz2Bridge, 8>, 10> bridges;
  static std::array<std::once_flag, 10> made;
  const auto size = static_cast<std::size_t>(blockSize100k);
  LAUNCHER_ASSERT(size >= 1 && size <= 9 && endShift < 8, Unit);
  std::call_once(made[size], [size] {
    for (unsigned shift = 0; shift < 8; ++shift)
      bridges[size][shift] = Assemble(static_cast<int>(size), {&PaddingBlocks()[shift]}, 0);
  });
  return bridges[size][endShift];
}
