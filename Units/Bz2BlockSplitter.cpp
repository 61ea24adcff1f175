#include "Bz2BlockSplitter.h"

namespace {

// Symbols a run of `length` equal bytes becomes.
constexpr std::uint32_t RunSymbols(unsigned length) { return length < 4 ? length : 5; }

}  // namespace

TBz2BlockSplitter::TBz2BlockSplitter(int blockSize100k)
    : FLimit(static_cast<std::uint32_t>(blockSize100k) * 100000 - 19) {}

std::size_t TBz2BlockSplitter::Advance(const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned byte = data[i];
    if (byte == FRunByte && FRunLength < 255) {
      ++FRunLength;
      continue;
    }
    // The pending run enters the block, and this byte starts the next run.
    const std::uint32_t symbols = FRunByte < 256 ? FSymbols + RunSymbols(FRunLength) : FSymbols;
    if (symbols >= FLimit) {
      // libbz2 found the block full after the run went in and ended it before this byte.
      FSymbols = 0;
      FRunByte = 256;
      FRunLength = 0;
      return i;
    }
    FSymbols = symbols;
    FRunByte = byte;
    FRunLength = 1;
  }
  return length;
}
