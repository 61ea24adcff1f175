/*
 * Performs single HTTP requests with libcurl and builds the request bodies for batch downloads.
 * HttpGet and HttpPost both go through Perform, where a null body pointer means GET. A failed
 * transfer is not an exception: its code is returned in the reply next to whatever arrived, and
 * Perform itself throws only when libcurl or a handle cannot be set up.
 */
#include "tests/support/Http.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

#include "tests/support/ServerTree.h"

namespace {

// Serves both the body and the headers. libcurl aborts the transfer when the returned count
// differs from the bytes it handed over.
size_t Append(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// libcurl's global state is set up once for the whole test program and never torn down.
void EnsureCurl() {
  // The static is initialised once even with concurrent callers, and a failure is remembered, so
  // later calls throw too.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) throw std::runtime_error("curl_global_init failed");
}

HttpReply Perform(const std::string& url, const std::string* postBody, const HttpOptions& options) {
  EnsureCurl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) throw std::runtime_error("curl_easy_init failed");
  HttpReply reply;
  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.timeoutSeconds);
  // Keeps libcurl from using signals for timeouts, which would be unsafe in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (options.http2) curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  if (!options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
  if (!options.verifyPeer) curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  if (!options.verifyHost) curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  if (!options.range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, options.range.c_str());
  if (options.maxReceiveBytesPerSecond > 0) {
    curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE,
                     curl_off_t(options.maxReceiveBytesPerSecond));
  }
  if (postBody != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit size lets the body hold zero bytes; without it libcurl would measure the body
    // with strlen.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
    // libcurl does not copy this buffer, so the caller's string must outlive the curl_easy_perform
    // below.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->data());
  }
  reply.result = curl_easy_perform(curl);
  // Asked for after failures as well, so a body cut short still reports the status that came
  // before it.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &reply.version);
  return reply;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // above 127 would be where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return lower;
}

}  // namespace

bool HttpReply::Header(std::string_view name, std::string* value) const {
  // The colon belongs to the comparison, so "Content" does not match a "Content-Length:" line.
  const std::string wanted = Lower(name) + ":";
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find('\n', start);
    // A last line without a newline is still examined, and start then moves past the end and stops
    // the loop.
    if (end == std::string::npos) end = headers.size();
    const std::string line = headers.substr(start, end - start);
    if (Lower(line.substr(0, wanted.size())) == wanted) {
      if (value != nullptr) {
        std::string rest = line.substr(wanted.size());
        const size_t first = rest.find_first_not_of(" \t");
        // The carriage return that ends a header line is trimmed too: ":  a b \r" yields "a b".
        const size_t last = rest.find_last_not_of(" \t\r");
        *value = first == std::string::npos ? "" : rest.substr(first, last - first + 1);
      }
      return true;
    }
    start = end + 1;
  }
  return false;
}

HttpReply HttpGet(const std::string& url, const HttpOptions& options) {
  return Perform(url, nullptr, options);
}

HttpReply HttpPost(const std::string& url, const std::string& body, const HttpOptions& options) {
  return Perform(url, &body, options);
}

std::string PercentEncode(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const unsigned char c : bytes) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (plain || c == '-' || c == '.' || c == '_' || c == '~') {
      text += char(c);
    } else {
      text += '%';
      // The high four bits give the first digit and the low four the second: "*" is 0x2A and
      // becomes "%2A".
      text += digits[c >> 4];
      text += digits[c & 15];
    }
  }
  return text;
}

std::string BatchBody(const std::vector<std::string>& items) {
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) {
    // The separator goes between items only: "a.bz2" and "b.bz2" give "a.bz2*b.bz2", and one item
    // has none.
    if (i > 0) list += '*';
    list += items[i];
  }
  // Compressed data can hold bytes such as "&", "+" and "%", which form decoding would misread if
  // they were sent raw.
  return "files=" + PercentEncode(TServerTree::Compress(list));
}
