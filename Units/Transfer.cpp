#include "Transfer.h"

#include <openssl/md5.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "Units/TransferTexts.h"
#include "controls/ALProgressBar.h"
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"
#include "vcl/Assert.h"
#include "vcl/Exception.h"
#include "vcl/TApplication.h"

// MD5_Init, MD5_Update and MD5_Final are deprecated by OpenSSL 3; the engine keeps them on
// purpose: one context, fed while the data passes.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

CURL* transferHandle = nullptr;
bz_stream bzStream{};
UnicodeString serverReply;

namespace {

constexpr const char* Unit = "Units\\DownloaderThread";

MD5_CTX digestContext;
// Whether bzStream holds a decompressor that must be ended before it is set up again.
bool bzStreamLive = false;

void StartDecompressor() {
  if (bzStreamLive) BZ2_bzDecompressEnd(&bzStream);
  bzStreamLive = false;
  LAUNCHER_ASSERT(BZ2_bzDecompressInit(&bzStream, 0, 0) == BZ_OK, Unit);
  bzStreamLive = true;
}

void EndDecompressor() {
  BZ2_bzDecompressEnd(&bzStream);
  bzStreamLive = false;
}

void StartDigest() { LAUNCHER_ASSERT(MD5_Init(&digestContext) == 1, Unit); }

void UpdateDigest(const void* data, std::size_t length) {
  LAUNCHER_ASSERT(MD5_Update(&digestContext, data, length) == 1, Unit);
}

UnicodeString ErrorCaption() { return IntToStr(GetLastError()); }

UnicodeString ChunkText(const char* data, std::size_t length) {
  return Utf8ToUnicode(std::string_view(data, length));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// Shows the status row "Downloading " with the record's path and resets the file bar; the
// caller applies.
void ShowDownloading(TDownloaderThread& thread, const File& record) {
  thread.fields.SetStatusText(thread.Row(RowDownloading) + record.path)
      .SetFilePosition(0)
      .SetFileMax(static_cast<std::uint64_t>(record.size));
}

// The first data of a download phase: opens `current`'s file. False after the box.
bool OpenFirstFile(TDownloaderThread& thread) {
  const File& record = *thread.current;
  const UnicodeString name =
      record.path == LauncherFileName() ? record.path + u".new" : record.path;
  thread.outFile = FileHandle::Open(name, FileAccess::Write, FileDisposition::CreateAlways);
  if (!thread.outFile.IsValid()) {
    const UnicodeString caption = ErrorCaption();
    MessageBox(nullptr, thread.Row(RowFileInUse), caption, MB_ICONERROR);
    return false;
  }
  StartDigest();
  StartDecompressor();
  thread.SetStatusTag(-RowDownloading);
  thread.ShowTransferLabels(true);
  ShowDownloading(thread, record);
  thread.fields.SetSpeedText(u"");
  thread.Apply();
  thread.sampleReceived = 0;
  return true;
}

// Writes decompressed bytes to the open file; false after the box of a failed or short
// write (the file stays open for the caller to close).
bool WriteOut(TDownloaderThread& thread, const char* bytes, std::size_t length) {
  std::size_t written = 0;
  if (thread.outFile.Write(bytes, length, written) && written == length) return true;
  const UnicodeString caption = ErrorCaption();
  MessageBox(nullptr,
             u"n = " + IntToStr(static_cast<std::int64_t>(written)) +
                 u", sizeof(buffer) - strm.avail_out = " +
                 IntToStr(static_cast<std::int64_t>(length)),
             caption, MB_ICONERROR);
  return false;
}

enum class StreamEnd { NextFile, EndOfList, Abort };

// A stream is complete: closes its file, checks its digest and opens the next record's file.
StreamEnd FinishStream(TDownloaderThread& thread) {
  std::array<std::uint8_t, 16> digest{};
  LAUNCHER_ASSERT(MD5_Final(digest.data(), &digestContext) == 1, Unit);
  thread.outFile.Close();
  EndDecompressor();
  if (digest != thread.current->hash) {
    // The file stays as written, but the transfer stops here: a file that failed its check
    // is never counted as delivered, so the caller reports the failure.
    MessageBox(nullptr, u"Hashes mismatch!", thread.current->path, MB_ICONERROR);
    return StreamEnd::Abort;
  }
  do {
    ++thread.current;
  } while (thread.current->size == 0 && !thread.current->path.empty());
  if (thread.current->size == 0) return StreamEnd::EndOfList;

  const File& record = *thread.current;
  thread.outFile = FileHandle::Open(record.path, FileAccess::Write, FileDisposition::CreateAlways);
  if (!thread.outFile.IsValid()) {
    MessageBox(nullptr, record.path, ErrorCaption(), MB_OK);
    return StreamEnd::Abort;
  }
  StartDigest();
  StartDecompressor();
  ShowDownloading(thread, record);
  return StreamEnd::NextFile;
}

std::size_t WriteChunk(TDownloaderThread& thread, char* data, std::size_t total) {
  if (total == 0) return 0;
  if (thread.current == nullptr) return 0;  // no work list: nothing may be written
  if (thread.received == 0 && !OpenFirstFile(thread)) return 0;

  LAUNCHER_ASSERT(total <= std::numeric_limits<unsigned>::max(), Unit);
  bzStream.next_in = data;
  bzStream.avail_in = static_cast<unsigned>(total);
  static thread_local std::array<char, DecompressBufferSize> buffer;
  // A call that filled the whole buffer may hold more output; it is drained even when the
  // chunk's input is used up, so a file never waits for a later chunk to be completed.
  bool outputPending = false;
  while (bzStream.avail_in > 0 || outputPending) {
    const std::size_t consumedBefore = total - bzStream.avail_in;
    bzStream.next_out = buffer.data();
    bzStream.avail_out = static_cast<unsigned>(buffer.size());
    thread.bzStatus = BZ2_bzDecompress(&bzStream);
    const std::size_t produced = buffer.size() - bzStream.avail_out;
    outputPending = bzStream.avail_out == 0;

    if (thread.bzStatus == BZ_OK) {
      UpdateDigest(buffer.data(), produced);
      if (!WriteOut(thread, buffer.data(), produced)) return 0;
    } else if (thread.bzStatus == BZ_STREAM_END) {
      outputPending = false;
      UpdateDigest(buffer.data(), produced);
      if (!WriteOut(thread, buffer.data(), produced)) return 0;
      const StreamEnd next = FinishStream(thread);
      if (next == StreamEnd::Abort) return 0;
      // At the end of the list no file is open; more data meets the ended decompressor,
      // which refuses it below.
    } else if (thread.bzStatus == BZ_DATA_ERROR_MAGIC) {
      // Not a bzip2 stream: a text reply of the server. The file stays open and the digest
      // untouched, so that a retry of the request writes the same file from its start.
      EndDecompressor();
      serverReply = ChunkText(data, total);
      if (BZ2_bzDecompressInit(&bzStream, 0, 0) != BZ_OK) throw Exception(u"309");
      bzStreamLive = true;
      thread.received += consumedBefore;
      return 0;
    } else {
      thread.outFile.Close();
      EndDecompressor();
      MessageBox(nullptr, ChunkText(data, total), u"BZ_Error: " + IntToStr(thread.bzStatus), MB_OK);
      return 0;
    }
  }

  thread.received += total;
  const std::uint64_t fileConsumed =
      (static_cast<std::uint64_t>(bzStream.total_in_hi32) << 32) | bzStream.total_in_lo32;
  thread.fields.SetTotalPosition(thread.received).SetFilePosition(fileConsumed);
  thread.fields.SetSizeText(DownloadSizeText(thread.received, thread.expected));
  thread.nowCounter = QueryPerformanceCounter();
  if (thread.nowCounter - thread.startCounter > thread.counterFrequency) {
    double speed = 0;
    if (TransferSpeed(thread.received - thread.sampleReceived,
                      thread.nowCounter - thread.startCounter, thread.counterFrequency, speed)) {
      thread.fields.SetSpeedText(SpeedText(speed));
    }
    thread.startCounter = thread.nowCounter;
    thread.sampleReceived = thread.received;
  }
  thread.Apply();
  return total;
}

// The Content-Length header sizes both bars. The name is matched without regard to case:
// HTTP/2 servers send it in lower case.
void ReadHeader(TDownloaderThread& thread, std::string_view line) {
  constexpr std::string_view Name = "content-length:";
  if (!StartsWithNoCase(line, Name)) return;
  std::size_t at = Name.size();
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
    const unsigned digit = static_cast<unsigned>(line[at] - '0');
    if (value > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - digit) / 10)
      return;  // not a 64-bit length
    value = value * 10 + digit;
  }
  if (digits == 0) return;
  thread.fields.SetFilePosition(0).SetFileMax(value).SetTotalPosition(0).SetTotalMax(value);
  thread.Apply();
}

std::size_t AppendManifest(TDownloaderThread& thread, const char* data, std::size_t total) {
  if (!thread.manifestData) thread.manifestData = std::make_unique<TMemoryStream>();
  thread.manifestData->Write(data, static_cast<std::int64_t>(total));
  const auto length = static_cast<std::uint64_t>(thread.manifestData->Size());
  thread.fields.SetSizeText(
      ManifestSizeText(length, static_cast<std::uint64_t>(thread.settings.totalBar->Max())));
  thread.fields.SetFilePosition(length).SetTotalPosition(length);
  thread.nowCounter = QueryPerformanceCounter();
  double speed = 0;
  // No time passed yet gives no rate; the speed text stays as it was.
  if (TransferSpeed(length, thread.nowCounter - thread.startCounter, thread.counterFrequency,
                    speed)) {
    thread.fields.SetSpeedText(SpeedText(speed));
  }
  thread.Apply();
  return total;
}

// Runs a callback's work; an exception is kept for PerformTransfer and aborts the transfer.
template <typename Work>
std::size_t Guarded(void* user, Work work) {
  auto* thread = static_cast<TDownloaderThread*>(user);
  try {
    return work(*thread);
  } catch (...) {
    thread->callbackError = std::current_exception();
    return 0;
  }
}

}  // namespace

void UseDefaultBzAllocator() {
  // A decompressor left running by an earlier thread (a text reply re-arms it for a retry)
  // is ended with the functions it was set up with.
  if (bzStreamLive) EndDecompressor();
  bzStream.bzalloc = nullptr;
  bzStream.bzfree = nullptr;
  bzStream.opaque = nullptr;
}

UnicodeString LauncherFileName() { return ExtractFileName(Application->ExeName()); }

std::size_t HeaderCallback(char* line, std::size_t size, std::size_t count, void* thread) {
  const std::size_t total = size * count;
  return Guarded(thread, [&](TDownloaderThread& self) {
    ReadHeader(self, std::string_view(line, total));
    return total;
  });
}

std::size_t ManifestWriteCallback(char* data, std::size_t size, std::size_t count, void* thread) {
  const std::size_t total = size * count;
  return Guarded(thread,
                 [&](TDownloaderThread& self) { return AppendManifest(self, data, total); });
}

std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* thread) {
  const std::size_t total = size * count;
  return Guarded(thread, [&](TDownloaderThread& self) { return WriteChunk(self, data, total); });
}

void SetTlsOptions(CURL* handle, const DownloadSettings& settings) {
  if (settings.skipPeerCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  if (settings.skipHostCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
}

void SetManifestRequestOptions(TDownloaderThread* thread) {
  curl_easy_setopt(transferHandle, CURLOPT_URL, thread->url.c_str());
  curl_easy_setopt(transferHandle, CURLOPT_WRITEDATA, thread);
  curl_easy_setopt(transferHandle, CURLOPT_WRITEFUNCTION, ManifestWriteCallback);
  curl_easy_setopt(transferHandle, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(transferHandle, CURLOPT_HEADERDATA, thread);
  SetTlsOptions(transferHandle, thread->settings);
}

void SetSelfRequestOptions(TDownloaderThread* thread) {
  curl_easy_setopt(transferHandle, CURLOPT_URL, thread->url.c_str());
  curl_easy_setopt(transferHandle, CURLOPT_WRITEDATA, thread);
  curl_easy_setopt(transferHandle, CURLOPT_WRITEFUNCTION, FileWriteCallback);
  SetTlsOptions(transferHandle, thread->settings);
}

void SetLargeFileRequestOptions(CURL* handle, TDownloaderThread* thread, const std::string& url) {
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, thread);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, FileWriteCallback);
  SetTlsOptions(handle, thread->settings);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
}

void SetBatchRequestOptions(TDownloaderThread* thread) {
  curl_easy_reset(transferHandle);
  curl_easy_setopt(transferHandle, CURLOPT_WRITEDATA, thread);
  curl_easy_setopt(transferHandle, CURLOPT_WRITEFUNCTION, FileWriteCallback);
  SetTlsOptions(transferHandle, thread->settings);
  curl_easy_setopt(transferHandle, CURLOPT_POST, 1L);
  const std::string url = UnicodeToUtf8(thread->settings.baseUrl) + "download.php";
  curl_easy_setopt(transferHandle, CURLOPT_URL, url.c_str());
}

CURLcode PerformTransfer(CURL* handle, TDownloaderThread* thread) {
  thread->callbackError = nullptr;
  const CURLcode result = curl_easy_perform(handle);
  if (thread->callbackError) std::rethrow_exception(std::exchange(thread->callbackError, nullptr));
  return result;
}
