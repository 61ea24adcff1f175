#include "Bz2BoundaryFinder.h"

#include <array>

#include "Units/Bz2Format.h"

namespace {

constexpr std::array<std::uint64_t, 2> Patterns = {Bz2BlockMagic, Bz2StreamEndMagic};

// The byte pair that a pattern starting `shift` bits into byte i leaves in bytes i+1 and i+2.
constexpr unsigned PairAt(std::uint64_t pattern, unsigned shift) {
  return static_cast<unsigned>((pattern >> (24 + shift)) & 0xFFFF);
}

// One bit per byte pair: set when some pattern at some shift leaves that pair.
constexpr std::array<std::uint8_t, 65536 / 8> MakePairTable() {
  std::array<std::uint8_t, 65536 / 8> table{};
  for (std::uint64_t pattern : Patterns) {
    for (unsigned shift = 0; shift < 8; ++shift) {
      const unsigned pair = PairAt(pattern, shift);
      table[pair / 8] = static_cast<std::uint8_t>(table[pair / 8] | (1u << (pair % 8)));
    }
  }
  return table;
}

constexpr std::array<std::uint8_t, 65536 / 8> PairTable = MakePairTable();

}  // namespace

std::optional<TBz2Boundary> TBz2BoundaryFinder::Next(const std::uint8_t* data, std::size_t length) {
  if (length < 6) return std::nullopt;
  // A match starting in byte i needs bytes up to i+5, or i+6 when it is not byte-aligned:
  // the table decides every start in bytes up to length-7, and the last byte-aligned start
  // is checked on its own.
  if (length == 6) return Last(data, length);
  const std::size_t lastByte = length - 7;
  for (std::size_t i = FFromBit / 8; i <= lastByte; ++i) {
    const unsigned pair = (static_cast<unsigned>(data[i + 1]) << 8) | data[i + 2];
    if ((PairTable[pair / 8] & (1u << (pair % 8))) == 0) continue;
    const std::uint64_t window = Bz2ReadBits(data, static_cast<std::uint64_t>(i) * 8, 56);
    for (unsigned shift = 0; shift < 8; ++shift) {
      const std::uint64_t at = static_cast<std::uint64_t>(i) * 8 + shift;
      if (at < FFromBit) continue;
      const std::uint64_t bits = (window >> (8 - shift)) & ((std::uint64_t{1} << 48) - 1);
      for (std::size_t kind = 0; kind < Patterns.size(); ++kind) {
        if (bits != Patterns[kind]) continue;
        FFromBit = at + 1;
        return TBz2Boundary{at, kind == 0 ? TBz2Marker::Block : TBz2Marker::StreamEnd};
      }
    }
  }
  if (FFromBit < static_cast<std::uint64_t>(lastByte + 1) * 8)
    FFromBit = static_cast<std::uint64_t>(lastByte + 1) * 8;
  return Last(data, length);
}

std::optional<TBz2Boundary> TBz2BoundaryFinder::Last(const std::uint8_t* data, std::size_t length) {
  const std::uint64_t at = (static_cast<std::uint64_t>(length) - 6) * 8;
  if (FFromBit > at) return std::nullopt;
  FFromBit = at + 1;
  const std::uint64_t bits = Bz2ReadBits(data, at, Bz2MagicBits);
  for (std::size_t kind = 0; kind < Patterns.size(); ++kind) {
    if (bits == Patterns[kind])
      return TBz2Boundary{at, kind == 0 ? TBz2Marker::Block : TBz2Marker::StreamEnd};
  }
  return std::nullopt;
}
