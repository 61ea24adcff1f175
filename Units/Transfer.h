#pragma once
// The transfer engine: the options of each kind of request and the callbacks that receive
// the replies, all on an update run (passed to libcurl as the callbacks' user data).
//
// HeaderCallback sizes both bars from the manifest's Content-Length; ManifestWriteCallback
// keeps the manifest in the run's buffer, up to MaxManifestBytes; FileWriteCallback hands
// each chunk to the run's stream writer (StreamWriter.h) and then shows the size, percentage
// and speed. Before the first transfer of a download phase the caller begins the writer at
// the first record of a list that ends with the end marker, sets `expected` to the phase's
// compressed bytes and `startCounter` to the counter.
//
// Every request fails on an HTTP status of 400 or above (CURLE_HTTP_RETURNED_ERROR), so an
// error page never reaches the manifest parser or the decompressor; the reply's status line
// is kept in the run's `reply` for the box. A file request may go on from `resumeFrom`
// compressed bytes with a Range request: a 206 reply that starts there continues the
// writer's record, a 200 reply (a server that ignores Range) starts the record again.
//
// The callbacks never let an exception unwind into libcurl: it is kept in the run's
// `callbackError` and the transfer is aborted; PerformTransfer raises it again.

#include "platform/CurlAndBzip2.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "Units/DownloadSettings.h"

class TUpdateRun;

// The largest manifest taken: a longer one is refused before it is parsed.
constexpr std::uint64_t MaxManifestBytes = 256ull << 20;

// What the reply of the current transfer said about itself.
struct ReplyHead {
  std::string statusLine;        // "HTTP/1.1 404 Not Found", without the line end
  long status = 0;               // its code; 0 before a status line arrived
  std::int64_t rangeStart = -1;  // the first byte a Content-Range names; -1 without one
  bool bodyStarted = false;      // the first byte of the body arrived
  bool tooLarge = false;         // the manifest passed MaxManifestBytes
  bool rangeMismatch = false;    // a 206 reply that did not start where it was asked to
};

// Request options, in the order the transfers need them.
void SetTlsOptions(CURL* handle, const DownloadSettings& settings);
// The manifest: `url`, ManifestWriteCallback and HeaderCallback on `transferHandle`.
void SetManifestRequestOptions(TUpdateRun& run);
// The manifest's signature: `url` and SignatureWriteCallback on `transferHandle` (already
// reset); a reply of status 400 or above fails the transfer (CURLE_HTTP_RETURNED_ERROR).
void SetSignatureRequestOptions(TUpdateRun& run);
// The launcher itself: `url` and FileWriteCallback on `transferHandle` (already reset).
void SetSelfRequestOptions(TUpdateRun& run);
// One large file on a handle of its own; a Range request when the run's `resumeFrom` is
// not 0.
void SetLargeFileRequestOptions(CURL* handle, TUpdateRun& run, const std::string& url);
// The batch: resets `transferHandle`, then FileWriteCallback, POST to baseUrl + "download.php".
// The body is set before each transfer with CURLOPT_POSTFIELDS (it must outlive the transfer).
void SetBatchRequestOptions(TUpdateRun& run);

// curl_easy_perform with a fresh `reply`, then raises an exception that a callback kept, and
// ends the transfer for the run's stream writer (TStreamWriter::EndTransfer): a box there
// makes the result CURLE_WRITE_ERROR, as a refused chunk does.
CURLcode PerformTransfer(CURL* handle, TUpdateRun& run);

// libcurl's calling convention: the result is the number of bytes taken; anything else
// aborts the transfer with a write error. `run` is the TUpdateRun.
std::size_t HeaderCallback(char* line, std::size_t size, std::size_t count, void* run);
std::size_t ManifestWriteCallback(char* data, std::size_t size, std::size_t count, void* run);
// Keeps the reply in the run's `signatureData`; a reply longer than MaxSignatures signatures
// aborts the transfer with one byte more than those kept, so that it can be told apart.
std::size_t SignatureWriteCallback(char* data, std::size_t size, std::size_t count, void* run);
std::size_t FileHeaderCallback(char* line, std::size_t size, std::size_t count, void* run);
std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* run);
