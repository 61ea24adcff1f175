#pragma once
// The transfer engine: the process-wide transfer state, the options of each kind of request
// and the callbacks that receive the replies.
//
// The stream writer (FileWriteCallback) takes the bodies of all transfers made for one work
// list as one sequence of bzip2 streams, one per record of non-zero size, in list order. Its
// states, all inside the callback:
//   no file open (received == 0)
//     -> file open, stream running        first data: opens `current`'s file
//     -> stream ended                     file closed, digest compared
//     -> next file open, or end marker    a stream may end, and the next begin, anywhere in
//                                         a chunk, or at the end of one transfer with the
//                                         next file's data in a later transfer.
// Each chunk is decompressed into one 65,536-byte buffer, hashed and written at once, so
// memory use does not depend on file size and no file is read back.
//
// Before the first transfer of a download phase the caller points `current` at the first
// record of a list that ends with the end marker (a default File), sets `received` to 0,
// `expected` to the phase's compressed bytes and `startCounter` to the counter.
//
// The callbacks never let an exception unwind into libcurl: it is kept in the thread's
// `callbackError` and the transfer is aborted; PerformTransfer raises it again.

#include <cstddef>

#include "Units/DownloaderThread.h"
#include "platform/CurlAndBzip2.h"
#include "vcl/UnicodeString.h"

// Process-wide state of the update engine, used by the one update thread alone.
extern CURL* transferHandle;
extern bz_stream bzStream;
extern UnicodeString serverReply;  // the last reply chunk that was not a bzip2 stream

constexpr std::size_t DecompressBufferSize = 65536;

// The decompressor's allocation functions and opaque pointer set to null: the library's
// own allocator.
void UseDefaultBzAllocator();

// Request options, in the order the transfers need them.
void SetTlsOptions(CURL* handle, const DownloadSettings& settings);
// The manifest: `url`, ManifestWriteCallback and HeaderCallback on `transferHandle`.
void SetManifestRequestOptions(TDownloaderThread* thread);
// The launcher itself: `url` and FileWriteCallback on `transferHandle` (already reset).
void SetSelfRequestOptions(TDownloaderThread* thread);
// One large file on a handle of its own.
void SetLargeFileRequestOptions(CURL* handle, TDownloaderThread* thread, const std::string& url);
// The batch: resets `transferHandle`, then FileWriteCallback, POST to baseUrl + "download.php".
// The body is set before each transfer with CURLOPT_POSTFIELDS (it must outlive the transfer).
void SetBatchRequestOptions(TDownloaderThread* thread);

// curl_easy_perform, then raises an exception that a callback kept.
CURLcode PerformTransfer(CURL* handle, TDownloaderThread* thread);

// libcurl's calling convention: the result is the number of bytes taken; anything else
// aborts the transfer with a write error.
std::size_t HeaderCallback(char* line, std::size_t size, std::size_t count, void* thread);
std::size_t ManifestWriteCallback(char* data, std::size_t size, std::size_t count, void* thread);
std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* thread);

// The launcher's own file name: the last component of its executable's path.
UnicodeString LauncherFileName();
