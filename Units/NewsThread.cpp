/*
 * Downloads a feed over HTTP on a background thread and passes the parsed items to a callback.
 * Execute calls FetchFeed, whose libcurl callbacks share one TFetch: WriteFeed gathers the body
 * and Progress asks whether to stop. The body then goes through ParseNewsFeed and, by way of
 * Synchronize, to the callback. Termination is checked during the transfer and again after the
 * fetch and after the parse.
 */
#include "Units/NewsThread.h"

#include "platform/CurlAndBzip2.h"

#include <utility>

#include "Units/LauncherOptions.h"
#include "platform/Text.h"

namespace {

constexpr long ConnectTimeoutSeconds = 10;
constexpr long TransferTimeoutSeconds = 30;
constexpr long MaxRedirects = 5;

struct TFetch {
  std::string body;
  bool tooLong = false;
  const std::function<bool()>* cancelled = nullptr;
};

// Keeps the body while it stays within MaxFeedBytes; a short count aborts the transfer.
std::size_t WriteFeed(char* data, std::size_t size, std::size_t count, void* user) {
  auto& fetch = *static_cast<TFetch*>(user);
  const std::size_t bytes = size * count;
  // The kept body never exceeds MaxFeedBytes, so this subtraction cannot wrap. With 1,048,000
  // bytes kept, 576 more still fit and a chunk of 577 ends the transfer.
  if (bytes > MaxFeedBytes - fetch.body.size()) {
    fetch.tooLong = true;
    return 0;
  }
  fetch.body.append(data, bytes);
  return bytes;
}

// libcurl also calls this while no data arrives, so a stalled transfer can be cancelled. A nonzero
// result makes curl_easy_perform fail.
int Progress(void* user, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/, curl_off_t /*ultotal*/,
             curl_off_t /*ulnow*/) {
  const auto& fetch = *static_cast<TFetch*>(user);
  return (*fetch.cancelled)() ? 1 : 0;
}

}  // namespace

std::optional<std::string> FetchFeed(const NewsRequest& request,
                                     const std::function<bool()>& cancelled) {
  if (!IsWebAddress(request.url)) return std::nullopt;
  const std::string url = UnicodeToUtf8(request.url);
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return std::nullopt;
  TFetch fetch;
  fetch.cancelled = &cancelled;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, MaxRedirects);
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, since the transfer runs outside the main
  // thread.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, TransferTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  // Refuses a body whose announced length is too large; WriteFeed counts the bytes for replies
  // that announce none.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxFeedBytes));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteFeed);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &fetch);
  // Progress is called only while this option is 0.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &fetch);
  if (request.skipPeerCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  if (request.skipHostCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  const CURLcode result = curl_easy_perform(handle);
  curl_easy_cleanup(handle);
  if (result != CURLE_OK || fetch.tooLong) return std::nullopt;
  return std::move(fetch.body);
}

TNewsThread::TNewsThread(NewsRequest request, TDeliver deliver)
    : TThread(true, "news"), FRequest(std::move(request)), FDeliver(std::move(deliver)) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

TNewsThread::~TNewsThread() {
  // Execute uses FRequest and FDeliver, so it must have ended before the members are destroyed and
  // libcurl is cleaned up.
  TerminateAndWait();
  curl_global_cleanup();
}

void TNewsThread::Execute() {
  // The news never disturbs the launcher: whatever goes wrong here ends the thread quietly.
  try {
    const std::optional<std::string> body = FetchFeed(FRequest, [this] { return Terminated(); });
    if (!body || Terminated()) return;
    std::vector<FeedItem> items = ParseNewsFeed(*body);
    if (items.empty() || Terminated()) return;
    // The lambda borrows the local items, which relies on Synchronize returning only after the
    // call has run.
    Synchronize([this, &items] { FDeliver(std::move(items)); });
  } catch (...) {
    return;
  }
}
