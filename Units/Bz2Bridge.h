#pragma once
// A bridge into the middle of a bzip2 stream: the header "BZh<size>" and small blocks of its
// own, made with libbz2, whose combined CRC is chosen (four bytes of a block are solved for
// its CRC) and whose length in bits ends them a chosen number of bits into their last byte
// (a second block, of CRC 0, picked from eight made once, sets that length).
//
// libbz2 decodes only from a header. A bridge whose combined CRC is that of the blocks
// before a block boundary, followed by the stream's bits from that boundary, brings libbz2 to
// the boundary in the state the whole stream would have left it in; the bridge's own decoded
// bytes come first and are dropped. Ending the bridge at the boundary's bit position within
// its byte lets every byte after the first go to libbz2 unchanged.

#include <cstdint>
#include <string>

struct TBz2Bridge {
  std::string bytes;                // the last byte holds `partialBits` leading bits when not 0
  unsigned partialBits = 0;         // 0 to 7
  std::uint64_t decodedLength = 0;  // bytes the bridge's blocks decode to
  std::uint32_t combinedCrc = 0;    // of the bridge's blocks

  std::uint64_t Bits() const { return bytes.size() * 8 - (partialBits == 0 ? 0 : 8 - partialBits); }
};

// The bridge for a stream of `blockSize100k` whose blocks have the combined CRC
// `combinedCrc` and end `endShift` bits into a byte.
TBz2Bridge MakeBz2Bridge(int blockSize100k, unsigned endShift, std::uint32_t combinedCrc);

// Bridges of one block of CRC 0, made once for each size and shift; safe to call from any
// thread.
const TBz2Bridge& Bz2AlignmentBridge(int blockSize100k, unsigned endShift);
