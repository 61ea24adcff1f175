/*
 * Cuts input into blocks, has worker threads compress them and joins the results in input order.
 * Write fills FInput until the splitter ends the block; Dispatch then puts the block in FInFlight,
 * which owns it and keeps the order, and in FQueue, from which Work takes it. StitchHead waits for
 * the oldest block and appends its bits through FWriter to FStitched, which Flush passes on. FLock
 * guards FQueue, FStopping and each block's done flag; the writer, the combined CRC and FStitched
 * belong to the caller's thread.
 */
#include "Bz2StreamCompressor.h"

#include "platform/CurlAndBzip2.h"
#include <pthread.h>

#include <algorithm>
#include <stdexcept>

#include "Units/Bz2Allocator.h"
#include "platform/SystemInfo.h"
#include "vcl/Assert.h"

namespace {

constexpr const char* Unit = "Units\\Bz2StreamCompressor";
constexpr std::size_t OutputFlush = 1 << 20;

// `input` as a one-block stream of libbz2.
std::string CompressBlock(const std::vector<std::uint8_t>& input, int blockSize100k, int workFactor,
                          TBz2Allocator& allocator) {
  bz_stream stream{};
  stream.bzalloc = &TBz2Allocator::Allocate;
  stream.bzfree = &TBz2Allocator::Release;
  stream.opaque = &allocator;
  LAUNCHER_ASSERT(BZ2_bzCompressInit(&stream, blockSize100k, 0, workFactor) == BZ_OK, Unit);
  // libbz2's bound for one buffer: 1% more than the input, plus 600 bytes.
  std::string output(input.size() + input.size() / 100 + 600, '\0');
  stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
  stream.avail_in = static_cast<unsigned>(input.size());
  stream.next_out = output.data();
  stream.avail_out = static_cast<unsigned>(output.size());
  // One call is enough to finish because the output buffer is sized for the worst case.
  LAUNCHER_ASSERT(BZ2_bzCompress(&stream, BZ_FINISH) == BZ_STREAM_END, Unit);
  output.resize(stream.total_out_lo32);
  BZ2_bzCompressEnd(&stream);
  return output;
}

}  // namespace

TBz2StreamCompressor::TBz2StreamCompressor(TOutput output, const TBz2CompressorOptions& options)
    : FOutput(std::move(output)), FOptions(options), FSplitter(options.blockSize100k) {
  FWriter.Put('B', 8);
  FWriter.Put('Z', 8);
  FWriter.Put('h', 8);
  FWriter.Put(static_cast<std::uint32_t>('0' + options.blockSize100k), 8);
}

TBz2StreamCompressor::~TBz2StreamCompressor() {
  {
    const std::lock_guard<std::mutex> guard(FLock);
    // Set under the lock so that a worker between testing its condition and going to sleep cannot
    // miss the wake-up. The joins must come before the members are destroyed, as a worker may
    // still be compressing a block FInFlight owns.
    FStopping = true;
  }
  FWorkReady.notify_all();
  for (std::thread& worker : FWorkers) worker.join();
}

unsigned TBz2StreamCompressor::Workers() const {
  return FOptions.workers != 0 ? FOptions.workers : std::max(1u, GetLogicalProcessorCount());
}

void TBz2StreamCompressor::Write(const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const std::size_t taken = FSplitter.Advance(data, length);
    FInput.insert(FInput.end(), data, data + taken);
    data += taken;
    length -= taken;
    if (length > 0) Dispatch();  // the block ended before the byte at `data`
  }
}

void TBz2StreamCompressor::Finish() {
  // With no input at all no block is made and no worker starts: the stream is the header followed
  // directly by the end magic and a combined CRC of 0.
  if (!FInput.empty()) Dispatch();
  while (!FInFlight.empty()) StitchHead();
  FWriter.Put(static_cast<std::uint32_t>(Bz2StreamEndMagic >> 32), 16);
  FWriter.Put(static_cast<std::uint32_t>(Bz2StreamEndMagic), 32);
  FWriter.Put(FCombinedCrc, 32);
  FWriter.Align();
  Flush(true);
}

void TBz2StreamCompressor::Dispatch() {
  // With 4 workers and the default, the limit is 8: dispatching a ninth block first waits for the
  // oldest one, even if younger blocks are done.
  const unsigned limit = FOptions.blocksInFlight != 0 ? FOptions.blocksInFlight : 2 * Workers();
  while (FInFlight.size() >= limit) StitchHead();
  if (FWorkers.empty()) {
    const unsigned count = Workers();
    for (unsigned i = 0; i < count; ++i) FWorkers.emplace_back([this, i] { Work(i); });
  }
  auto block = std::make_unique<TBlock>();
  block->input.swap(FInput);
  FInput.reserve(block->input.size());
  {
    const std::lock_guard<std::mutex> guard(FLock);
    // The raw pointer stays valid when the unique_ptr moves into FInFlight, since the block itself
    // does not move.
    FQueue.push_back(block.get());
  }
  FInFlight.push_back(std::move(block));
  FWorkReady.notify_one();
}

void TBz2StreamCompressor::StitchHead() {
  TBlock& head = *FInFlight.front();
  {
    std::unique_lock<std::mutex> lock(FLock);
    // Seeing done under the lock also makes the worker's earlier writes to stream and error
    // visible here, so both can be read without it.
    FBlockDone.wait(lock, [&head] { return head.done; });
  }
  if (head.error) std::rethrow_exception(head.error);
  // The one-block stream: header, the block, the stream end with the block's CRC as the
  // combined CRC, zero bits to the byte.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(head.stream.data());
  if (head.stream.size() < 4 + 10 + 4) throw std::runtime_error("bzip2 made no block");
  const auto blockCrc =
      static_cast<std::uint32_t>(Bz2ReadBits(bytes, Bz2HeaderBits + Bz2MagicBits, Bz2CrcBits));
  std::uint64_t end = 0;
  if (!Bz2FindStreamEnd(bytes, head.stream.size(), blockCrc, end))
    throw std::runtime_error("bzip2 made a block without its stream end");
  // Copies bits, not bytes: a block seldom ends on a byte boundary, so the next one starts in the
  // middle of a byte.
  FWriter.Copy(bytes, Bz2HeaderBits, end - Bz2HeaderBits);
  // The combined CRC depends on block order, which is why only the head is ever stitched.
  FCombinedCrc = Bz2CombineCrc(FCombinedCrc, blockCrc);
  FInFlight.pop_front();
  Flush(false);
}

void TBz2StreamCompressor::Flush(bool all) {
  if (FStitched.empty() || (!all && FStitched.size() < OutputFlush)) return;
  FOutput(std::span<const char>(FStitched.data(), FStitched.size()));
  FStitched.clear();
}

void TBz2StreamCompressor::Work(unsigned index) {
  const std::string name = "bz2-pack-" + std::to_string(index);
  pthread_setname_np(pthread_self(), name.c_str());
  TBz2Allocator allocator;
  for (;;) {
    TBlock* block = nullptr;
    {
      std::unique_lock<std::mutex> lock(FLock);
      FWorkReady.wait(lock, [this] { return FStopping || !FQueue.empty(); });
      // Tested before the queue is touched, so blocks still queued at destruction are not
      // compressed.
      if (FStopping) return;
      block = FQueue.front();
      FQueue.pop_front();
    }
    try {
      block->stream =
          CompressBlock(block->input, FOptions.blockSize100k, FOptions.workFactor, allocator);
    } catch (...) {
      // An exception leaving a thread's function would end the process; it is kept for StitchHead
      // to rethrow on the caller's thread.
      block->error = std::current_exception();
    }
    // Assigning a new vector gives the memory back, which clear() would not do.
    block->input = std::vector<std::uint8_t>();
    {
      const std::lock_guard<std::mutex> guard(FLock);
      // The worker's last access to the block: once done is seen, StitchHead may destroy it.
      block->done = true;
    }
    FBlockDone.notify_all();
  }
}
