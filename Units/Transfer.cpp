#include "Transfer.h"

#include <limits>
#include <string_view>
#include <utility>

#include "Units/ManifestSignature.h"
#include "Units/TransferTexts.h"
#include "Units/UpdateRun.h"
#include "platform/SystemInfo.h"

namespace {

// A connection that delivers nothing for this long fails as a time-out, so that it is tried
// again instead of holding the run for ever.
constexpr long StallSeconds = 30;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// The first body byte of a file reply: a reply to a Range request that starts elsewhere
// than asked is not taken; one that carries the whole file (a server that ignores Range)
// starts the record again.
bool AcceptBody(TUpdateRun& run) {
  ReplyHead& reply = run.reply;
  if (reply.bodyStarted) return true;
  reply.bodyStarted = true;
  if (run.resumeFrom == 0) return true;
  if (reply.status == 200) {
    run.Writer().RestartRecord();
    return true;
  }
  if (reply.status == 206 && reply.rangeStart == static_cast<std::int64_t>(run.resumeFrom)) {
    return true;
  }
  reply.rangeMismatch = true;
  return false;
}

// One chunk through the stream writer, then the size, percentage and speed, handed to the
// window without waiting (ApplyProgress). Bytes after the transfer's last record end the
// transfer once the progress is handed over.
std::size_t WriteChunk(TUpdateRun& run, const char* data, std::size_t total) {
  if (total == 0 || !AcceptBody(run)) return 0;
  TStreamWriter& writer = run.Writer();
  const bool taken = writer.Write(data, total);
  if (!taken && !writer.TransferComplete()) return 0;

  const std::uint64_t received = writer.Received();
  run.fields.SetTotalPosition(received).SetFilePosition(writer.RecordTaken());
  run.fields.SetSizeText(DownloadSizeText(received, run.expected));
  run.nowCounter = QueryPerformanceCounter();
  if (run.nowCounter - run.startCounter > run.counterFrequency) {
    double speed = 0;
    if (TransferSpeed(received - run.sampleReceived, run.nowCounter - run.startCounter,
                      run.counterFrequency, speed)) {
      run.fields.SetSpeedText(SpeedText(speed));
    }
    run.startCounter = run.nowCounter;
    run.sampleReceived = received;
  }
  run.ApplyProgress();
  return taken ? total : 0;
}

// The value of a header line whose name is `name` (lower case, with its colon), without the
// blanks before it; false for another line.
bool HeaderValue(std::string_view line, std::string_view name, std::string_view& value) {
  if (!StartsWithNoCase(line, name)) return false;
  std::size_t at = name.size();
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  value = line.substr(at);
  return true;
}

// The decimal digits at the start of `text` as a 64-bit count; false without digits or when
// they do not fit.
bool ReadCount(std::string_view text, std::uint64_t& value) {
  value = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    const unsigned digit = static_cast<unsigned>(text[digits] - '0');
    if (value > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - digit) / 10)
      return false;
    value = value * 10 + digit;
  }
  return digits > 0;
}

// The status line ("HTTP/1.1 206 Partial Content"; each reply of a transfer, an interim
// "100 Continue" too, begins with one) and the Content-Range of a reply.
void NoteReplyHeader(TUpdateRun& run, std::string_view line) {
  ReplyHead& reply = run.reply;
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    reply.statusLine = std::string(line);
    reply.rangeStart = -1;
    const std::size_t space = line.find(' ');
    std::uint64_t status = 0;
    reply.status = space != std::string_view::npos && ReadCount(line.substr(space + 1), status)
                       ? static_cast<long>(std::min<std::uint64_t>(status, 999))
                       : 0;
    return;
  }
  std::string_view value;
  std::uint64_t start = 0;
  if (HeaderValue(line, "content-range:", value) && StartsWithNoCase(value, "bytes ") &&
      ReadCount(value.substr(6), start)) {
    reply.rangeStart = static_cast<std::int64_t>(start);
  }
}

// The Content-Length header sizes both bars. The name is matched without regard to case:
// HTTP/2 servers send it in lower case. False for a manifest too large to be taken.
bool ReadHeader(TUpdateRun& run, std::string_view line) {
  NoteReplyHeader(run, line);
  std::string_view text;
  std::uint64_t value = 0;
  if (!HeaderValue(line, "content-length:", text) || !ReadCount(text, value)) return true;
  if (value > MaxManifestBytes) {
    run.reply.tooLarge = true;
    return false;
  }
  run.fields.SetFilePosition(0).SetFileMax(value).SetTotalPosition(0).SetTotalMax(value);
  run.Apply();
  return true;
}

std::size_t AppendManifest(TUpdateRun& run, const char* data, std::size_t total) {
  if (!run.manifestData) run.manifestData = std::make_unique<TMemoryStream>();
  if (static_cast<std::uint64_t>(run.manifestData->Size()) + total > MaxManifestBytes) {
    run.reply.tooLarge = true;  // a reply without a length, or longer than it said
    return 0;
  }
  run.manifestData->Write(data, static_cast<std::int64_t>(total));
  const auto length = static_cast<std::uint64_t>(run.manifestData->Size());
  // The maximum is the Content-Length once HeaderCallback has applied it; without the header
  // the bar keeps the maximum it had.
  run.fields.SetSizeText(ManifestSizeText(length, static_cast<std::uint64_t>(run.TotalMax())));
  run.fields.SetFilePosition(length).SetTotalPosition(length);
  run.nowCounter = QueryPerformanceCounter();
  double speed = 0;
  // No time passed yet gives no rate; the speed text stays as it was.
  if (TransferSpeed(length, run.nowCounter - run.startCounter, run.counterFrequency, speed)) {
    run.fields.SetSpeedText(SpeedText(speed));
  }
  run.Apply();
  return total;
}

// Runs a callback's work; an exception is kept for PerformTransfer and aborts the transfer.
template <typename Work>
std::size_t Guarded(void* user, Work work) {
  auto* run = static_cast<TUpdateRun*>(user);
  try {
    return work(*run);
  } catch (...) {
    run->callbackError = std::current_exception();
    return 0;
  }
}

}  // namespace

std::size_t HeaderCallback(char* line, std::size_t size, std::size_t count, void* run) {
  const std::size_t total = size * count;
  return Guarded(run, [&](TUpdateRun& self) {
    return ReadHeader(self, std::string_view(line, total)) ? total : 0;
  });
}

std::size_t ManifestWriteCallback(char* data, std::size_t size, std::size_t count, void* run) {
  const std::size_t total = size * count;
  return Guarded(run, [&](TUpdateRun& self) { return AppendManifest(self, data, total); });
}

std::size_t SignatureWriteCallback(char* data, std::size_t size, std::size_t count, void* run) {
  const std::size_t total = size * count;
  return Guarded(run, [&](TUpdateRun& self) -> std::size_t {
    constexpr std::size_t Limit = MaxSignatures * SignatureLength;
    std::string& kept = self.signatureData;
    if (kept.size() + total > Limit) {
      kept.append(data, Limit + 1 - kept.size());
      return 0;
    }
    kept.append(data, total);
    return total;
  });
}

std::size_t FileHeaderCallback(char* line, std::size_t size, std::size_t count, void* run) {
  const std::size_t total = size * count;
  return Guarded(run, [&](TUpdateRun& self) {
    NoteReplyHeader(self, std::string_view(line, total));
    return total;
  });
}

std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* run) {
  const std::size_t total = size * count;
  return Guarded(run, [&](TUpdateRun& self) { return WriteChunk(self, data, total); });
}

void SetTlsOptions(CURL* handle, const DownloadSettings& settings) {
  if (settings.skipPeerCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  if (settings.skipHostCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
}

namespace {

// What every request of a run sets besides its own options: an error status fails the
// transfer, and when failed transfers are retried a connection that stalls fails too.
void SetReplyOptions(CURL* handle, const TUpdateRun& run) {
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  if (run.Settings().retries > 0) {
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, StallSeconds);
  }
}

void SetFileReplyOptions(CURL* handle, TUpdateRun& run) {
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, FileHeaderCallback);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &run);
  SetReplyOptions(handle, run);
}

}  // namespace

void SetManifestRequestOptions(TUpdateRun& run) {
  curl_easy_setopt(run.transferHandle, CURLOPT_URL, run.url.c_str());
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEDATA, &run);
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEFUNCTION, ManifestWriteCallback);
  curl_easy_setopt(run.transferHandle, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(run.transferHandle, CURLOPT_HEADERDATA, &run);
  SetTlsOptions(run.transferHandle, run.Settings());
  SetReplyOptions(run.transferHandle, run);
}

void SetSignatureRequestOptions(TUpdateRun& run) {
  curl_easy_setopt(run.transferHandle, CURLOPT_URL, run.url.c_str());
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEDATA, &run);
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEFUNCTION, SignatureWriteCallback);
  SetTlsOptions(run.transferHandle, run.Settings());
  SetReplyOptions(run.transferHandle, run);
}

void SetSelfRequestOptions(TUpdateRun& run) {
  curl_easy_setopt(run.transferHandle, CURLOPT_URL, run.url.c_str());
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEDATA, &run);
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEFUNCTION, FileWriteCallback);
  SetTlsOptions(run.transferHandle, run.Settings());
  SetFileReplyOptions(run.transferHandle, run);
}

void SetLargeFileRequestOptions(CURL* handle, TUpdateRun& run, const std::string& url) {
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &run);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, FileWriteCallback);
  SetTlsOptions(handle, run.Settings());
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  SetFileReplyOptions(handle, run);
  if (run.resumeFrom > 0) {
    // A Range of its own rather than libcurl's resume, which refuses a 200 reply: a server
    // that ignores Range sends the whole file, and the record starts again.
    run.range = std::to_string(run.resumeFrom) + "-";
    curl_easy_setopt(handle, CURLOPT_RANGE, run.range.c_str());
  }
}

void SetBatchRequestOptions(TUpdateRun& run) {
  curl_easy_reset(run.transferHandle);
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEDATA, &run);
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEFUNCTION, FileWriteCallback);
  SetTlsOptions(run.transferHandle, run.Settings());
  curl_easy_setopt(run.transferHandle, CURLOPT_POST, 1L);
  const std::string url = UnicodeToUtf8(run.Settings().baseUrl) + "download.php";
  curl_easy_setopt(run.transferHandle, CURLOPT_URL, url.c_str());
  SetFileReplyOptions(run.transferHandle, run);
}

CURLcode PerformTransfer(CURL* handle, TUpdateRun& run) {
  run.callbackError = nullptr;
  run.reply = ReplyHead();
  const CURLcode result = curl_easy_perform(handle);
  if (run.callbackError) std::rethrow_exception(std::exchange(run.callbackError, nullptr));
  // Small records that arrived whole are put in place before anyone looks at the writer; a
  // box there stops the download as it would have inside the write callback.
  if (!run.Writer().EndTransfer()) return CURLE_WRITE_ERROR;
  return result;
}
