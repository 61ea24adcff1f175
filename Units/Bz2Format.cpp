/*
 * Reads and writes bzip2 data at bit granularity, most significant bit first, and computes its
 * CRC. Reading gathers whole bytes into a 64-bit value and shifts the wanted bits down; the
 * stream-end search is built on that. The writer keeps an unfinished byte between calls, so pieces
 * of any bit length join without gaps, and the string lacks those last bits until Align is called.
 */
#include "Bz2Format.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    // Each entry is the register after the eight bits of its index have left at the top.
    std::uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit)
      value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> CrcTable = MakeCrcTable();

}  // namespace

std::uint32_t Bz2CrcUpdate(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) crc = (crc << 8) ^ CrcTable[(crc >> 24) ^ data[i]];
  return crc;
}

std::uint64_t Bz2ReadBits(const std::uint8_t* data, std::uint64_t bitOffset, unsigned count) {
  const std::uint64_t first = bitOffset / 8;
  // `count` must be at least 1: with 0 at offset 0 the subtraction wraps. Offset 5 and count 6
  // give bytes 0 and 1 and 5 trailing bits to drop.
  const std::uint64_t last = (bitOffset + count - 1) / 8;  // the byte holding the last bit
  std::uint64_t value = 0;
  for (std::uint64_t i = first; i <= last; ++i) value = (value << 8) | data[i];
  const unsigned trailing = static_cast<unsigned>((last + 1) * 8 - (bitOffset + count));
  return (value >> trailing) & ((std::uint64_t{1} << count) - 1);
}

bool Bz2FindStreamEnd(const std::uint8_t* data, std::size_t length, std::uint32_t combinedCrc,
                      std::uint64_t& bitOffset) {
  const std::uint64_t totalBits = static_cast<std::uint64_t>(length) * 8;
  for (unsigned padding = 0; padding < 8; ++padding) {
    if (totalBits < Bz2StreamEndBits + padding) return false;
    const std::uint64_t at = totalBits - padding - Bz2StreamEndBits;
    // Padding 0 skips the read, which cannot take a count of 0.
    if (padding > 0 && Bz2ReadBits(data, totalBits - padding, padding) != 0) continue;
    if (Bz2ReadBits(data, at, Bz2MagicBits) == Bz2StreamEndMagic &&
        Bz2ReadBits(data, at + Bz2MagicBits, Bz2CrcBits) == combinedCrc) {
      bitOffset = at;
      return true;
    }
  }
  return false;
}

void TBz2BitWriter::Put(std::uint32_t value, unsigned count) {
  if (count == 0) return;
  std::uint64_t bits =
      (static_cast<std::uint64_t>(FPending) << count) | (value & ((std::uint64_t{1} << count) - 1));
  // At most 7 pending bits plus 32 new ones, hence the 64-bit value. With 3 pending and 8 added,
  // one byte goes out and 3 bits stay; the cast drops bits already written.
  unsigned bitCount = FPendingBits + count;
  while (bitCount >= 8) {
    bitCount -= 8;
    FOut.push_back(static_cast<char>(bits >> bitCount));
  }
  FPendingBits = bitCount;
  FPending = static_cast<std::uint32_t>(bits & ((1u << bitCount) - 1));
}

void TBz2BitWriter::Copy(const std::uint8_t* source, std::uint64_t bitOffset,
                         std::uint64_t bitCount) {
  // Up to the source's next byte boundary bit by bit, then whole source bytes, each split
  // across two output bytes when the output is not aligned.
  const unsigned lead = static_cast<unsigned>((8 - bitOffset % 8) % 8);
  if (lead > 0) {
    const unsigned count = bitCount < lead ? static_cast<unsigned>(bitCount) : lead;
    Put(static_cast<std::uint32_t>(Bz2ReadBits(source, bitOffset, count)), count);
    bitOffset += count;
    bitCount -= count;
  }
  const std::uint8_t* from = source + bitOffset / 8;
  const std::size_t whole = static_cast<std::size_t>(bitCount / 8);
  if (whole > 0) {
    const std::size_t at = FOut.size();
    FOut.resize(at + whole);
    char* to = FOut.data() + at;
    if (FPendingBits == 0) {
      std::memcpy(to, from, whole);
    } else {
      // With 3 bits pending, each output byte is those 3 bits and the top 5 of the source byte,
      // whose low 3 carry over. FPendingBits therefore stays the same.
      const unsigned keep = FPendingBits;
      std::uint32_t carry = FPending;
      for (std::size_t i = 0; i < whole; ++i) {
        to[i] = static_cast<char>((carry << (8 - keep)) | (from[i] >> keep));
        carry = from[i] & ((1u << keep) - 1);
      }
      FPending = carry;
    }
  }
  const unsigned tail = static_cast<unsigned>(bitCount % 8);
  // from[whole] is read only when bits remain in it, so nothing past the source's last needed byte
  // is touched.
  if (tail > 0) Put(static_cast<std::uint32_t>(from[whole] >> (8 - tail)), tail);
}

void TBz2BitWriter::Align() {
  if (FPendingBits > 0) Put(0, 8 - FPendingBits);
}
