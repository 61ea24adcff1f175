#pragma once
// The bit-level layout of a bzip2 stream that the block codec works on.
//
// A stream is the header "BZh" plus one digit, the block size in units of 100,000 bytes,
// followed by blocks and the stream end, all packed most significant bit first with no
// alignment between them: each block begins with the 48-bit magic 0x314159265359 and the
// 32-bit CRC of its decoded bytes; the stream end is the 48-bit marker 0x177245385090, the
// combined CRC of every block (rotated left by one bit before each block's CRC is added),
// and zero bits up to the next byte.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

constexpr std::uint64_t Bz2BlockMagic = 0x314159265359;
constexpr std::uint64_t Bz2StreamEndMagic = 0x177245385090;
constexpr unsigned Bz2HeaderBits = 32;
constexpr unsigned Bz2MagicBits = 48;
constexpr unsigned Bz2CrcBits = 32;
// The stream end: its marker and the combined CRC.
constexpr unsigned Bz2StreamEndBits = Bz2MagicBits + Bz2CrcBits;

// The largest block a valid stream can hold, in compressed bits: 20-bit codes for every
// symbol of a full block, plus the most selectors and code tables libbz2 accepts.
constexpr std::uint64_t Bz2MaxBlockBits(int blockSize100k) {
  return (static_cast<std::uint64_t>(blockSize100k) * 100000 + 1) * 20 + 300000;
}

// Receives decoded bytes in stream order, on the thread that called the decoder; returns
// false to stop the stream (the decoder then reports it as stopped and takes no more).
using Bz2Sink = std::function<bool(std::span<const char>)>;

// The CRC register of bzip2 (polynomial 0x04C11DB7, most significant bit first) continued
// over `length` bytes. A block's CRC is the complement of the register after its bytes,
// started at 0xFFFFFFFF.
std::uint32_t Bz2CrcUpdate(std::uint32_t crc, const std::uint8_t* data, std::size_t length);

// The stream's combined CRC after one more block.
constexpr std::uint32_t Bz2CombineCrc(std::uint32_t combined, std::uint32_t blockCrc) {
  return ((combined << 1) | (combined >> 31)) ^ blockCrc;
}

// `count` (at most 57) bits starting `bitOffset` bits into `data`; only the bytes that hold
// those bits are read, and the caller guarantees that they lie in the buffer.
std::uint64_t Bz2ReadBits(const std::uint8_t* data, std::uint64_t bitOffset, unsigned count);

// Where the stream end starts in a complete stream of `length` bytes whose combined CRC is
// `combinedCrc`: the marker and the CRC followed by zero bits up to the last byte. False when
// the stream does not end that way.
bool Bz2FindStreamEnd(const std::uint8_t* data, std::size_t length, std::uint32_t combinedCrc,
                      std::uint64_t& bitOffset);

// Appends bits to a byte string, most significant bit first. The last, partial byte stays in
// the writer until more bits complete it or Align pads it.
class TBz2BitWriter {
 public:
  explicit TBz2BitWriter(std::string& out) : FOut(out) {}
  // Writes the low `count` bits (at most 32) of `value`.
  void Put(std::uint32_t value, unsigned count);
  // Copies `bitCount` bits that start `bitOffset` bits into `source`; reads only the bytes
  // that hold them.
  void Copy(const std::uint8_t* source, std::uint64_t bitOffset, std::uint64_t bitCount);
  // Pads with zero bits up to the next byte.
  void Align();
  // Bits not yet in a complete byte of the string (0 to 7).
  unsigned PendingBits() const { return FPendingBits; }

 private:
  std::string& FOut;
  std::uint32_t FPending = 0;  // the low FPendingBits bits are written but not yet a byte
  unsigned FPendingBits = 0;
};
