#pragma once
// Inputs and streams for the tests of the bzip2 block codec: data of the kinds the codec
// meets (text, random bytes, long runs), data whose every block carries a planted match of a
// marker in its table of used bytes, streams made by the bzip2 and lbzip2 tools, and libbz2's
// own decoding of a stream as the known answer.

#include <cstdint>
#include <random>
#include <string>

#include "Units/Bz2Format.h"

// Bytes of word-like text, random bytes and runs of one byte, in segments.
std::string MixedData(std::size_t length, std::uint32_t seed);

// Game-like data in 64 KiB segments: word text, random bytes (packed assets), bytes of a
// small alphabet, and now and then a run of zeros (padding).
std::string GameData(std::size_t length, std::uint32_t seed);

// Runs of one byte, each 20 to 99 bytes long, of random bytes: blocks whose decoded bytes are
// tens of times their compressed ones (a level 9 block decodes to about 11 MB).
std::string RunData(std::size_t length, std::uint32_t seed);

// Random bytes drawn from an alphabet chosen so that the table of used bytes that opens
// every block of the stream spells `marker` (Bz2BlockMagic or Bz2StreamEndMagic) at bit 105
// of the block: a match inside compressed data.
std::string PlantedData(std::size_t length, std::uint64_t marker, std::uint32_t seed);

// `data` compressed by a command line tool ("bzip2 -9", "lbzip2 -n 4 -3", ...).
std::string CompressWithTool(const std::string& command, const std::string& data);

struct TBz2Outcome {
  std::string output;        // every byte decoded
  int status = 0;            // BZ_STREAM_END, the BZ_ error, or BZ_OK when the input ran out
  std::size_t consumed = 0;  // input bytes taken; compared only at the stream end
};

// What libbz2's streaming decoder alone makes of `stream`, given all at once.
TBz2Outcome DecodeWithLibbz2(const std::string& stream);

// Splits for feeding a decoder: single bytes, small and large pieces, and everything at once.
std::size_t RandomChunk(std::mt19937& random, std::size_t left);
