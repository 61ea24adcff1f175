#include "StreamWriter.h"

#include <algorithm>
#include <span>

#include "Units/BoxText.h"
#include "Units/FetchFiles.h"
#include "Units/LauncherNames.h"
#include "Units/Settings.h"
#include "platform/FileApi.h"
#include "platform/MessageBox.h"
#include "vcl/Exception.h"

namespace {

// Free space is asked again after this many bytes, so that what others write meanwhile is
// seen in time.
constexpr std::uint64_t FreeSpaceRecheck = 16ull << 20;

UnicodeString FolderOf(const UnicodeString& path) {
  const auto slash = path.find_last_of(u"\\/");
  return slash == UnicodeString::npos ? UnicodeString() : path.substr(0, slash);
}

bool IsLarge(const File& record) { return record.size > LargeFileThreshold; }

// A small record whose bytes come in several chunks is held only up to this size; a larger one
// is decoded as it arrives.
constexpr std::uint64_t CarryLimit = 1 << 20;

// Whole records held before they are decoded together: a few dozen streams of a few kilobytes,
// enough to keep every decoding thread busy, few enough that the window's file name never
// lags far behind.
constexpr std::size_t HoldBytes = 64 << 10;

// The next record after `record` whose size is not 0 (the end marker at the latest).
template <typename Record>
Record* NextWithData(Record* record) {
  do {
    ++record;
  } while (record->size == 0 && !record->path.empty());
  return record;
}

// Whether `length` bytes at `data` begin as a bzip2 stream does ("BZh" and the block size
// digit), as far as libbz2 checks before it calls the data not bzip2. Fewer than four bytes
// never do.
bool StartsWithHeader(const char* data, std::size_t length) {
  return length >= 4 && data[0] == 'B' && data[1] == 'Z' && data[2] == 'h' && data[3] >= '1' &&
         data[3] <= '9';
}

}  // namespace

TStreamWriter::TStreamWriter(IStreamEvents& events) : FEvents(events) {}

TStreamWriter::~TStreamWriter() = default;

void TStreamWriter::Begin(File* first) {
  RestartRecord();
  FPhaseFirst = first;
  FCurrent = first;
  FReceived = 0;
  FTransferComplete = false;
  const File* last = first;
  while (last->size != 0 || !last->path.empty()) ++last;  // up to the end marker
  FLast = last == first ? first : last - 1;
}

void TStreamWriter::BeginTransfer(const File* last) {
  FLast = last;
  FTransferComplete = false;
}

void TStreamWriter::End() {
  RestartRecord();
  WaitForFiles();
  FAheadDecoder.reset();  // its threads and their arrays are of no use until the next phase
  FCurrent = nullptr;
  FPhaseFirst = nullptr;
}

std::uint64_t TStreamWriter::RecordTaken() const {
  if (Holding()) return std::min<std::uint64_t>(FHeld.size(), FCurrent->size);
  return FRecordStarted ? FStreamOrigin + FTaken : 0;
}

void TStreamWriter::RestartRecord() {
  FReceived -= std::min<std::uint64_t>(FReceived, Holding() ? FHeld.size() : RecordTaken());
  DropRecordState();
}

void TStreamWriter::DropRecordState() {
  EndDecoder();
  FRecordStarted = false;
  FResumedUnshown = false;
  FStaged.reset();
  FJournal.Discard();
  FJournalled = false;
  FHeld.clear();
  FHeldRecords = 0;
  FHeldBytes = 0;
}

void TStreamWriter::WaitForFiles() {
  unsigned error = 0;
  FCommits.Wait(error);
}

void TStreamWriter::StartDecoder(const TBz2ResumePoint* resume) {
  EndDecoder();
  FOutputFailed = false;
  if (!IsLarge(*FCurrent)) {
    FSequential = std::make_unique<TBz2SequentialDecoder>(0, &FAllocator);
    return;
  }
  FBlocks = resume != nullptr ? std::make_unique<TBz2BlockDecoder>(*resume)
                              : std::make_unique<TBz2BlockDecoder>();
  if (FJournalled) FBlocks->OnBlock([this](const TBz2BlockRecord& block) { NoteBlock(block); });
}

void TStreamWriter::EndDecoder() {
  FSequential.reset();
  FBlocks.reset();
  FStreamOrigin = 0;
  FTaken = 0;
}

TBz2Step TStreamWriter::Decode(const char* data, std::size_t length) {
  const Bz2Sink sink = [this](std::span<const char> bytes) {
    return TakeOutput(bytes.data(), bytes.size());
  };
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  const TBz2Step step =
      FBlocks ? FBlocks->Decode(bytes, length, sink) : FSequential->Decode(bytes, length, sink);
  FTaken += step.consumed;
  return step;
}

// Current()'s stream begins: a fresh digest and decoder, and its file's target. The
// launcher's own file, as the first record of a phase, goes to "<path>.new" (the update
// script puts it in place) and keeps no journal.
void TStreamWriter::StartRecord() {
  FDigest.Start(*FCurrent);
  FRecordStarted = true;
  const File& record = *FCurrent;
  const bool launcherItself = FCurrent == FPhaseFirst && record.path == LauncherFileName();
  FStaged = std::make_unique<TStagedFile>();
  FStaged->Reset(launcherItself ? record.path + u".new" : record.path);
  FSpaceBudget = 0;
  FJournal.Discard();
  FJournalled = IsLarge(record) && !launcherItself;
  StartDecoder(nullptr);
}

std::uint64_t TStreamWriter::RehashVerifiedBlocks(FileHandle& staged) {
  const std::size_t verified = FJournal.VerifiedEntries(staged);
  if (verified == 0 || !FJournal.Truncate(verified)) return 0;
  const std::uint64_t length = FJournal.Entries().back().decodedEnd;
  std::int64_t position = 0;
  if (!staged.Seek(0, 0, position)) return 0;
  std::vector<char> buffer(1 << 20);
  for (std::uint64_t at = 0; at < length;) {
    std::size_t done = 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - at));
    if (!staged.Read(buffer.data(), want, done) || done == 0) return 0;
    FDigest.Update(buffer.data(), done);
    at += done;
  }
  return length;
}

bool TStreamWriter::ResumeRecord() {
  if (FCurrent == nullptr || FRecordStarted || !IsLarge(*FCurrent)) return false;
  StartRecord();
  if (FJournalled && FJournal.Open(JournalNameFor(FStaged->Name()), *FCurrent) &&
      !FJournal.Entries().empty() &&
      FStaged->Resume([this](FileHandle& staged) { return RehashVerifiedBlocks(staged); }) &&
      FStaged->Written() > 0) {
    const TJournalEntry& last = FJournal.Entries().back();
    const TBz2ResumePoint resume{last.endBit, FJournal.BlockSize100k(), last.combinedCrc};
    StartDecoder(&resume);
    FStreamOrigin = last.endBit / 8;
    FStaged->SetTaken(RecordTaken());
    FReceived += FStreamOrigin;
    FResumedUnshown = true;
    return true;
  }
  // Nothing to go on from: whatever the earlier run left goes, and the record starts afresh.
  FStaged->Resume([](FileHandle&) { return std::uint64_t{0}; });
  RestartRecord();
  return false;
}

void TStreamWriter::NoteBlock(const TBz2BlockRecord& block) {
  if (!FJournalled || FOutputFailed) return;
  if (!FJournal.IsOpen() &&
      !FJournal.Create(JournalNameFor(FStaged->Name()), *FCurrent, FBlocks->BlockSize100k())) {
    FJournalled = false;
    return;
  }
  if (!FJournal.Append(TJournalEntry{block.endBitOffset, FStaged->Written(), block.combinedCrc})) {
    FJournal.Discard();
    FJournalled = false;
  }
}

bool TStreamWriter::Fail() {
  const unsigned error = GetLastError();
  DropRecordState();
  SetLastError(error);
  return false;
}

bool TStreamWriter::NotInPlace(unsigned error) {
  ShowErrorCodeBox(FEvents.FileInUseText(), error, MB_ICONERROR);
  SetLastError(error);
  return Fail();
}

bool TStreamWriter::Mismatch() {
  MessageBox(nullptr, u"Hashes mismatch!", FCurrent->path, MB_ICONERROR);
  return Fail();
}

// The first decoded byte: the staged file is created. False after the box: for the first
// file of a phase the "file in use" row, for a later one its path.
bool TStreamWriter::CreateStagedFile() {
  if (FStaged->Create()) return true;
  const unsigned error = GetLastError();
  if (FCurrent == FPhaseFirst) {
    ShowErrorCodeBox(FEvents.FileInUseText(), error, MB_ICONERROR);
  } else {
    ShowErrorCodeBox(BoxText(FCurrent->path), error, MB_OK);
  }
  SetLastError(error);
  return false;
}

// Without a known decoded length nothing bounds the output but the disk: the writer stops
// before it would leave less than the reserve free. A volume that cannot tell its free
// space leaves the write itself to fail.
bool TStreamWriter::HasRoomFor(std::size_t length) {
  if (FCurrent->length >= 0 || FSpaceBudget >= length) {
    FSpaceBudget -= std::min<std::uint64_t>(FSpaceBudget, length);
    return true;
  }
  std::uint64_t free = 0;
  if (!GetDiskFreeSpaceEx(FolderOf(FStaged->Name()), free)) return true;
  FSpaceBudget = free > FreeSpaceReserve ? std::min(free - FreeSpaceReserve, FreeSpaceRecheck) : 0;
  if (FSpaceBudget >= length) {
    FSpaceBudget -= length;
    return true;
  }
  SetLastError(ERROR_DISK_FULL);
  return false;
}

// Decoded bytes: capped, hashed and written. False after the box.
bool TStreamWriter::TakeOutput(const char* data, std::size_t length) {
  if (FOutputFailed) return false;
  if (length == 0) return true;
  FOutputFailed = true;
  FOutputError = 0;
  if (!FStaged->IsOpen() && !CreateStagedFile()) {
    FOutputError = GetLastError();
    return false;
  }
  const auto cap = static_cast<std::uint64_t>(FCurrent->length);
  if (FCurrent->length >= 0 && FStaged->Written() + length > cap) {
    MessageBox(nullptr, u"Hashes mismatch!", FCurrent->path, MB_ICONERROR);
    return false;
  }
  std::size_t written = 0;
  if (!HasRoomFor(length) || !FStaged->Write(data, length, written) || written != length) {
    FOutputError = GetLastError();
    ShowErrorCodeBox(u"n = " + IntToStr(static_cast<std::int64_t>(written)) +
                         u", sizeof(buffer) - strm.avail_out = " +
                         IntToStr(static_cast<std::int64_t>(length)),
                     FOutputError, MB_ICONERROR);
    return false;
  }
  FDigest.Update(data, length);
  FOutputFailed = false;
  return true;
}

// A stream is complete: its digests checked, its file put in place, Current() moved on.
bool TStreamWriter::FinishStream() {
  const bool digestsMatch = FDigest.Matches(*FCurrent);
  EndDecoder();
  FRecordStarted = false;
  // The journal is of no more use, whatever becomes of the file.
  FJournal.Discard();
  FJournalled = false;
  // A file that decodes to nothing is created now.
  if (!FStaged->IsOpen() && !CreateStagedFile()) return Fail();
  // A file that failed its check is never put in place nor counted as delivered, so the
  // caller reports the failure.
  if (!digestsMatch) return Mismatch();
  return SettleStream(std::move(FStaged));
}

bool TStreamWriter::SettleStream(std::unique_ptr<TStagedFile> staged) {
  FCommits.Put(std::move(staged));
  const File* ended = FCurrent;
  FCurrent = NextWithData(FCurrent);
  if (ended >= FLast) {
    unsigned error = 0;
    if (!FCommits.Wait(error)) return NotInPlace(error);
    FTransferComplete = true;
  }
  if (FCurrent->size != 0) FEvents.NextFileStarted(*FCurrent);
  return true;
}

bool TStreamWriter::Write(const char* data, std::size_t length) {
  if (FCurrent == nullptr || FTransferComplete) return false;
  if (unsigned error = 0; FCommits.Failed(error)) {
    FCommits.Wait(error);
    return NotInPlace(error);
  }
  if ((FReceived == 0 && !FRecordStarted) || FResumedUnshown) {
    FResumedUnshown = false;
    FEvents.FirstFileStarted(*FCurrent);
  }
  if (!Take(data, length)) return false;
  FReceived += length;
  return true;
}

bool TStreamWriter::EndTransfer() {
  if (FHeldRecords > 0 && !DecodeHeld()) return false;
  // A record whose `size` bytes have not all arrived: its stream may still end in what did
  // (a size is only a cap), so it begins in the writer's own decoder, as though its bytes had
  // never been held.
  return !Holding() || DecodeHeldAlone(0);
}

bool TStreamWriter::Take(const char* data, std::size_t length) {
  std::size_t offset = 0;  // bytes of the chunk that belong to streams already decoded
  while (offset < length) {
    if (!FRecordStarted) {
      // The previous record ended in this chunk (or none has begun): the rest begins the
      // next one's stream, unless the transfer has carried all it should.
      if (FTransferComplete) {
        FReceived += offset;
        return false;
      }
      if (!FSequentialOnly) {
        const std::size_t before = offset;
        if (!DecodeAhead(data, length, offset)) return false;
        // Bytes held or streams settled: the rest of the chunk from the top. Nothing taken
        // (the next record may not be held): the writer's own decoder.
        if (offset != before || FRecordStarted || FTransferComplete) continue;
      }
      StartRecord();
    }
    // The decoder is never given a byte beyond the record's compressed size.
    std::size_t part = length - offset;
    if (FCurrent->size > 0) {
      const auto size = static_cast<std::uint64_t>(FCurrent->size);
      if (RecordTaken() >= size) return Mismatch();  // more compressed bytes than its size
      part = static_cast<std::size_t>(std::min<std::uint64_t>(part, size - RecordTaken()));
    }
    const TBz2Step step = Decode(data + offset, part);
    FStatus = step.status;
    if (FOutputFailed) {
      SetLastError(FOutputError);
      return Fail();
    }
    if (FStatus == BZ_OK) {
      offset += part;
      FStaged->SetTaken(RecordTaken());
    } else if (FStatus == BZ_STREAM_END) {
      offset += step.consumed;
      FStaged->SetTaken(RecordTaken());
      if (!FinishStream()) return false;
    } else if (FStatus == BZ_DATA_ERROR_MAGIC) {
      // Not a bzip2 stream: a text reply of the server, where the record's stream should
      // begin. A retry of the request starts the record again from its first byte.
      FServerReply = Utf8ToUnicode(std::string_view(data, length));
      EndDecoder();
      FRecordStarted = false;
      FStaged.reset();
      FJournal.Discard();
      FJournalled = false;
      FReceived += offset;
      return false;
    } else {
      MessageBox(nullptr, BoxText(FCurrent->path), u"BZ_Error: " + IntToStr(FStatus), MB_OK);
      return Fail();
    }
  }
  return true;
}

bool TStreamWriter::MayDecodeAhead(const File& record) const {
  const bool launcherItself = &record == FPhaseFirst && record.path == LauncherFileName();
  return !IsLarge(record) && record.length >= 0 && !launcherItself;
}

bool TStreamWriter::DecodeAhead(const char* data, std::size_t length, std::size_t& offset) {
  const File* record = FCurrent;
  for (std::size_t i = 0; i < FHeldRecords; ++i) record = NextWithData(record);
  std::size_t partial = FHeld.size() - FHeldBytes;  // bytes of `record` held so far
  std::size_t at = offset;
  bool decodeNow = false;  // the next bytes cannot be held: the held records go first
  while (at < length) {
    if (record->size == 0 || !MayDecodeAhead(*record) ||
        (partial == 0 && !StartsWithHeader(data + at, length - at))) {
      decodeNow = true;
      break;
    }
    const auto size = static_cast<std::size_t>(record->size);
    const std::size_t left = length - at;
    if (left < size - partial) {
      if (size > CarryLimit) {
        decodeNow = true;
        break;
      }
      FHeld.append(data + at, left);
      at = length;
      break;
    }
    FHeld.append(data + at, size - partial);
    at += size - partial;
    partial = 0;
    ++FHeldRecords;
    FHeldBytes = FHeld.size();
    if (record >= FLast) {
      decodeNow = true;
      break;
    }
    record = NextWithData(record);
  }
  offset = at;
  if (FHeldRecords == 0 || (!decodeNow && FHeldBytes < HoldBytes)) return true;
  return DecodeHeld();
}

bool TStreamWriter::DecodeHeld() {
  FAhead.clear();
  const File* record = FCurrent;
  for (std::size_t i = 0, at = 0; i < FHeldRecords; ++i, record = NextWithData(record)) {
    FAhead.push_back(TSmallStream{record, FHeld.data() + at, at, nullptr});
    at += static_cast<std::size_t>(record->size);
  }
  if (!FAheadDecoder) FAheadDecoder = std::make_unique<TSmallStreamDecoder>();
  FAheadDecoder->DecodeAll(FAhead);
  for (TSmallStream& stream : FAhead) {
    if (!stream.staged) {
      // This stream and every held byte after it go through the writer's own decoder from
      // its first byte; the staged files of the streams after it go with FAhead.
      const std::size_t from = stream.offset;
      FAhead.clear();
      return DecodeHeldAlone(from);
    }
    FStatus = BZ_STREAM_END;
    if (!SettleStream(std::move(stream.staged))) {
      FAhead.clear();
      return false;
    }
  }
  FAhead.clear();
  FHeld.erase(0, FHeldBytes);
  FHeldRecords = 0;
  FHeldBytes = 0;
  return true;
}

bool TStreamWriter::DecodeHeldAlone(std::size_t from) {
  const std::string rest = FHeld.substr(from);
  FHeld.clear();
  FHeldRecords = 0;
  FHeldBytes = 0;
  // Their bytes were counted as they arrived.
  const std::uint64_t received = FReceived;
  FSequentialOnly = true;
  const bool taken = Take(rest.data(), rest.size());
  FSequentialOnly = false;
  FReceived = received;
  return taken;
}
