#include "StreamWriter.h"

#include <algorithm>
#include <limits>

#include "Units/BoxText.h"
#include "Units/Settings.h"
#include "platform/FileApi.h"
#include "platform/MessageBox.h"
#include "vcl/Assert.h"
#include "vcl/Exception.h"

namespace {

constexpr const char* Unit = "Units\\DownloaderThread";
// Free space is asked again after this many bytes, so that what others write meanwhile is
// seen in time.
constexpr std::uint64_t FreeSpaceRecheck = 16ull << 20;

UnicodeString FolderOf(const UnicodeString& path) {
  const auto slash = path.find_last_of(u"\\/");
  return slash == UnicodeString::npos ? UnicodeString() : path.substr(0, slash);
}

}  // namespace

TStreamWriter::TStreamWriter(IStreamEvents& events)
    : FEvents(events), FBuffer(DecompressBufferSize) {}

TStreamWriter::~TStreamWriter() {
  if (FStreamLive) EndDecompressor();
}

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
  FCurrent = nullptr;
  FPhaseFirst = nullptr;
}

std::uint64_t TStreamWriter::RecordTaken() const {
  if (!FRecordStarted) return 0;
  return (static_cast<std::uint64_t>(FStream.total_in_hi32) << 32) | FStream.total_in_lo32;
}

void TStreamWriter::RestartRecord() {
  FReceived -= std::min(FReceived, RecordTaken());
  if (FStreamLive) EndDecompressor();
  FRecordStarted = false;
  FStaged.reset();
}

void TStreamWriter::WaitForFiles() {
  unsigned error = 0;
  FCommits.Wait(error);
}

void TStreamWriter::EndDecompressor() {
  BZ2_bzDecompressEnd(&FStream);
  FStreamLive = false;
}

// Current()'s stream begins: a fresh digest and decompressor, and its file's target. The
// launcher's own file, as the first record of a phase, goes to "<path>.new" (the update
// script puts it in place).
void TStreamWriter::StartRecord() {
  FDigest.Start(*FCurrent);
  if (FStreamLive) EndDecompressor();
  LAUNCHER_ASSERT(BZ2_bzDecompressInit(&FStream, 0, 0) == BZ_OK, Unit);
  FStreamLive = true;
  FRecordStarted = true;
  const File& record = *FCurrent;
  const bool launcherItself = FCurrent == FPhaseFirst && record.path == LauncherFileName();
  FStaged = std::make_unique<TStagedFile>();
  FStaged->Reset(launcherItself ? record.path + u".new" : record.path);
  FSpaceBudget = 0;
}

bool TStreamWriter::Fail() {
  const unsigned error = GetLastError();
  if (FStreamLive) EndDecompressor();
  FRecordStarted = false;
  FStaged.reset();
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
  return Fail();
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
bool TStreamWriter::TakeOutput(std::size_t length) {
  if (length == 0) return true;
  if (!FStaged->IsOpen() && !CreateStagedFile()) return false;
  const auto cap = static_cast<std::uint64_t>(FCurrent->length);
  if (FCurrent->length >= 0 && FStaged->Written() + length > cap) return Mismatch();
  std::size_t written = 0;
  if (!HasRoomFor(length) || !FStaged->Write(FBuffer.data(), length, written) ||
      written != length) {
    ShowErrorCodeBox(u"n = " + IntToStr(static_cast<std::int64_t>(written)) +
                         u", sizeof(buffer) - strm.avail_out = " +
                         IntToStr(static_cast<std::int64_t>(length)),
                     GetLastError(), MB_ICONERROR);
    return Fail();
  }
  FDigest.Update(FBuffer.data(), length);
  return true;
}

// A stream is complete: its digests checked, its file put in place, Current() moved on.
bool TStreamWriter::FinishStream() {
  const bool digestsMatch = FDigest.Matches(*FCurrent);
  EndDecompressor();
  FRecordStarted = false;
  // A file that decodes to nothing is created now.
  if (!FStaged->IsOpen() && !CreateStagedFile()) return false;
  // A file that failed its check is never put in place nor counted as delivered, so the
  // caller reports the failure.
  if (!digestsMatch) return Mismatch();
  FCommits.Put(std::move(FStaged));
  const File* ended = FCurrent;
  do {
    ++FCurrent;
  } while (FCurrent->size == 0 && !FCurrent->path.empty());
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
  if (FReceived == 0 && !FRecordStarted) {
    StartRecord();
    FEvents.FirstFileStarted(*FCurrent);
  }

  LAUNCHER_ASSERT(length <= std::numeric_limits<unsigned>::max(), Unit);
  // libbz2 only reads its input; its field is not const.
  FStream.next_in = const_cast<char*>(data);
  FStream.avail_in = static_cast<unsigned>(length);
  // A call that filled the whole buffer may hold more output; it is drained even when the
  // chunk's input is used up, so a file never waits for a later chunk to be completed.
  bool outputPending = false;
  while (FStream.avail_in > 0 || outputPending) {
    if (!FRecordStarted) {
      // The previous record ended in this chunk: the rest begins the next one's stream,
      // unless the transfer has carried all it should.
      if (FTransferComplete) {
        FReceived += length - FStream.avail_in;
        return false;
      }
      const char* input = FStream.next_in;
      const unsigned left = FStream.avail_in;
      StartRecord();
      FStream.next_in = const_cast<char*>(input);
      FStream.avail_in = left;
    }
    const std::size_t consumedBefore = length - FStream.avail_in;
    FStream.next_out = FBuffer.data();
    FStream.avail_out = static_cast<unsigned>(FBuffer.size());
    FStatus = BZ2_bzDecompress(&FStream);
    const std::size_t produced = FBuffer.size() - FStream.avail_out;
    outputPending = FStream.avail_out == 0;

    if (FStatus == BZ_OK || FStatus == BZ_STREAM_END) {
      if (FCurrent->size > 0 && RecordTaken() > static_cast<std::uint64_t>(FCurrent->size)) {
        return Mismatch();  // more compressed bytes than the record's size
      }
      if (!TakeOutput(produced)) return false;
      FStaged->SetTaken(RecordTaken());
      if (FStatus == BZ_STREAM_END) {
        outputPending = false;
        if (!FinishStream()) return false;
      }
    } else if (FStatus == BZ_DATA_ERROR_MAGIC) {
      // Not a bzip2 stream: a text reply of the server, where the record's stream should
      // begin. A retry of the request starts the record again from its first byte.
      FServerReply = Utf8ToUnicode(std::string_view(data, length));
      EndDecompressor();
      FRecordStarted = false;
      FStaged.reset();
      FReceived += consumedBefore;
      return false;
    } else {
      MessageBox(nullptr, BoxText(FCurrent->path), u"BZ_Error: " + IntToStr(FStatus), MB_OK);
      return Fail();
    }
  }
  FReceived += length;
  return true;
}
