// Fuzzes the boundary finder and the block decoder with mutated streams, random chunk splits
// and output budgets. The first two bytes of an input choose the splits; the rest is the stream. Each
// match of the finder is checked against a bit-by-bit search, and the decoder's output and
// end against libbz2 alone; any difference aborts.

#include "platform/CurlAndBzip2.h"

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Units/Bz2BlockDecoder.h"
#include "Units/Bz2BoundaryFinder.h"
#include "Units/Bz2Format.h"

// The program's assertion shows a message box; here a failed check is a finding.
[[noreturn]] void AssertionFailure(const char*, int) { std::abort(); }

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::size_t Chunk(std::mt19937& random, std::size_t left) {
  std::size_t size = 0;
  switch (random() % 4) {
    case 0: size = 1; break;
    case 1: size = 1 + random() % 16; break;
    case 2: size = 1 + random() % 4096; break;
    default: size = left; break;
  }
  return size < left ? size : left;
}

void FuzzFinder(const std::uint8_t* data, std::size_t size, std::mt19937& random) {
  // Every bit position compared in full, through a window of the last 48 bits.
  std::vector<TBz2Boundary> expected;
  std::uint64_t window = 0;
  for (std::uint64_t bit = 0; bit < size * 8; ++bit) {
    window = ((window << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1)) & ((1ull << 48) - 1);
    if (bit + 1 < Bz2MagicBits) continue;
    const std::uint64_t at = bit + 1 - Bz2MagicBits;
    if (window == Bz2BlockMagic) expected.push_back({at, TBz2Marker::Block});
    if (window == Bz2StreamEndMagic) expected.push_back({at, TBz2Marker::StreamEnd});
  }
  TBz2BoundaryFinder finder;
  std::size_t found = 0;
  for (std::size_t visible = 0; visible < size;) {
    visible += Chunk(random, size - visible);
    while (auto match = finder.Next(data, visible)) {
      Check(found < expected.size());
      Check(match->bitOffset == expected[found].bitOffset);
      Check(match->marker == expected[found].marker);
      ++found;
    }
  }
  Check(found == expected.size());
}

struct TOutcome {
  std::string output;
  int status = BZ_OK;
  std::size_t consumed = 0;
};

// Inputs that decode to more than this are left alone: they only make the run slower.
constexpr std::size_t OutputLimit = 1 << 20;

TOutcome Libbz2(const std::uint8_t* data, std::size_t size) {
  bz_stream stream{};
  Check(BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK);
  TOutcome outcome;
  std::vector<char> buffer(65536);
  stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
  stream.avail_in = static_cast<unsigned>(size);
  for (;;) {
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<unsigned>(buffer.size());
    outcome.status = BZ2_bzDecompress(&stream);
    outcome.output.append(buffer.data(), buffer.size() - stream.avail_out);
    if (outcome.status != BZ_OK || (stream.avail_in == 0 && stream.avail_out > 0)) break;
    if (outcome.output.size() > OutputLimit) break;
  }
  outcome.consumed = size - stream.avail_in;
  BZ2_bzDecompressEnd(&stream);
  return outcome;
}

void FuzzDecoder(const std::uint8_t* data, std::size_t size, std::mt19937& random) {
  const TOutcome expected = Libbz2(data, size);
  if (expected.output.size() > OutputLimit) return;
  TOutcome actual;
  // Output budgets from one byte (every block waits for the caller) to more than any input
  // here needs.
  constexpr std::size_t Budgets[] = {1, 70000, 1 << 20};
  TBz2BlockDecoder decoder(TBz2DecoderOptions{2, 3, Budgets[random() % 3]});
  const Bz2Sink sink = [&actual](std::span<const char> bytes) {
    actual.output.append(bytes.data(), bytes.size());
    return true;
  };
  TBz2Step step;
  for (std::size_t at = 0; at < size;) {
    const std::size_t chunk = Chunk(random, size - at);
    step = decoder.Decode(data + at, chunk, sink);
    Check(step.consumed <= chunk);
    actual.consumed += step.consumed;
    at += chunk;
    if (step.status != BZ_OK) break;
    Check(step.consumed == chunk);
  }
  if (step.status == BZ_OK) step = decoder.Finish(sink);
  Check(step.status == expected.status);
  Check(actual.output == expected.output);
  if (expected.status == BZ_STREAM_END) Check(actual.consumed == expected.consumed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::mt19937 random(static_cast<unsigned>(data[0]) << 8 | data[1]);
  FuzzFinder(data + 2, size - 2, random);
  FuzzDecoder(data + 2, size - 2, random);
  return 0;
}
