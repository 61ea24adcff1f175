#pragma once
// The transfer engine: the options of each kind of request and the callbacks that receive
// the replies, all on an update run (passed to libcurl as the callbacks' user data).
//
// HeaderCallback sizes both bars from the manifest's Content-Length; ManifestWriteCallback
// keeps the manifest in the run's buffer; FileWriteCallback hands each chunk to the run's
// stream writer (StreamWriter.h) and then shows the size, percentage and speed. Before the
// first transfer of a download phase the caller begins the writer at the first record of a
// list that ends with the end marker, sets `expected` to the phase's compressed bytes and
// `startCounter` to the counter.
//
// The callbacks never let an exception unwind into libcurl: it is kept in the run's
// `callbackError` and the transfer is aborted; PerformTransfer raises it again.

#include "platform/CurlAndBzip2.h"

#include <cstddef>
#include <string>

#include "Units/DownloadSettings.h"

class TUpdateRun;

// Request options, in the order the transfers need them.
void SetTlsOptions(CURL* handle, const DownloadSettings& settings);
// The manifest: `url`, ManifestWriteCallback and HeaderCallback on `transferHandle`.
void SetManifestRequestOptions(TUpdateRun& run);
// The manifest's signature: `url` and SignatureWriteCallback on `transferHandle` (already
// reset); a reply of status 400 or above fails the transfer (CURLE_HTTP_RETURNED_ERROR).
void SetSignatureRequestOptions(TUpdateRun& run);
// The launcher itself: `url` and FileWriteCallback on `transferHandle` (already reset).
void SetSelfRequestOptions(TUpdateRun& run);
// One large file on a handle of its own.
void SetLargeFileRequestOptions(CURL* handle, TUpdateRun& run, const std::string& url);
// The batch: resets `transferHandle`, then FileWriteCallback, POST to baseUrl + "download.php".
// The body is set before each transfer with CURLOPT_POSTFIELDS (it must outlive the transfer).
void SetBatchRequestOptions(TUpdateRun& run);

// curl_easy_perform, then raises an exception that a callback kept.
CURLcode PerformTransfer(CURL* handle, TUpdateRun& run);

// libcurl's calling convention: the result is the number of bytes taken; anything else
// aborts the transfer with a write error. `run` is the TUpdateRun.
std::size_t HeaderCallback(char* line, std::size_t size, std::size_t count, void* run);
std::size_t ManifestWriteCallback(char* data, std::size_t size, std::size_t count, void* run);
// Keeps the reply in the run's `signatureData`; a reply longer than MaxSignatures signatures
// aborts the transfer with one byte more than those kept, so that it can be told apart.
std::size_t SignatureWriteCallback(char* data, std::size_t size, std::size_t count, void* run);
std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* run);
