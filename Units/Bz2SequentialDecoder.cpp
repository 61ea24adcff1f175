/*
 * Feeds bzip2 bytes to libbz2 and hands the decoded bytes to a sink, dropping the first FSkip of
 * them. Decode puts the bridge ahead of the caller's first byte when the decoder starts at a
 * block; Run then loops over libbz2 until neither input nor pending output is left. Once Run has
 * set FEnded, Decode answers from FLast and no longer calls libbz2.
 */
#include "Bz2SequentialDecoder.h"

#include "platform/CurlAndBzip2.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "Units/Bz2Bridge.h"
#include "vcl/Assert.h"

namespace {

constexpr const char* Unit = "Units\\Bz2SequentialDecoder";
constexpr std::size_t OutputSize = 65536;
// Room for the bridge block's bytes ahead of the first round.
constexpr std::size_t BridgeRoom = 1024;

}  // namespace

struct TBz2SequentialDecoder::TState {
  bz_stream stream{};
  std::vector<char> output = std::vector<char>(OutputSize + BridgeRoom);
};

TBz2SequentialDecoder::TBz2SequentialDecoder(std::uint64_t skipBytes, TBz2Allocator* allocator)
    : FState(std::make_unique<TState>()), FSkip(skipBytes), FCapacity(OutputSize), FStarted(true) {
  if (allocator != nullptr) {
    FState->stream.bzalloc = &TBz2Allocator::Allocate;
    FState->stream.bzfree = &TBz2Allocator::Release;
    FState->stream.opaque = allocator;
  }
  LAUNCHER_ASSERT(BZ2_bzDecompressInit(&FState->stream, 0, 0) == BZ_OK, Unit);
}

TBz2SequentialDecoder::TBz2SequentialDecoder(const TBz2ResumePoint& resume,
                                             std::uint64_t outputOffset, std::uint64_t skipBytes)
    : TBz2SequentialDecoder(0) {
  const TBz2Bridge bridge = MakeBz2Bridge(
      resume.blockSize100k, static_cast<unsigned>(resume.bitOffset % 8), resume.combinedCrc);
  FBridge = bridge.bytes;
  FBridgeBits = bridge.partialBits;
  if (FBridgeBits > 0) {
    // Merged with the first given byte instead.
    FBridgeLast = static_cast<std::uint8_t>(FBridge.back());
    FBridge.pop_back();
  }
  FSkip = bridge.decodedLength + skipBytes;
  LAUNCHER_ASSERT(bridge.decodedLength <= BridgeRoom, Unit);
  // The first round ends where the stream's own output reaches a multiple of 64 KiB. With
  // outputOffset 100000 the remainder is 34464, so 31072 bytes fit, up to output byte 131072; the
  // bridge's decoded bytes take extra room in front of them.
  FCapacity =
      static_cast<std::size_t>(bridge.decodedLength + OutputSize - outputOffset % OutputSize);
  FStarted = false;
}

TBz2SequentialDecoder::~TBz2SequentialDecoder() { BZ2_bzDecompressEnd(&FState->stream); }

bool TBz2SequentialDecoder::Run(const std::uint8_t* data, std::size_t length, const Bz2Sink& sink) {
  bz_stream& stream = FState->stream;
  std::vector<char>& output = FState->output;
  bool outputPending = false;  // a call that filled the buffer may hold more output
  while (length > 0 || stream.avail_in > 0 || outputPending) {
    if (stream.avail_in == 0 && length > 0) {
      // libbz2 counts its input in 32 bits per call.
      const std::size_t part = std::min<std::size_t>(length, std::numeric_limits<unsigned>::max());
      stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
      stream.avail_in = static_cast<unsigned>(part);
      data += part;
      length -= part;
    }
    // Wrapping before the call rather than after it means libbz2 is never called with avail_out 0.
    // Later rounds are a plain 64 KiB, since only the first holds bridge output.
    if (FFill == FCapacity) {
      FFill = 0;
      FCapacity = OutputSize;
    }
    stream.next_out = output.data() + FFill;
    stream.avail_out = static_cast<unsigned>(FCapacity - FFill);
    const int status = BZ2_bzDecompress(&stream);
    outputPending = stream.avail_out == 0;
    const char* from = output.data() + FFill;
    std::size_t produced = FCapacity - FFill - stream.avail_out;
    FFill += produced;
    const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(FSkip, produced));
    FSkip -= dropped;
    produced -= dropped;
    if (produced > 0) {
      FDelivered += produced;
      if (!sink(std::span<const char>(from + dropped, produced))) {
        FEnded = true;
        FLast.status = status;
        FLast.stopped = true;
        return false;
      }
    }
    // BZ_STREAM_END leaves here too, after the last bytes went to the sink; input libbz2 did not
    // take stays uncounted in total_in.
    if (status != BZ_OK) {
      FEnded = true;
      FLast.status = status;
      return false;
    }
  }
  return true;
}

std::uint64_t TBz2SequentialDecoder::GivenIn() const {
  const std::uint64_t in = (static_cast<std::uint64_t>(FState->stream.total_in_hi32) << 32) |
                           FState->stream.total_in_lo32;
  // FBridge holds only whole bridge bytes, so the merged byte counts as the caller's first. The
  // max keeps the result at 0, instead of wrapping, while libbz2 is still inside the bridge.
  return std::max<std::uint64_t>(in, FBridge.size()) - FBridge.size();
}

TBz2Step TBz2SequentialDecoder::Decode(const std::uint8_t* data, std::size_t length,
                                       const Bz2Sink& sink) {
  if (FEnded) return TBz2Step{0, FLast.status, FLast.stopped};
  if (length == 0) return TBz2Step{};
  const std::uint64_t before = GivenIn();
  if (!FStarted) {
    FStarted = true;
    // The bridge, ending in its partial byte merged with the low bits of the first byte.
    std::string first = FBridge;
    // With 3 bridge bits the mask is 0x1F: the top three bits come from FBridgeLast, the low five
    // from the caller's byte. With 0 bits the mask is 0xFF and FBridgeLast is 0, so the byte
    // passes unchanged.
    const auto low = static_cast<std::uint8_t>(0xFFu >> FBridgeBits);
    first.push_back(static_cast<char>(FBridgeLast | (data[0] & low)));
    if (Run(reinterpret_cast<const std::uint8_t*>(first.data()), first.size(), sink))
      Run(data + 1, length - 1, sink);
  } else {
    Run(data, length, sink);
  }
  return TBz2Step{static_cast<std::size_t>(GivenIn() - before), FEnded ? FLast.status : BZ_OK,
                  FLast.stopped};
}
