#pragma once
// Finds the block magic and the stream-end marker of bzip2 at any bit position of a buffer
// that grows at its end. Every 48-bit match is reported, in order of position: a match may
// also be compressed data that happens to carry the pattern, and only decoding tells them
// apart.
//
// The scan takes each byte pair of the buffer to a table of the pairs that either pattern
// leaves in its second and third byte at each of the eight bit shifts, and checks the whole
// pattern only where the table hits (about one position in 4,000).

#include <cstddef>
#include <cstdint>
#include <optional>

enum class TBz2Marker { Block, StreamEnd };

struct TBz2Boundary {
  std::uint64_t bitOffset = 0;  // from the buffer's first bit
  TBz2Marker marker = TBz2Marker::Block;
};

class TBz2BoundaryFinder {
 public:
  // The next match that starts at `FromBit()` or later and lies wholly within the first
  // `length` bytes of `data`, or nothing when there is none yet. The buffer may grow between
  // calls (the same bytes at the same offsets, more after them); a returned match moves the
  // scan past its first bit, and nothing found lets it skip what it has checked.
  std::optional<TBz2Boundary> Next(const std::uint8_t* data, std::size_t length);

  // Continue at `bitOffset` (forward only or back over unchecked bits).
  void SeekTo(std::uint64_t bitOffset) { FFromBit = bitOffset; }
  std::uint64_t FromBit() const { return FFromBit; }

 private:
  std::uint64_t FFromBit = 0;

  // The byte-aligned start in byte length-6, the last one a match can have.
  std::optional<TBz2Boundary> Last(const std::uint8_t* data, std::size_t length);
};
