/*
 * Sorts libcurl results into those worth another attempt and those that end the transfer, sleeps
 * out the pause between attempts, and words the failure for the box. The functions keep no state
 * of their own: the caller counts the attempts and passes the number in.
 */
#include "Retry.h"

#include <chrono>
#include <thread>

#include "Units/BoxText.h"
#include "Units/StatusRow.h"
#include "Units/UpdateRun.h"

bool IsTransientFailure(CURLcode result, const ReplyHead& reply, bool complete) {
  switch (result) {
    case CURLE_OK: return !complete;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return true;
    case CURLE_HTTP_RETURNED_ERROR: return reply.status >= 500 || reply.status == 429;
    // A reply to a Range request that started elsewhere: the record starts again.
    case CURLE_WRITE_ERROR: return reply.rangeMismatch;
    default: return false;
  }
}

bool WaitBeforeRetry(TUpdateRun& run, int retry) {
  if (run.StopRequested()) return false;
  run.ShowStatus(RowRetrying);
  // `retry` must be at least 1: 1 gives 1 << 0 = 1 s, 3 gives 1 << 2 = 4 s, while 0 would shift by
  // a negative count, which is undefined.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1 << (retry - 1));
  while (std::chrono::steady_clock::now() < end) {
    if (run.StopRequested()) return false;
    // Short slices let a stop request end the wait after about 20 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

UnicodeString TransferFailureText(CURLcode result, const ReplyHead& reply, const std::string& url) {
  UnicodeString cause;
  if (result == CURLE_HTTP_RETURNED_ERROR && !reply.statusLine.empty()) {
    cause = BoxText(reply.statusLine);
  } else if (result == CURLE_OK) {
    cause = Utf8ToUnicode(curl_easy_strerror(CURLE_PARTIAL_FILE));  // ended before its data
  } else if (result != CURLE_WRITE_ERROR || reply.rangeMismatch) {
    // Also reached for an error status whose status line is empty.
    cause = Utf8ToUnicode(curl_easy_strerror(result));
  } else {
    return {};
  }
  return cause + u"\n" + BoxText(url);
}
