#include "Transfer.h"

#include <limits>
#include <string_view>
#include <utility>

#include "Units/ManifestSignature.h"
#include "Units/TransferTexts.h"
#include "Units/UpdateRun.h"
#include "platform/SystemInfo.h"

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// One chunk through the stream writer, then the size, percentage and speed, applied.
std::size_t WriteChunk(TUpdateRun& run, const char* data, std::size_t total) {
  if (total == 0) return 0;
  TStreamWriter& writer = run.Writer();
  if (!writer.Write(data, total)) return 0;

  const std::uint64_t received = writer.Received();
  run.fields.SetTotalPosition(received).SetFilePosition(writer.FileConsumed());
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
  run.Apply();
  return total;
}

// The Content-Length header sizes both bars. The name is matched without regard to case:
// HTTP/2 servers send it in lower case.
void ReadHeader(TUpdateRun& run, std::string_view line) {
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
  run.fields.SetFilePosition(0).SetFileMax(value).SetTotalPosition(0).SetTotalMax(value);
  run.Apply();
}

std::size_t AppendManifest(TUpdateRun& run, const char* data, std::size_t total) {
  if (!run.manifestData) run.manifestData = std::make_unique<TMemoryStream>();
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
    ReadHeader(self, std::string_view(line, total));
    return total;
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

std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* run) {
  const std::size_t total = size * count;
  return Guarded(run, [&](TUpdateRun& self) { return WriteChunk(self, data, total); });
}

void SetTlsOptions(CURL* handle, const DownloadSettings& settings) {
  if (settings.skipPeerCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  if (settings.skipHostCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
}

void SetManifestRequestOptions(TUpdateRun& run) {
  curl_easy_setopt(run.transferHandle, CURLOPT_URL, run.url.c_str());
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEDATA, &run);
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEFUNCTION, ManifestWriteCallback);
  curl_easy_setopt(run.transferHandle, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(run.transferHandle, CURLOPT_HEADERDATA, &run);
  SetTlsOptions(run.transferHandle, run.Settings());
}

void SetSignatureRequestOptions(TUpdateRun& run) {
  curl_easy_setopt(run.transferHandle, CURLOPT_URL, run.url.c_str());
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEDATA, &run);
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEFUNCTION, SignatureWriteCallback);
  curl_easy_setopt(run.transferHandle, CURLOPT_FAILONERROR, 1L);
  SetTlsOptions(run.transferHandle, run.Settings());
}

void SetSelfRequestOptions(TUpdateRun& run) {
  curl_easy_setopt(run.transferHandle, CURLOPT_URL, run.url.c_str());
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEDATA, &run);
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEFUNCTION, FileWriteCallback);
  SetTlsOptions(run.transferHandle, run.Settings());
}

void SetLargeFileRequestOptions(CURL* handle, TUpdateRun& run, const std::string& url) {
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &run);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, FileWriteCallback);
  SetTlsOptions(handle, run.Settings());
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
}

void SetBatchRequestOptions(TUpdateRun& run) {
  curl_easy_reset(run.transferHandle);
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEDATA, &run);
  curl_easy_setopt(run.transferHandle, CURLOPT_WRITEFUNCTION, FileWriteCallback);
  SetTlsOptions(run.transferHandle, run.Settings());
  curl_easy_setopt(run.transferHandle, CURLOPT_POST, 1L);
  const std::string url = UnicodeToUtf8(run.Settings().baseUrl) + "download.php";
  curl_easy_setopt(run.transferHandle, CURLOPT_URL, url.c_str());
}

CURLcode PerformTransfer(CURL* handle, TUpdateRun& run) {
  run.callbackError = nullptr;
  const CURLcode result = curl_easy_perform(handle);
  if (run.callbackError) std::rethrow_exception(std::exchange(run.callbackError, nullptr));
  return result;
}
