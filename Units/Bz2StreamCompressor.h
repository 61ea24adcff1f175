#pragma once
// Compresses one stream into one standard bzip2 stream with its blocks compressed on worker
// threads, byte for byte the stream a single libbz2 compressor makes of the same input at
// the same block size and work factor.
//
// The block splitter cuts the input where libbz2 would end each block; workers (named
// "bz2-pack-N", started with the first block) compress each block alone with libbz2 into a
// one-block stream, and the caller's thread stitches their blocks together in order at bit
// level, behind one header and before one stream end with the combined CRC.
//
// Memory: at most blocksInFlight blocks of input (100,000 x size bytes each) and their
// compressed form, plus libbz2's compressor state per worker (about 400 kB + 8 x 100,000 x
// size bytes: 7.6 MB at size 9).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Units/Bz2BlockSplitter.h"
#include "Units/Bz2Format.h"

struct TBz2CompressorOptions {
  int blockSize100k = 9;
  int workFactor = 0;           // libbz2's; 0 is its default of 30
  unsigned workers = 0;         // 0: one per logical processor
  unsigned blocksInFlight = 0;  // 0: two per worker
};

class TBz2StreamCompressor {
 public:
  // Receives the compressed stream in order, on the caller's thread; may throw, and the
  // exception leaves Write or Finish.
  using TOutput = std::function<void(std::span<const char>)>;

  explicit TBz2StreamCompressor(TOutput output, const TBz2CompressorOptions& options = {});
  // Stops the workers; a stream not finished is dropped.
  ~TBz2StreamCompressor();
  TBz2StreamCompressor(const TBz2StreamCompressor&) = delete;
  TBz2StreamCompressor& operator=(const TBz2StreamCompressor&) = delete;

  // Takes input of any split; waits while the blocks in flight are at their limit.
  void Write(const std::uint8_t* data, std::size_t length);
  // Compresses what is left and writes the stream end. Call once, after the last Write.
  void Finish();

 private:
  struct TBlock {
    std::vector<std::uint8_t> input;
    std::string stream;  // the block alone as a one-block stream, once compressed
    bool done = false;   // under FLock
    std::exception_ptr error;
  };

  TOutput FOutput;
  TBz2CompressorOptions FOptions;
  TBz2BlockSplitter FSplitter;
  std::vector<std::uint8_t> FInput;  // of the block being filled
  std::string FStitched;             // complete bytes of the stream not yet output
  TBz2BitWriter FWriter{FStitched};
  std::uint32_t FCombinedCrc = 0;

  std::deque<std::unique_ptr<TBlock>> FInFlight;  // in stream order, owned here
  std::deque<TBlock*> FQueue;                     // not yet taken by a worker
  bool FStopping = false;
  std::mutex FLock;
  std::condition_variable FWorkReady;
  std::condition_variable FBlockDone;
  std::vector<std::thread> FWorkers;

  unsigned Workers() const;
  void Dispatch();
  void StitchHead();
  void Flush(bool all);
  void Work(unsigned index);
};
