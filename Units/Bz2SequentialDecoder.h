#pragma once
// libbz2's own streaming decoder over one bzip2 stream, started either at the stream's first
// byte or in the middle of it, at a block boundary.
//
// libbz2 is given a 64 KiB output buffer that it fills across calls, its ends at multiples of
// 64 KiB of the stream's output, as if it had decoded the whole stream with input to spare:
// a block that libbz2 finds corrupt while writing it out keeps only the output up to the last
// point where libbz2 returned, so this is what makes the bytes before such an error the same
// wherever the decoder started and however its input was split.
//
// libbz2 only decodes from a stream header. To start at a block, the decoder is first fed a
// bridge (Bz2Bridge.h) that brings libbz2 to that block with the combined CRC of the blocks
// before it; the bridge's partial last byte is merged with the first byte given to the
// decoder, every later byte goes to libbz2 unchanged, so byte counts map one to one, and the
// bridge's decoded bytes are dropped.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Units/Bz2Allocator.h"
#include "Units/Bz2Format.h"

// What one call of a decoder did with its input.
struct TBz2Step {
  std::size_t consumed = 0;  // bytes of this call's input that belong to the stream
  int status = 0;            // BZ_OK (0): more input wanted; BZ_STREAM_END (4); or the
                             // BZ_ error code of libbz2 for the stream
  bool stopped = false;      // the sink refused data; the stream takes nothing more
};

// Where a decoder starts inside a stream: the first bit of a block.
struct TBz2ResumePoint {
  std::uint64_t bitOffset = 0;    // from the stream's first byte; the decoder is given bytes
                                  // from the byte holding this bit
  int blockSize100k = 9;          // the digit of the stream's header
  std::uint32_t combinedCrc = 0;  // of every block before this one
};

class TBz2SequentialDecoder {
 public:
  // Decodes from the stream's header on; its first `skipBytes` decoded bytes are dropped.
  // With an `allocator` (borrowed: it outlives the decoder, and serves the calling thread
  // only), libbz2's arrays come from it, so that streams decoded one after another on a thread
  // reuse them; without one, libbz2 allocates its own.
  explicit TBz2SequentialDecoder(std::uint64_t skipBytes = 0, TBz2Allocator* allocator = nullptr);
  // Decodes from the block at `resume`, whose first decoded byte is byte `outputOffset` of
  // the stream's output; its first `skipBytes` decoded bytes are dropped (they were delivered
  // before). The first byte given is the one holding the block's first bit.
  TBz2SequentialDecoder(const TBz2ResumePoint& resume, std::uint64_t outputOffset,
                        std::uint64_t skipBytes);
  ~TBz2SequentialDecoder();
  TBz2SequentialDecoder(const TBz2SequentialDecoder&) = delete;
  TBz2SequentialDecoder& operator=(const TBz2SequentialDecoder&) = delete;

  // Hands `length` bytes to libbz2 and every byte it decodes from them to `sink`. After the
  // stream's end, an error or a stop, further calls take nothing and repeat the status.
  TBz2Step Decode(const std::uint8_t* data, std::size_t length, const Bz2Sink& sink);

  // Decoded bytes delivered to sinks, the dropped ones not counted.
  std::uint64_t TotalOut() const { return FDelivered; }

 private:
  struct TState;
  std::unique_ptr<TState> FState;  // libbz2's stream and its output buffer
  std::string FBridge;             // bytes still to feed before the caller's first byte
  std::uint8_t FBridgeLast = 0;    // the bridge's partial last byte, its bits leading
  unsigned FBridgeBits = 0;        // how many bits of it are the bridge's (0 to 7)
  std::uint64_t FSkip = 0;         // decoded bytes still to drop
  std::size_t FFill = 0;           // bytes of the output buffer libbz2 has written
  std::size_t FCapacity = 0;       // where the buffer's current round ends
  std::uint64_t FDelivered = 0;
  bool FStarted = false;  // the bridge went in with the first given byte
  bool FEnded = false;
  TBz2Step FLast;  // the status once ended

  // Feeds `length` bytes to libbz2 and passes on its output; false once the stream ended.
  bool Run(const std::uint8_t* data, std::size_t length, const Bz2Sink& sink);
  // The caller's bytes libbz2 has taken.
  std::uint64_t GivenIn() const;
};
