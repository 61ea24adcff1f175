#pragma once
// Finds where libbz2's compressor ends each block of a stream, so that the blocks can be
// compressed apart and still come out bit for bit as one compressor run would make them.
//
// libbz2 first replaces runs of four to 255 equal bytes by four bytes and a count, and ends a
// block as soon as it holds 100,000 x size - 19 of those symbols, before it takes the next
// input byte. A run's symbols enter the block when the byte after it arrives, so a block ends
// just before the byte that starts a new run; that byte begins the next block with a fresh
// run, exactly as a fresh compressor would begin it.

#include <cstddef>
#include <cstdint>

class TBz2BlockSplitter {
 public:
  explicit TBz2BlockSplitter(int blockSize100k);

  // Reads on through `length` more input bytes; returns how many of them belong to the current
  // block. Less than `length` means the block ends there: the byte at that index starts the
  // next block, and the next call must begin with it.
  std::size_t Advance(const std::uint8_t* data, std::size_t length);

 private:
  std::uint32_t FLimit;
  std::uint32_t FSymbols = 0;  // in the current block
  unsigned FRunByte = 256;     // the byte of the pending run; 256 before the first byte
  unsigned FRunLength = 0;
};
