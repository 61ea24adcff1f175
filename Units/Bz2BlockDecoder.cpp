#include "Bz2BlockDecoder.h"

#include "platform/CurlAndBzip2.h"
#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "Units/Bz2Allocator.h"
#include "Units/Bz2Bridge.h"
#include "platform/SystemInfo.h"
#include "vcl/Assert.h"

namespace {

constexpr const char* Unit = "Units\\Bz2BlockDecoder";
constexpr std::size_t OutputChunk = 256 * 1024;
// Decoded bytes a block may hold in any case before its worker waits for the caller to take
// them; more only from the budget the blocks share.
constexpr std::size_t OutputHeld = 1024 * 1024;
constexpr std::size_t DefaultOutputBudget = 32 * 1024 * 1024;
// Given bytes appended to the block being cut at a time, so that cutting copies little.
constexpr std::size_t SliceSize = 64 * 1024;

const char* const HeaderText = "BZh";

// The output buffer of libbz2 in the sequential decoder: a block found corrupt keeps what it
// wrote up to a multiple of this.
constexpr std::uint64_t HandOverUnit = 65536;

}  // namespace

// One cut block. The worker that decodes it and the caller share the fields marked so,
// under the decoder's lock.
struct TBz2BlockDecoder::TPiece {
  std::uint64_t startBit = 0;  // stream bits
  std::uint64_t endBit = 0;
  std::vector<std::uint8_t> bytes;  // from the byte holding startBit to the one holding endBit-1
  std::uint32_t storedCrc = 0;
  // Shared:
  bool taken = false;     // a worker decodes it
  bool released = false;  // its output is what libbz2 gives there, and may be handed over
  bool finished = false;  // decoded whole and verified
  bool failed = false;
  std::deque<TChunk> output;
  std::size_t held = 0;  // bytes in `output`
  // The caller's:
  std::uint64_t delivered = 0;
};

TBz2BlockDecoder::TBz2BlockDecoder(const TBz2DecoderOptions& options) : FOptions(options) {}

TBz2BlockDecoder::TBz2BlockDecoder(const TBz2ResumePoint& resume, const TBz2DecoderOptions& options)
    : FOptions(options),
      FWholeStream(false),
      FOriginByte(resume.bitOffset / 8),
      FBlockSize100k(resume.blockSize100k),
      FCombinedCrc(resume.combinedCrc) {
  if (FBlockSize100k < 1 || FBlockSize100k > 9) {
    // No stream has such a header: libbz2 says so on the bridge.
    FPhase = TPhase::Sequential;
    FSequential = std::make_unique<TBz2SequentialDecoder>(resume, 0, 0);
    return;
  }
  FPhase = TPhase::Blocks;
  StartBlocks(resume.bitOffset);
}

TBz2BlockDecoder::~TBz2BlockDecoder() { StopWorkers(); }

unsigned TBz2BlockDecoder::Workers() const {
  return FOptions.workers != 0 ? FOptions.workers : std::max(1u, GetLogicalProcessorCount());
}

unsigned TBz2BlockDecoder::Limit() const {
  return FOptions.blocksInFlight != 0 ? FOptions.blocksInFlight : 2 * Workers();
}

std::size_t TBz2BlockDecoder::Budget() const {
  return FOptions.outputBudget != 0 ? FOptions.outputBudget : DefaultOutputBudget;
}

std::size_t TBz2BlockDecoder::Share() const { return std::min(OutputHeld, Budget()); }

std::size_t TBz2BlockDecoder::Excess(std::size_t held) const {
  return held - std::min(held, Share());
}

bool TBz2BlockDecoder::HasRoom(std::size_t held) const {
  return held < Share() || FSharedHeld < Budget();
}

void TBz2BlockDecoder::StartBlocks(std::uint64_t startBit) {
  FCurrentStart = startBit;
  FCurrent.clear();
  FCurrentConfirmed = false;
  FFinder.SeekTo(startBit % 8);
}

TBz2Step TBz2BlockDecoder::Decode(const std::uint8_t* data, std::size_t length,
                                  const Bz2Sink& sink) {
  if (FPhase == TPhase::Ended) return TBz2Step{0, FEnd.status, FEnd.stopped};
  const std::uint64_t before = FTaken;
  std::size_t used = 0;
  while (FPhase == TPhase::Header && used < length) {
    const char byte = static_cast<char>(data[used++]);
    ++FTaken;
    const std::size_t at = FHeader.size();
    FHeader.push_back(byte);
    if (at < 3 ? byte != HeaderText[at] : (byte < '1' || byte > '9')) {
      GoSequential(sink);  // libbz2 refuses the header itself
    } else if (at == 3) {
      FBlockSize100k = byte - '0';
      FPhase = TPhase::Blocks;
      StartBlocks(Bz2HeaderBits);
    }
  }
  if (FPhase == TPhase::Blocks) Cut(data, length, used, sink);
  if (FPhase == TPhase::Sequential && used < length)
    FeedSequential(data + used, length - used, sink);
  const std::uint64_t taken = std::max(FTaken, before) - before;
  return TBz2Step{static_cast<std::size_t>(std::min<std::uint64_t>(taken, length)),
                  FPhase == TPhase::Ended ? FEnd.status : BZ_OK,
                  FPhase == TPhase::Ended && FEnd.stopped};
}

TBz2Step TBz2BlockDecoder::Finish(const Bz2Sink& sink) {
  if (FPhase == TPhase::Header && !FHeader.empty()) GoSequential(sink);
  if (FPhase == TPhase::Blocks && Deliver(TWait::All, sink)) {
    // Every block cut so far is handed over; what follows them goes to libbz2 as it is.
    FStreamEnd.reset();
    GoSequential(sink);
  }
  if (FPhase == TPhase::Ended) return TBz2Step{0, FEnd.status, FEnd.stopped};
  return TBz2Step{};
}

bool TBz2BlockDecoder::Cut(const std::uint8_t* data, std::size_t length, std::size_t& used,
                           const Bz2Sink& sink) {
  const std::uint64_t longest = (Bz2MaxBlockBits(FBlockSize100k) + Bz2StreamEndBits) / 8 + 16;
  while (used < length) {
    const std::size_t slice = std::min(SliceSize, length - used);
    FCurrent.insert(FCurrent.end(), data + used, data + used + slice);
    used += slice;
    FTaken += slice;
    for (;;) {
      if (FStreamEnd) {
        if (!ResolveStreamEnd(sink)) return false;
        break;
      }
      const std::optional<TBz2Boundary> match = FFinder.Next(FCurrent.data(), FCurrent.size());
      if (!match) {
        if (FCurrent.size() > longest) {
          GoSequential(sink);  // longer than any block: only libbz2 can say what it is
          return false;
        }
        if (!Deliver(TWait::Ready, sink)) return false;
        break;
      }
      const std::uint64_t at = FCurrentStart / 8 * 8 + match->bitOffset;
      if (!FCurrentConfirmed) {
        if (at != FCurrentStart) {
          GoSequential(sink);  // no block starts where one must
          return false;
        }
        if (match->marker == TBz2Marker::StreamEnd) {
          FStreamEnd = at;
        } else {
          FCurrentConfirmed = true;
        }
        continue;
      }
      Dispatch(at);
      if (match->marker == TBz2Marker::StreamEnd) FStreamEnd = at;
      if (!Deliver(FInFlight.size() >= Limit() ? TWait::BelowLimit : TWait::Ready, sink))
        return false;
    }
  }
  return true;
}

void TBz2BlockDecoder::Dispatch(std::uint64_t endBit) {
  auto piece = std::make_unique<TPiece>();
  piece->startBit = FCurrentStart;
  piece->endBit = endBit;
  const std::uint64_t base = FCurrentStart / 8 * 8;
  const auto holding = static_cast<std::size_t>((endBit - base + 7) / 8);
  const auto next = static_cast<std::size_t>((endBit - base) / 8);
  std::vector<std::uint8_t> rest(FCurrent.begin() + static_cast<std::ptrdiff_t>(next),
                                 FCurrent.end());
  FCurrent.resize(holding);
  piece->bytes = std::move(FCurrent);
  FCurrent = std::move(rest);
  // A piece too short for its CRC cannot decode; its CRC stays 0.
  if (endBit - FCurrentStart >= Bz2MagicBits + Bz2CrcBits)
    piece->storedCrc = static_cast<std::uint32_t>(
        Bz2ReadBits(piece->bytes.data(), FCurrentStart % 8 + Bz2MagicBits, Bz2CrcBits));
  FCurrentStart = endBit;
  FCurrentConfirmed = true;
  FFinder.SeekTo(endBit % 8 + 1);

  if (FWorkers.empty()) {
    const unsigned count = Workers();
    for (unsigned i = 0; i < count; ++i) FWorkers.emplace_back([this, i] { Work(i); });
  }
  {
    const std::lock_guard<std::mutex> guard(FLock);
    FQueue.push_back(piece.get());
  }
  FInFlight.push_back(std::move(piece));
  FWorkReady.notify_one();
}

bool TBz2BlockDecoder::Deliver(TWait wait, const Bz2Sink& sink) {
  while (!FInFlight.empty()) {
    TPiece& head = *FInFlight.front();
    const bool mustWait =
        wait == TWait::All || (wait == TWait::BelowLimit && FInFlight.size() >= Limit());
    bool finished = false;
    bool failed = false;
    bool took = false;
    {
      std::unique_lock<std::mutex> lock(FLock);
      if (mustWait) {
        FProgressReady.wait(lock, [&head] {
          return head.failed || head.finished || (head.released && !head.output.empty());
        });
      }
      if (head.released && !head.output.empty()) {
        for (TChunk& chunk : head.output) FHeadOutput.push_back(std::move(chunk));
        head.output.clear();
        FSharedHeld -= Excess(head.held);
        head.held = 0;
        took = true;
      }
      finished = head.finished;
      failed = head.failed;
    }
    if (took) FRoomReady.notify_all();
    if (!HandOver(head, finished, sink)) return false;
    if (failed) {
      GoSequential(sink);
      return false;
    }
    if (!finished) {
      if (mustWait) continue;
      return true;
    }
    FCombinedCrc = Bz2CombineCrc(FCombinedCrc, head.storedCrc);
    if (FObserver)
      FObserver(TBz2BlockRecord{head.startBit, head.endBit, head.delivered, FCombinedCrc});
    FInFlight.pop_front();
  }
  return true;
}

bool TBz2BlockDecoder::HandOver(TPiece& head, bool finished, const Bz2Sink& sink) {
  // Until the block is known good, its output goes only up to the last multiple of 64 KiB of
  // the stream's output: were it found corrupt, libbz2 would show no more than that.
  std::uint64_t available = 0;
  for (const TChunk& chunk : FHeadOutput) available += chunk.size;
  available -= FHeadOffset;
  std::uint64_t limit = FTotalOut + available;
  if (!finished) limit -= limit % HandOverUnit;
  while (FTotalOut < limit) {
    const TChunk& chunk = FHeadOutput.front();
    const auto count = static_cast<std::size_t>(
        std::min<std::uint64_t>(chunk.size - FHeadOffset, limit - FTotalOut));
    head.delivered += count;
    FTotalOut += count;
    if (!sink(std::span<const char>(chunk.data.get() + FHeadOffset, count))) {
      End(TBz2Step{0, BZ_OK, true});
      return false;
    }
    FHeadOffset += count;
    if (FHeadOffset == chunk.size) {
      FHeadOutput.pop_front();
      FHeadOffset = 0;
    }
  }
  return true;
}

bool TBz2BlockDecoder::ResolveStreamEnd(const Bz2Sink& sink) {
  const std::uint64_t at = *FStreamEnd;
  const std::uint64_t within = at % 8;  // FCurrent starts at the byte holding `at`
  if (FCurrent.size() * 8 < within + Bz2StreamEndBits) return Deliver(TWait::Ready, sink);
  if (!Deliver(TWait::All, sink)) return false;
  const auto stored =
      static_cast<std::uint32_t>(Bz2ReadBits(FCurrent.data(), within + Bz2MagicBits, Bz2CrcBits));
  if (stored != FCombinedCrc) {
    GoSequential(sink);  // libbz2 reports the wrong combined CRC
    return false;
  }
  FTaken = (at + Bz2StreamEndBits + 7) / 8 - FOriginByte;
  End(TBz2Step{0, BZ_STREAM_END, false});
  return false;
}

void TBz2BlockDecoder::GoSequential(const Bz2Sink& sink) {
  StopWorkers();
  FHeadOutput.clear();
  FHeadOffset = 0;
  std::deque<std::unique_ptr<TPiece>> pieces;
  pieces.swap(FInFlight);
  FQueue.clear();
  std::vector<std::uint8_t> current;
  current.swap(FCurrent);

  const std::uint64_t startBit = pieces.empty() ? FCurrentStart : pieces.front()->startBit;
  const std::uint64_t skip = pieces.empty() ? 0 : pieces.front()->delivered;
  FPhase = TPhase::Sequential;
  if (FWholeStream && startBit <= Bz2HeaderBits) {
    // From the stream's first byte: the header as it came, then the rest.
    FSequential = std::make_unique<TBz2SequentialDecoder>(skip);
    FSequentialBase = 0;
    const std::string header = FHeader;
    FeedSequential(reinterpret_cast<const std::uint8_t*>(header.data()), header.size(), sink);
  } else {
    FSequential = std::make_unique<TBz2SequentialDecoder>(
        TBz2ResumePoint{startBit, FBlockSize100k, FCombinedCrc}, FTotalOut - skip, skip);
    FSequentialBase = startBit / 8 - FOriginByte;
  }
  for (const std::unique_ptr<TPiece>& piece : pieces) {
    // Each piece up to the byte where the next one starts.
    const auto length = static_cast<std::size_t>(piece->endBit / 8 - piece->startBit / 8);
    FeedSequential(piece->bytes.data(), length, sink);
  }
  FeedSequential(current.data(), current.size(), sink);
}

void TBz2BlockDecoder::FeedSequential(const std::uint8_t* data, std::size_t length,
                                      const Bz2Sink& sink) {
  if (FPhase != TPhase::Sequential || length == 0) return;
  const std::uint64_t before = FSequential->TotalOut();
  const TBz2Step step = FSequential->Decode(data, length, sink);
  FTotalOut += FSequential->TotalOut() - before;
  FSequentialTaken += step.consumed;
  FTaken = FSequentialBase + FSequentialTaken;
  if (step.status != BZ_OK || step.stopped) End(step);
}

void TBz2BlockDecoder::End(const TBz2Step& step) {
  StopWorkers();
  FPhase = TPhase::Ended;
  FEnd = step;
  FInFlight.clear();
  FQueue.clear();
  FHeadOutput.clear();
  FCurrent = std::vector<std::uint8_t>();
  FSequential.reset();
}

void TBz2BlockDecoder::StopWorkers() {
  {
    const std::lock_guard<std::mutex> guard(FLock);
    FStopping = true;
  }
  FWorkReady.notify_all();
  FRoomReady.notify_all();
  for (std::thread& worker : FWorkers) worker.join();
  FWorkers.clear();
  const std::lock_guard<std::mutex> guard(FLock);
  FStopping = false;
  FSharedHeld = 0;  // the callers drop every block in flight
}

void TBz2BlockDecoder::Work(unsigned index) {
  const std::string name = "bz2-decode-" + std::to_string(index);
  pthread_setname_np(pthread_self(), name.c_str());
  TBz2Allocator allocator;
  std::string wrapped;
  for (;;) {
    TPiece* piece = nullptr;
    {
      std::unique_lock<std::mutex> lock(FLock);
      FWorkReady.wait(lock, [this] { return FStopping || !FQueue.empty(); });
      if (FStopping) return;
      piece = FQueue.front();
      FQueue.pop_front();
      piece->taken = true;
    }
    DecodePiece(*piece, wrapped, &allocator);
  }
}

void TBz2BlockDecoder::DecodePiece(TPiece& piece, std::string& wrapped, void* allocator) {
  // The block behind a bridge that ends it on a byte boundary, then a stream end with the
  // combined CRC of the bridge and the block. At the first output of the block, libbz2 has
  // read exactly up to the block's end when the cut is right; having read more means the
  // block does not end at the cut, and the piece fails before anything is handed over.
  const std::uint64_t pieceBits = piece.endBit - piece.startBit;
  const TBz2Bridge& bridge =
      Bz2AlignmentBridge(FBlockSize100k, static_cast<unsigned>((8 - pieceBits % 8) % 8));
  wrapped.clear();
  TBz2BitWriter writer(wrapped);
  writer.Copy(reinterpret_cast<const std::uint8_t*>(bridge.bytes.data()), 0, bridge.Bits());
  writer.Copy(piece.bytes.data(), piece.startBit % 8, pieceBits);
  const std::uint64_t cutBytes = wrapped.size();
  writer.Put(static_cast<std::uint32_t>(Bz2StreamEndMagic >> 32), 16);
  writer.Put(static_cast<std::uint32_t>(Bz2StreamEndMagic), 32);
  writer.Put(Bz2CombineCrc(bridge.combinedCrc, piece.storedCrc), 32);
  writer.Align();

  bz_stream stream{};
  stream.bzalloc = &TBz2Allocator::Allocate;
  stream.bzfree = &TBz2Allocator::Release;
  stream.opaque = allocator;
  LAUNCHER_ASSERT(BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK, Unit);
  stream.next_in = wrapped.data();
  stream.avail_in = static_cast<unsigned>(wrapped.size());
  std::uint64_t skip = bridge.decodedLength;
  bool released = false;
  bool ok = false;
  for (;;) {
    TChunk chunk{std::unique_ptr<char[]>(new char[OutputChunk]), 0};
    stream.next_out = chunk.data.get();
    stream.avail_out = static_cast<unsigned>(OutputChunk);
    const int status = BZ2_bzDecompress(&stream);
    std::size_t produced = OutputChunk - stream.avail_out;
    const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, produced));
    skip -= dropped;
    produced -= dropped;
    if (dropped > 0) std::memmove(chunk.data.get(), chunk.data.get() + dropped, produced);
    if (status == BZ_OK && stream.avail_out > 0) break;  // wants input there is none of: cut short
    if (status != BZ_OK && status != BZ_STREAM_END) break;
    if (produced > 0 && !released) {
      released = status == BZ_STREAM_END || stream.total_in_lo32 <= cutBytes;
      if (!released) break;
    }
    chunk.size = produced;
    std::unique_lock<std::mutex> lock(FLock);
    if (produced > 0) {
      piece.released = true;
      FSharedHeld -= Excess(piece.held);
      piece.held += produced;
      FSharedHeld += Excess(piece.held);
      piece.output.push_back(std::move(chunk));
      FProgressReady.notify_all();
    }
    if (status == BZ_STREAM_END) {
      ok = true;
      break;
    }
    FRoomReady.wait(lock, [this, &piece] { return FStopping || HasRoom(piece.held); });
    if (FStopping) break;
  }
  BZ2_bzDecompressEnd(&stream);
  const std::lock_guard<std::mutex> guard(FLock);
  if (ok) {
    piece.released = true;
    piece.finished = true;
  } else {
    piece.failed = true;
  }
  FProgressReady.notify_all();
}
