#pragma once
// The stream writer: the reply bodies of one download phase, taken as one sequence of bzip2
// streams, one per record of non-zero size, in list order.
//
// Bytes in -> decompressed into one 65,536-byte buffer -> hashed (MD5, and SHA-256 when the
// record carries one; ContentDigest.h) -> written at once to the record's staged file
// (StagedFile.h) -> at the stream's end the digests compared and the staged file flushed, in a
// group with the files that finished beside it, and renamed over the record's file (on the
// commit queue's threads, CommitQueue.h, while the next streams are decoded). Nothing grows
// with the size of a file, no file is read back after it is written, and no file of the
// installation is written in place: until its digest matched, a record's file is as it was
// (or still absent).
//
// States, all inside Write:
//   no list (Current() is null)          every byte is refused
//   Current() not started                its stream begins with the next byte: a fresh
//                                        decompressor and digest; the first data of a phase
//                                        shows the record (IStreamEvents)
//   stream running                       the staged file is created with the first decoded
//                                        byte (or at the end of a stream that decodes to
//                                        nothing), never before
//   stream ended                         digests compared (a mismatch aborts), the file handed
//                                        to be put in place, Current() moves on to the next
//                                        record whose size is not 0, which is shown at once
//   transfer complete                    the last record the transfer carries has ended and
//                                        every file of the transfer is in place; bytes after
//                                        it are not data and end the transfer
// A stream may end, and the next begin, anywhere in a chunk, or at the end of one transfer
// with the next record's data in a later transfer.
//
// Caps, each failing the record as a failed digest does, at once: decoded bytes beyond the
// record's `length`, and compressed bytes beyond its `size`. Without a `length` the writer
// stops with the disk-full box before a write would leave less than FreeSpaceReserve free
// on the volume.
//
// Resume: a transfer that stopped in the middle of a record (the connection failed) leaves
// the record's stream, digest and staged file as they were; RecordTaken() is where the next
// transfer of the same record goes on, RestartRecord() drops them so that the record starts
// again from its first byte. A failure of the writer itself (a box) drops them at once.
//
// The writer shows its own boxes (a file that cannot be created, written or put in place, a
// damaged stream, a failed digest or cap); what the window shows about the records goes to
// its events. One thread at a time uses a writer.

#include "platform/CurlAndBzip2.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Units/CommitQueue.h"
#include "Units/ContentDigest.h"
#include "Units/StagedFile.h"
#include "Units/file_utils.h"
#include "vcl/UnicodeString.h"

constexpr std::size_t DecompressBufferSize = 65536;
// What a download without a known decoded length leaves free on the installation's volume.
constexpr std::uint64_t FreeSpaceReserve = 64ull << 20;

// What the stream writer tells its owner, on the writer's thread, inside Write.
class IStreamEvents {
 public:
  // The first data of a phase arrived; its first record's stream begins.
  virtual void FirstFileStarted(const File& record) = 0;
  // The stream before `record` ended and its file is in place; `record` is next.
  virtual void NextFileStarted(const File& record) = 0;
  // The text of the box shown when the first file of a phase cannot be created, or when a
  // finished file cannot be put in place (the game holds it).
  virtual UnicodeString FileInUseText() = 0;

 protected:
  ~IStreamEvents() = default;
};

class TStreamWriter {
 public:
  explicit TStreamWriter(IStreamEvents& events);  // borrowed: the owner outlives the writer
  ~TStreamWriter();
  TStreamWriter(const TStreamWriter&) = delete;
  TStreamWriter& operator=(const TStreamWriter&) = delete;

  // A phase starts at `first`, the first record of a list that ends with the end marker (a
  // default File), borrowed until End or the next Begin: Received() is 0, and until
  // BeginTransfer says otherwise a transfer may carry every record of the list.
  void Begin(File* first);
  // The next transfer carries the records from Current() to `last`, inclusive; `last` lies
  // before the end marker.
  void BeginTransfer(const File* last);
  // No list any more: an unfinished staged file is removed and further data refused.
  void End();

  // One chunk of a reply body. True when all of it was taken. False when the transfer must
  // stop: after the writer's box; at data that is not bzip2 (a text reply of the server),
  // which is kept in ServerReply without a box and leaves the record to start again from
  // its first byte; or at bytes after the transfer's last record (TransferComplete()).
  bool Write(const char* data, std::size_t length);
  // Drops the current record's stream, digest and staged file: the next data starts it from
  // its first byte, and Received() no longer counts what it had taken. Files that were
  // finished before it are still put in place.
  void RestartRecord();
  // Waits until the finished files handed to be put in place are there (or failed).
  void WaitForFiles();

  File* Current() const { return FCurrent; }  // the record being written; null without a list
  // True once the last record of the current transfer has ended and its file is in place.
  bool TransferComplete() const { return FTransferComplete; }
  // Compressed bytes taken in this phase; after a text reply, with the bytes of its chunk
  // that were consumed before it.
  std::uint64_t Received() const { return FReceived; }
  // Compressed bytes of the current record taken so far: where a transfer that goes on with
  // it starts (0 when its stream has not begun).
  std::uint64_t RecordTaken() const;
  int Status() const { return FStatus; }  // the decompressor's last result (BZ_...)
  bool FileOpen() const { return FStaged && FStaged->IsOpen(); }  // a staged file is written
  // The last chunk that was not bzip2 data, as text; empty until there is one.
  const UnicodeString& ServerReply() const { return FServerReply; }

 private:
  void StartRecord();
  void EndDecompressor();
  bool CreateStagedFile();
  bool TakeOutput(std::size_t length);
  bool HasRoomFor(std::size_t length);
  bool FinishStream();
  // The box of a finished file that could not be put in place (the game holds it).
  bool NotInPlace(unsigned error);
  // The box of a failed digest or cap; the record's staged file removed.
  bool Mismatch();
  // The record's stream state dropped after the writer's own failure.
  bool Fail();

  IStreamEvents& FEvents;
  File* FPhaseFirst = nullptr;
  File* FCurrent = nullptr;
  const File* FLast = nullptr;  // the last record the current transfer carries
  bool FTransferComplete = false;
  bool FRecordStarted = false;  // FStream and FDigest belong to FCurrent's stream
  std::uint64_t FReceived = 0;
  int FStatus = BZ_OK;
  std::unique_ptr<TStagedFile> FStaged;  // the current record's, from its stream's start
  std::uint64_t FSpaceBudget = 0;  // bytes that may be written before free space is asked again
  bz_stream FStream{};             // null allocation functions: the library's own allocator
  bool FStreamLive = false;        // FStream holds a decompressor that must be ended
  TContentDigest FDigest;
  std::vector<char> FBuffer;
  UnicodeString FServerReply;
  TCommitQueue FCommits;  // last: it puts the files in place before the writer goes
};
