#pragma once
// Decodes the whole streams of small records on several cores at once, for the stream writer
// (StreamWriter.h), which settles them in list order afterwards.
//
// A batch reply carries one small record after another, each in a few kilobytes, and
// decoding one (libbz2 alone) costs more than receiving it. The writer holds the whole
// streams of the small records that come next and hands them here a few dozen at a time.
// Each is decoded into its own staged file (StagedFile.h), hashed
// and checked as the writer does it: the stream must end exactly at its last byte, decode to
// no more than the record's `length`, and match the record's digests. A stream that passes
// comes back with its staged file ready to be put in place; one that does not comes back
// without one and with nothing left on the disk, and the writer decodes it again from its
// first byte on its own thread, where every failure gets its box and every deviation (a
// stream that ends early, so that the next begins earlier) its usual handling. Nothing here
// shows a box or touches the window.
//
// The calling thread decodes beside the workers and DecodeAll returns when every stream is
// done, so the writer's held bytes, borrowed by the streams, stay valid throughout. The workers
// start with the first call that has two streams or more and end with the decoder. Each
// thread keeps libbz2's arrays (TBz2Allocator) from one stream to the next: at most eight
// decoder states of about 3.7 MB each (block size 9), whatever the files' sizes. One thread at
// a time calls DecodeAll.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Units/Bz2Allocator.h"
#include "Units/ContentDigest.h"
#include "Units/StagedFile.h"
#include "Units/file_utils.h"

// One small record's whole stream.
struct TSmallStream {
  const File* record = nullptr;  // borrowed from the writer's list; its length is known
  const char* data = nullptr;    // the record's `size` compressed bytes, borrowed
  std::size_t offset = 0;        // where they start in the writer's held bytes
  // Filled by DecodeAll: written, flushed by no one yet, digests matched; null when the
  // stream did not decode cleanly.
  std::unique_ptr<TStagedFile> staged;
};

class TSmallStreamDecoder {
 public:
  TSmallStreamDecoder();
  ~TSmallStreamDecoder();
  TSmallStreamDecoder(const TSmallStreamDecoder&) = delete;
  TSmallStreamDecoder& operator=(const TSmallStreamDecoder&) = delete;

  // Decodes every stream, on the workers and the calling thread; returns when all are done.
  void DecodeAll(std::vector<TSmallStream>& streams);

 private:
  // What one thread keeps from one stream to the next.
  struct TWorkspace {
    TBz2Allocator allocator;
    TContentDigest digest;
  };

  void Work();
  // Under FLock: the next stream of the current call to decode, or null.
  TSmallStream* Next();
  // Decodes the streams of the current call until none is left to take.
  void DecodeShare(TWorkspace& workspace);
  static void Decode(TSmallStream& stream, TWorkspace& workspace);

  std::mutex FLock;               // guards everything below but the workers themselves
  std::condition_variable FWork;  // a call has streams to take, or the decoder ends
  std::condition_variable FDone;  // the current call's last stream is done
  std::vector<TSmallStream>* FStreams = nullptr;  // the current call's; null between calls
  std::size_t FNext = 0;                          // the first of them not taken yet
  std::size_t FPending = 0;                       // taken or not, not done yet
  bool FStopping = false;
  TWorkspace FCallerWorkspace;
  std::vector<std::thread> FWorkers;
};
