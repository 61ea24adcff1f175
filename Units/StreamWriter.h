#pragma once
// The stream writer: the reply bodies of one download phase, taken as one sequence of bzip2
// streams, one per record of non-zero size, in list order.
//
// Bytes in -> decoded (a large record's stream on every core by TBz2BlockDecoder, a small
// one by libbz2 alone through TBz2SequentialDecoder; both hand over exactly what libbz2
// gives, in stream order, on the writer's thread) -> hashed (MD5, and SHA-256 when the
// record carries one; ContentDigest.h) -> written at once to the record's staged file
// (StagedFile.h) -> at the stream's end the digests compared and the staged file flushed, in a
// group with the files that finished beside it, and renamed over the record's file (on the
// commit queue's threads, CommitQueue.h, while the next streams are decoded). Nothing grows
// with the size of a file (the block decoder's bound is at the top of Bz2BlockDecoder.h), no
// file is read back after it is written, and no file of the installation is written in place:
// until its digest matched, a record's file is as it was (or still absent).
//
// States, all inside Write:
//   no list (Current() is null)          every byte is refused
//   Current() not started                its stream begins with the next byte: a fresh
//                                        decoder and digest; the first data of a phase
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
// Small records ahead: the small records that come next (not the launcher's own file, a known
// `length`, a bzip2 header at their first byte) are held, their bytes kept from chunk to
// chunk and their streams not begun, until HoldBytes of whole records are held, the
// transfer's last record is whole, or the next record cannot be held. Then their streams are
// decoded on several cores at once (SmallStreamDecoder.h) and settled in list order on the
// writer's thread exactly as a stream that ends there is: put in place, Current() moved on,
// the next record shown. The first one that did not decode cleanly is decoded again from its
// first byte as above, with every held byte after it, so that its boxes, and a stream that
// ends before its `size`, are handled as they always are. So between calls to Write, Current()
// may be the first of the records held (RecordTaken() counts its bytes; RestartRecord drops
// them all, and Received() no longer counts them); EndTransfer settles them, so that between
// transfers nothing is held.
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
// A large record (above LargeFileThreshold, fetched alone) also keeps a block journal beside
// its staged file (BlockJournal.h), one entry per block written, so that a later run of the
// launcher, after this one was closed or killed, goes on from the last complete block
// (ResumeRecord) instead of from the first byte.
//
// The writer shows its own boxes (a file that cannot be created, written or put in place, a
// damaged stream, a failed digest or cap); what the window shows about the records goes to
// its events. One thread at a time uses a writer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Units/BlockJournal.h"
#include "Units/Bz2BlockDecoder.h"
#include "Units/Bz2SequentialDecoder.h"
#include "Units/CommitQueue.h"
#include "Units/ContentDigest.h"
#include "Units/SmallStreamDecoder.h"
#include "Units/StagedFile.h"
#include "Units/file_utils.h"
#include "platform/CurlAndBzip2.h"
#include "vcl/UnicodeString.h"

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
  // The transfer has stopped, whether or not its data are complete: the whole small records
  // still held are decoded and settled, as Write would have done with more data, and the bytes
  // of a record that did not arrive whole begin its stream in the writer's own decoder, where
  // it may still end (its size is only a cap). Nothing is held afterwards. False after the
  // writer's box, which then stops the download as a refused chunk does.
  bool EndTransfer();

  // One chunk of a reply body. True when all of it was taken. False when the transfer must
  // stop: after the writer's box; at data that is not bzip2 (a text reply of the server),
  // which is kept in ServerReply without a box and leaves the record to start again from
  // its first byte; or at bytes after the transfer's last record (TransferComplete()).
  bool Write(const char* data, std::size_t length);
  // Drops the current record's stream, digest, staged file and journal, and the records held:
  // the next data starts it from its first byte, and Received() no longer counts what it had
  // taken. Files that were finished before it are still put in place.
  void RestartRecord();
  // Before the first transfer of a large Current() whose stream has not begun: takes up the
  // staged file and journal that an earlier run left for it, as far as the staged file
  // holds the journal's blocks whole (their bytes hashed again), so that RecordTaken() is
  // the byte that holds the first bit after the last of them and the stream goes on there.
  // False, with nothing left behind, when there is nothing to go on from.
  bool ResumeRecord();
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
  int Status() const { return FStatus; }  // the decoder's last result (BZ_...)
  bool FileOpen() const { return FStaged && FStaged->IsOpen(); }  // a staged file is written
  // The last chunk that was not bzip2 data, as text; empty until there is one.
  const UnicodeString& ServerReply() const { return FServerReply; }

 private:
  void StartRecord();
  // The decoder of Current()'s stream: on every core for a large record, else libbz2 alone.
  void StartDecoder(const TBz2ResumePoint* resume);
  void EndDecoder();
  // The record's decoder, staged file and journal given up; nothing of it stays started.
  void DropRecordState();
  TBz2Step Decode(const char* data, std::size_t length);
  // Whether `record` may be held for the small-stream decoder.
  bool MayDecodeAhead(const File& record) const;
  // The chunk's bytes from `offset`, with no stream started: taken into FHeld as long as they
  // belong to records that may be held, and the whole records held decoded once it is time;
  // `offset` ends after the bytes taken. False when the transfer must stop (after the writer's
  // box).
  bool DecodeAhead(const char* data, std::size_t length, std::size_t& offset);
  // The whole records held: decoded on several cores and settled in order. From the first one
  // that did not decode cleanly on, the held bytes go through the writer's own decoder alone.
  bool DecodeHeld();
  // The held bytes from `from` on, which begin Current()'s stream, through the writer's own
  // decoder alone; nothing is held afterwards, and no byte is counted as received again.
  bool DecodeHeldAlone(std::size_t from);
  // The bytes of one chunk, through the decoders and into the files.
  bool Take(const char* data, std::size_t length);
  bool Holding() const { return !FHeld.empty(); }
  // A stream that ended: its file handed to be put in place, Current() moved on to the next
  // record whose size is not 0, which is shown. False after the box of a file not in place.
  bool SettleStream(std::unique_ptr<TStagedFile> staged);
  // A block of a large record is written: its journal entry, the journal created with the
  // first. A journal that cannot be written is given up; the download goes on without it.
  void NoteBlock(const TBz2BlockRecord& block);
  // The keep function of TStagedFile::Resume: the journal's verified blocks hashed again.
  std::uint64_t RehashVerifiedBlocks(FileHandle& staged);
  bool CreateStagedFile();
  // The decoders' sink. After a failure it has shown its box and refuses the rest; Write
  // drops the record once the decoder has returned.
  bool TakeOutput(const char* data, std::size_t length);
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
  bool FRecordStarted = false;   // the decoder and FDigest belong to FCurrent's stream
  bool FResumedUnshown = false;  // a resumed record that the phase's first data must show
  std::uint64_t FReceived = 0;
  int FStatus = BZ_OK;
  std::unique_ptr<TStagedFile> FStaged;  // the current record's, from its stream's start
  std::uint64_t FSpaceBudget = 0;  // bytes that may be written before free space is asked again
  // libbz2's arrays for the small records decoded on this thread; before the decoders, which
  // give them back when they go.
  TBz2Allocator FAllocator;
  // The current stream's decoder, one of the two.
  std::unique_ptr<TBz2SequentialDecoder> FSequential;
  std::unique_ptr<TBz2BlockDecoder> FBlocks;
  std::uint64_t FStreamOrigin = 0;  // the record's byte where the decoder's input starts
  std::uint64_t FTaken = 0;         // compressed bytes the decoder took, from FStreamOrigin
  TBlockJournal FJournal;           // a large record's, open from its first block on
  bool FJournalled = false;         // the current record keeps a journal
  bool FOutputFailed = false;       // the sink failed and showed its box
  unsigned FOutputError = 0;        // the last error of that failure
  TContentDigest FDigest;
  UnicodeString FServerReply;
  std::vector<TSmallStream> FAhead;  // the held streams being decoded
  std::unique_ptr<TSmallStreamDecoder> FAheadDecoder;  // from the first small record on
  // The bytes held, from Current()'s first byte: FHeldRecords whole records in FHeldBytes,
  // then the first bytes of the next record, when its others are still to come. No stream of
  // them has begun.
  std::string FHeld;
  std::size_t FHeldRecords = 0;
  std::size_t FHeldBytes = 0;
  bool FSequentialOnly = false;  // inside DecodeHeldAlone: nothing is held
  TCommitQueue FCommits;  // last: it puts the files in place before the writer goes
};
