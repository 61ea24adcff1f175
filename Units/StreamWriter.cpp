#include "StreamWriter.h"

#include <limits>
#include <string_view>

#include "Units/Settings.h"
#include "platform/MessageBox.h"
#include "vcl/Assert.h"
#include "vcl/Exception.h"

namespace {

constexpr const char* Unit = "Units\\DownloaderThread";

UnicodeString ErrorCaption() { return IntToStr(GetLastError()); }

UnicodeString ChunkText(const char* data, std::size_t length) {
  return Utf8ToUnicode(std::string_view(data, length));
}

}  // namespace

TStreamWriter::TStreamWriter(IStreamEvents& events)
    : FEvents(events), FBuffer(DecompressBufferSize) {}

TStreamWriter::~TStreamWriter() {
  if (FStreamLive) EndDecompressor();
}

void TStreamWriter::Begin(File* first) {
  FCurrent = first;
  FReceived = 0;
}

void TStreamWriter::End() {
  FFile.Close();
  FCurrent = nullptr;
}

void TStreamWriter::CloseFile() { FFile.Close(); }

std::uint64_t TStreamWriter::FileConsumed() const {
  return (static_cast<std::uint64_t>(FStream.total_in_hi32) << 32) | FStream.total_in_lo32;
}

void TStreamWriter::StartDecompressor() {
  if (FStreamLive) BZ2_bzDecompressEnd(&FStream);
  FStreamLive = false;
  LAUNCHER_ASSERT(BZ2_bzDecompressInit(&FStream, 0, 0) == BZ_OK, Unit);
  FStreamLive = true;
}

void TStreamWriter::EndDecompressor() {
  BZ2_bzDecompressEnd(&FStream);
  FStreamLive = false;
}

// A record's file is open: a fresh digest and decompressor for its stream.
void TStreamWriter::StartRecord() {
  FDigest.Start(*FCurrent);
  StartDecompressor();
}

// The first data of a phase: opens Current()'s file, under "<path>.new" when it is the
// launcher's own file. False after the box.
bool TStreamWriter::OpenFirstFile() {
  const File& record = *FCurrent;
  FFileName = record.path == LauncherFileName() ? record.path + u".new" : record.path;
  FFile = FileHandle::Open(FFileName, FileAccess::Write, FileDisposition::CreateAlways);
  if (!FFile.IsValid()) {
    const UnicodeString caption = ErrorCaption();
    MessageBox(nullptr, FEvents.FileInUseText(), caption, MB_ICONERROR);
    return false;
  }
  StartRecord();
  FEvents.FirstFileStarted(record);
  return true;
}

// Writes decompressed bytes to the open file; false after the box of a failed or short
// write (the file stays open for the caller to close).
bool TStreamWriter::WriteOut(const char* bytes, std::size_t length) {
  std::size_t written = 0;
  if (FFile.Write(bytes, length, written) && written == length) return true;
  const UnicodeString caption = ErrorCaption();
  MessageBox(nullptr,
             u"n = " + IntToStr(static_cast<std::int64_t>(written)) +
                 u", sizeof(buffer) - strm.avail_out = " +
                 IntToStr(static_cast<std::int64_t>(length)),
             caption, MB_ICONERROR);
  return false;
}

// A stream is complete: closes its file, checks its digest and opens the next record's file.
TStreamWriter::StreamEnd TStreamWriter::FinishStream() {
  const bool digestsMatch = FDigest.Matches(*FCurrent);
  FFile.Close();
  EndDecompressor();
  if (!digestsMatch) {
    // The transfer stops here: a file that failed its check is never counted as delivered,
    // so the caller reports the failure; and it is removed, so that it never passes for the
    // record's file (a once file that is missing is fetched again).
    DeleteFile(FFileName);
    MessageBox(nullptr, u"Hashes mismatch!", FCurrent->path, MB_ICONERROR);
    return StreamEnd::Abort;
  }
  do {
    ++FCurrent;
  } while (FCurrent->size == 0 && !FCurrent->path.empty());
  if (FCurrent->size == 0) return StreamEnd::EndOfList;

  const File& record = *FCurrent;
  FFileName = record.path;
  FFile = FileHandle::Open(FFileName, FileAccess::Write, FileDisposition::CreateAlways);
  if (!FFile.IsValid()) {
    MessageBox(nullptr, record.path, ErrorCaption(), MB_OK);
    return StreamEnd::Abort;
  }
  StartRecord();
  FEvents.NextFileStarted(record);
  return StreamEnd::NextFile;
}

bool TStreamWriter::Write(const char* data, std::size_t length) {
  if (FCurrent == nullptr) return false;  // no list: nothing may be written
  if (FReceived == 0 && !OpenFirstFile()) return false;

  LAUNCHER_ASSERT(length <= std::numeric_limits<unsigned>::max(), Unit);
  // libbz2 only reads its input; its field is not const.
  FStream.next_in = const_cast<char*>(data);
  FStream.avail_in = static_cast<unsigned>(length);
  // A call that filled the whole buffer may hold more output; it is drained even when the
  // chunk's input is used up, so a file never waits for a later chunk to be completed.
  bool outputPending = false;
  while (FStream.avail_in > 0 || outputPending) {
    const std::size_t consumedBefore = length - FStream.avail_in;
    FStream.next_out = FBuffer.data();
    FStream.avail_out = static_cast<unsigned>(FBuffer.size());
    FStatus = BZ2_bzDecompress(&FStream);
    const std::size_t produced = FBuffer.size() - FStream.avail_out;
    outputPending = FStream.avail_out == 0;

    if (FStatus == BZ_OK) {
      FDigest.Update(FBuffer.data(), produced);
      if (!WriteOut(FBuffer.data(), produced)) return false;
    } else if (FStatus == BZ_STREAM_END) {
      outputPending = false;
      FDigest.Update(FBuffer.data(), produced);
      if (!WriteOut(FBuffer.data(), produced)) return false;
      if (FinishStream() == StreamEnd::Abort) return false;
      // At the end of the list no file is open; more data meets the ended decompressor,
      // which refuses it below.
    } else if (FStatus == BZ_DATA_ERROR_MAGIC) {
      // Not a bzip2 stream: a text reply of the server. The file stays open and the digest
      // untouched, so that a retry of the request writes the same file from its start.
      EndDecompressor();
      FServerReply = ChunkText(data, length);
      if (BZ2_bzDecompressInit(&FStream, 0, 0) != BZ_OK) throw Exception(u"309");
      FStreamLive = true;
      FReceived += consumedBefore;
      return false;
    } else {
      FFile.Close();
      EndDecompressor();
      MessageBox(nullptr, ChunkText(data, length), u"BZ_Error: " + IntToStr(FStatus), MB_OK);
      return false;
    }
  }
  FReceived += length;
  return true;
}
