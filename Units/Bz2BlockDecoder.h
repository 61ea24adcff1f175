#pragma once
// Decodes one bzip2 stream on a pool of worker threads, block by block, and hands the
// decoded bytes over in stream order; what reaches the sink, and the error that ends a bad
// stream, are exactly what libbz2's sequential decoder gives for the same bytes.
//
// How it works. Compressed bytes arrive in chunks of any size. The boundary finder marks every
// block magic and stream-end marker; the bits from one block magic to the next match are cut
// out as a block and queued. Workers (named "bz2-decode-N", started with the first block)
// decode each behind a bridge of one block of CRC 0 that ends the cut on a byte boundary
// (Bz2Bridge.h) and before a stream end with the matching combined CRC; the caller's thread
// passes their output to the sink, head block first, while later blocks are still decoding.
// When a block's output starts, libbz2 has read exactly up to the cut if the block ends
// there, and then its bytes are the ones libbz2 gives for the whole stream; if it has read
// further, the cut was a match inside compressed data and the block fails before anything
// is handed over. Until a block is verified, its output is handed over only up to the last
// multiple of 64 KiB of the stream's output, as much as libbz2 would show were the block
// corrupt. The combined CRC of the handed-over blocks is checked at the stream end.
// Anything else - a block that fails (damage, or a match that was compressed data), a piece
// that grows past the largest block, a wrong combined CRC, a header that is not "BZh1" to
// "BZh9" - hands the rest of the stream, from the first block not yet handed over, to
// TBz2SequentialDecoder, which then gives the same bytes and the same error libbz2 alone
// would. After that the stream stays sequential.
//
// Lifecycle: header -> blocks (parallel) -> ended; or header/blocks -> sequential -> ended.
// Ended means the stream end, an error, or a stop by the sink.
//
// Memory. With B = blocksInFlight, W = workers, S = outputBudget and the block size digit L,
// at most
//   B x M                             compressed blocks in flight
//   + B x 1.25 MiB + S + W x 256 KiB  their decoded output not yet handed over
//   + M + one chunk                   the block being cut
//   + W x (L x 400 kB + 64 kB + M)    libbz2's decoder state and the wrapped block per worker
// where M = Bz2MaxBlockBits(L) / 8 (2.3 MB for L = 9) bounds a compressed block. A block's
// output is held in 256 KiB pieces. Each block may hold 1 MiB not yet handed over; beyond
// that the blocks share S (32 MiB unless the options say otherwise), so that blocks whose
// output is far larger than their input (long runs) still decode side by side, and a worker
// whose block holds its 1 MiB waits while the shared part is used up. The head block can
// always go on, so the caller never waits for a block that waits for it. Typical blocks of
// level 9 take about 0.9 MB compressed and decoded each, which puts 8 workers with 16 blocks
// in flight near 65 MB; the worst case for 16 workers and 32 blocks is about 280 MB. Nothing
// depends on the stream's length.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Units/Bz2BoundaryFinder.h"
#include "Units/Bz2Format.h"
#include "Units/Bz2SequentialDecoder.h"

struct TBz2DecoderOptions {
  unsigned workers = 0;         // decoding threads; 0: one per logical processor
  unsigned blocksInFlight = 0;  // blocks cut and not yet handed over; 0: two per worker
  // Decoded bytes that blocks in flight may hold beyond 1 MiB each, together; 0: 32 MiB.
  std::size_t outputBudget = 0;
};

// A block handed over whole: a journal of these lets a later run resume after any of them.
struct TBz2BlockRecord {
  std::uint64_t bitOffset = 0;     // the block's first bit, from the stream's first byte
  std::uint64_t endBitOffset = 0;  // the first bit after it (the next block or the stream end)
  std::uint64_t decodedLength = 0;
  std::uint32_t combinedCrc = 0;  // of this block and every one before it
};

class TBz2BlockDecoder {
 public:
  // Decodes a stream from its header.
  explicit TBz2BlockDecoder(const TBz2DecoderOptions& options = {});
  // Decodes from the block at `resume`; the first byte given holds its first bit.
  TBz2BlockDecoder(const TBz2ResumePoint& resume, const TBz2DecoderOptions& options = {});
  // Stops the workers; output not yet handed over is dropped.
  ~TBz2BlockDecoder();
  TBz2BlockDecoder(const TBz2BlockDecoder&) = delete;
  TBz2BlockDecoder& operator=(const TBz2BlockDecoder&) = delete;

  // Takes `length` compressed bytes and passes decoded bytes to `sink`, as many as are ready,
  // waiting only while the blocks in flight are at their limit. `consumed` is `length` until
  // the stream ends inside the chunk; then it counts the stream's bytes, and the rest belongs
  // to whatever follows the stream. After the end further calls take nothing.
  TBz2Step Decode(const std::uint8_t* data, std::size_t length, const Bz2Sink& sink);

  // No more input comes: passes on everything libbz2 would have given for the bytes so far
  // (every block before the point where they stop) and reports its status: BZ_OK for a
  // stream that is merely cut short.
  TBz2Step Finish(const Bz2Sink& sink);

  // Called on the caller's thread after a block's last byte went to the sink.
  void OnBlock(std::function<void(const TBz2BlockRecord&)> observer) {
    FObserver = std::move(observer);
  }

  // The header's block size digit (1 to 9), for a resume point; 0 before the header is read.
  int BlockSize100k() const { return FBlockSize100k; }
  // Bytes given that belong to the stream, as libbz2's total_in counts them.
  std::uint64_t TotalIn() const { return FTaken; }
  std::uint64_t TotalOut() const { return FTotalOut; }

 private:
  struct TPiece;
  // Decoded bytes of a block; the buffer is not cleared before libbz2 writes it.
  struct TChunk {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
  };
  enum class TPhase { Header, Blocks, Sequential, Ended };
  enum class TWait { Ready, BelowLimit, All };

  TBz2DecoderOptions FOptions;
  TPhase FPhase = TPhase::Header;
  bool FWholeStream = true;       // started at the header, not at a resume point
  std::uint64_t FOriginByte = 0;  // the stream byte of the first byte given
  int FBlockSize100k = 0;
  std::string FHeader;             // the header bytes seen so far
  std::uint32_t FCombinedCrc = 0;  // of the blocks handed over
  std::uint64_t FTaken = 0;        // bytes given to the stream so far
  std::uint64_t FTotalOut = 0;
  TBz2Step FEnd;  // the status once ended
  std::function<void(const TBz2BlockRecord&)> FObserver;

  // The block being cut: bytes from the one holding its first bit.
  std::uint64_t FCurrentStart = 0;  // stream bit
  std::vector<std::uint8_t> FCurrent;
  bool FCurrentConfirmed = false;           // a magic was found at its first bit
  TBz2BoundaryFinder FFinder;               // over FCurrent
  std::optional<std::uint64_t> FStreamEnd;  // stream bit of a stream-end match awaiting its CRC

  // The head block's output taken from its worker and not yet handed over.
  std::deque<TChunk> FHeadOutput;
  std::size_t FHeadOffset = 0;  // bytes of its first piece handed over

  std::unique_ptr<TBz2SequentialDecoder> FSequential;  // once the stream went sequential
  std::uint64_t FSequentialBase = 0;                   // given-byte index of its first byte
  std::uint64_t FSequentialTaken = 0;                  // bytes it took

  // Shared with the workers, under FLock.
  std::deque<std::unique_ptr<TPiece>> FInFlight;  // cut blocks in stream order, owned here
  std::deque<TPiece*> FQueue;                     // not yet taken by a worker
  std::size_t FSharedHeld = 0;  // output held beyond each block's own share, all blocks
  bool FStopping = false;
  std::mutex FLock;
  std::condition_variable FWorkReady;      // workers: a block queued, or stopping
  std::condition_variable FRoomReady;      // workers: output taken, or stopping
  std::condition_variable FProgressReady;  // the caller: output or a finished block
  std::vector<std::thread> FWorkers;

  unsigned Workers() const;
  unsigned Limit() const;
  std::size_t Budget() const;
  std::size_t Share() const;                   // what each block may hold in any case
  std::size_t Excess(std::size_t held) const;  // what a block holding `held` takes of the budget
  // Whether a worker whose block holds `held` bytes may add more (under FLock).
  bool HasRoom(std::size_t held) const;
  void StartBlocks(std::uint64_t startBit);
  // Appends given bytes to the block being cut and cuts what the matches allow; false once
  // the stream left the block phase.
  bool Cut(const std::uint8_t* data, std::size_t length, std::size_t& used, const Bz2Sink& sink);
  void Dispatch(std::uint64_t endBit);
  // Hands over finished output of the head blocks; false when the stream left the block phase.
  bool Deliver(TWait wait, const Bz2Sink& sink);
  // Passes the head block's output to the sink, as far as is safe before it is finished.
  bool HandOver(TPiece& head, bool finished, const Bz2Sink& sink);
  bool ResolveStreamEnd(const Bz2Sink& sink);
  // Hands the rest of the stream, from the first block not handed over, to the sequential
  // decoder and feeds it every byte kept.
  void GoSequential(const Bz2Sink& sink);
  void FeedSequential(const std::uint8_t* data, std::size_t length, const Bz2Sink& sink);
  void End(const TBz2Step& step);
  void StopWorkers();
  void Work(unsigned index);
  void DecodePiece(TPiece& piece, std::string& wrapped, void* allocator);
};
