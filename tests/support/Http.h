#pragma once
// Plain libcurl requests for tests of the update server: the reply as it came, with the
// transfer's own result, so that a test can tell a cut connection from a short body.

#include <string>
#include <string_view>
#include <vector>

#include "platform/CurlAndBzip2.h"

struct HttpReply {
  CURLcode result = CURLE_OK;  // the transfer's result; CURLE_PARTIAL_FILE for a cut body
  long status = 0;             // the HTTP status, 0 when none arrived
  long version = 0;            // CURL_HTTP_VERSION_1_1, CURL_HTTP_VERSION_2_0, ...
  std::string headers;         // every header line as received
  std::string body;            // the bytes that arrived, also of a failed transfer

  // The value of the first header of that name (case-insensitive), without blanks around it;
  // false when there is none.
  bool Header(std::string_view name, std::string* value = nullptr) const;
};

struct HttpOptions {
  bool http2 = false;                 // ask for HTTP/2 (over TLS, negotiated with ALPN)
  std::string caFile;                 // the CA to verify a TLS server with; empty: the system's
  bool verifyPeer = true;             // false: CURLOPT_SSL_VERIFYPEER 0
  bool verifyHost = true;             // false: CURLOPT_SSL_VERIFYHOST 0
  long timeoutSeconds = 60;           // so that a server that hangs fails the test
  long maxReceiveBytesPerSecond = 0;  // a slow reader; 0: as fast as the server sends
  std::string range;                  // a Range to ask for ("100-"); empty: none
};

HttpReply HttpGet(const std::string& url, const HttpOptions& options = {});
// An ordinary form POST of `body` (application/x-www-form-urlencoded).
HttpReply HttpPost(const std::string& url, const std::string& body,
                   const HttpOptions& options = {});

// Percent-encoding as libcurl's escaping does it: every byte but ASCII letters, digits and
// "-._~" becomes "%" and two upper-case hexadecimal digits.
std::string PercentEncode(std::string_view bytes);

// The body of a batch request to download.php for these items (each a path with its ".bz2"):
// "files=" followed by the percent-encoded bzip2 compression of the items joined by "*".
std::string BatchBody(const std::vector<std::string>& items);
