#include "SmallStreamDecoder.h"

#include "platform/CurlAndBzip2.h"
#include <pthread.h>

#include <algorithm>
#include <span>

#include "Units/Bz2SequentialDecoder.h"
#include "platform/SystemInfo.h"

namespace {

// Threads that decode at once, the caller's included: the writer hands over a few dozen small
// streams at a time, and more threads would mostly wait to be woken.
constexpr unsigned MostThreads = 8;

}  // namespace

TSmallStreamDecoder::TSmallStreamDecoder() = default;

TSmallStreamDecoder::~TSmallStreamDecoder() {
  {
    const std::lock_guard guard(FLock);
    FStopping = true;
  }
  FWork.notify_all();
  for (std::thread& worker : FWorkers) worker.join();
}

void TSmallStreamDecoder::DecodeAll(std::vector<TSmallStream>& streams) {
  if (streams.size() > 1 && FWorkers.empty()) {
    const unsigned threads = std::clamp(GetLogicalProcessorCount(), 1u, MostThreads);
    for (unsigned i = 1; i < threads; ++i) FWorkers.emplace_back([this] { Work(); });
  }
  {
    const std::lock_guard guard(FLock);
    FStreams = &streams;
    FNext = 0;
    FPending = streams.size();
  }
  // One worker woken here; each one woken wakes the next while streams are left to take, so
  // that the wake-ups, which cost as much as a small stream's decoding on a busy machine, are
  // not all paid by the caller.
  if (streams.size() > 1) FWork.notify_one();
  DecodeShare(FCallerWorkspace);
  std::unique_lock guard(FLock);
  FDone.wait(guard, [this] { return FPending == 0; });
  FStreams = nullptr;
}

TSmallStream* TSmallStreamDecoder::Next() {
  if (FStreams == nullptr || FNext >= FStreams->size()) return nullptr;
  return &(*FStreams)[FNext++];
}

void TSmallStreamDecoder::DecodeShare(TWorkspace& workspace) {
  std::unique_lock guard(FLock);
  while (TSmallStream* stream = Next()) {
    const bool more = FNext < FStreams->size();
    guard.unlock();
    if (more) FWork.notify_one();
    Decode(*stream, workspace);
    guard.lock();
    if (--FPending == 0) FDone.notify_one();
  }
}

void TSmallStreamDecoder::Work() {
  pthread_setname_np(pthread_self(), "decode-small");
  TWorkspace workspace;
  for (;;) {
    {
      std::unique_lock guard(FLock);
      FWork.wait(guard,
                 [this] { return FStopping || (FStreams != nullptr && FNext < FStreams->size()); });
      if (FStopping) return;
    }
    DecodeShare(workspace);
  }
}

void TSmallStreamDecoder::Decode(TSmallStream& stream, TWorkspace& workspace) {
  const File& record = *stream.record;
  auto staged = std::make_unique<TStagedFile>();
  staged->Reset(record.path);
  workspace.digest.Start(record);
  const auto cap = static_cast<std::uint64_t>(record.length);
  bool failed = false;
  const Bz2Sink sink = [&](std::span<const char> bytes) {
    std::size_t written = 0;
    failed = staged->Written() + bytes.size() > cap || (!staged->IsOpen() && !staged->Create()) ||
             !staged->Write(bytes.data(), bytes.size(), written) || written != bytes.size();
    if (!failed) workspace.digest.Update(bytes.data(), bytes.size());
    return !failed;
  };
  const auto size = static_cast<std::size_t>(record.size);
  TBz2SequentialDecoder decoder(0, &workspace.allocator);
  const TBz2Step step =
      decoder.Decode(reinterpret_cast<const std::uint8_t*>(stream.data), size, sink);
  // A stream that decodes to nothing still has its (empty) file.
  if (failed || step.status != BZ_STREAM_END || step.consumed != size ||
      (!staged->IsOpen() && !staged->Create()) || !workspace.digest.Matches(record)) {
    return;  // the staged file goes with `staged`
  }
  staged->SetTaken(size);
  stream.staged = std::move(staged);
}
