#pragma once
// Failed transfers that are worth another attempt, and the wait before it.
//
// A failure is transient when the same request may well succeed a little later: the
// connection refused, reset or cut (also a reply that ends before its data did), a time-out
// or a stalled connection, and a server that answers with a 5xx status or 429. Such a
// transfer is tried again up to the run's `retries` times (DownloadSettings), after 1 s, 2 s,
// 4 s ... during which the status line says so (RowRetrying); one that keeps failing, or
// fails otherwise, ends in its caller's failure box. With `retries` 0 every transfer is tried
// once.

#include "Units/Transfer.h"
#include "platform/CurlAndBzip2.h"

class TUpdateRun;

// `complete`: the writer got everything the transfer was to carry (a file transfer), or the
// manifest arrived; a transfer that reports success without it was cut.
bool IsTransientFailure(CURLcode result, const ReplyHead& reply, bool complete);

// Waits before retry `retry` (1 for the first): 2^(retry-1) seconds, status row RowRetrying
// shown. False at once when the run is asked to stop (the window is going away); the caller
// then gives up without a box.
bool WaitBeforeRetry(TUpdateRun& run, int retry);

// The lines a failure box adds about a failed transfer of `url`: the reply's status line
// for an error status, libcurl's description of any other transfer error, then the URL.
// Empty when the transfer was stopped by the stream writer, which has shown its own box.
UnicodeString TransferFailureText(CURLcode result, const ReplyHead& reply, const std::string& url);
