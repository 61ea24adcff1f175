#pragma once
// The update server over HTTPS and HTTP/2 for tests: nginx in front of php-fpm (TNginxPhpFpm),
// serving a published tree and server/download.php, on 127.0.0.1 and a free port, with a
// self-signed certificate (for 127.0.0.1 unless the options name another host) made by
// openssl when the server starts. Its configuration is the tests' own, small and plain, with
// a pool of two workers; TGuideServer runs the one server/README.md gives.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/NginxPhpFpm.h"

struct HttpsServerOptions {
  // php_admin_value lines of the pool, e.g. {"memory_limit", "8M"}.
  std::vector<std::pair<std::string, std::string>> phpSettings;
  // The name the certificate is made out to (an IP address or a DNS name). Another name
  // than 127.0.0.1 makes host verification fail while the CA still matches.
  std::string certificateHost = "127.0.0.1";
};

class THttpsServer {
 public:
  // Throws std::runtime_error, with the logs, when either program cannot be started.
  explicit THttpsServer(const std::filesystem::path& docRoot,
                        const HttpsServerOptions& options = {});

  // "https://127.0.0.1:PORT/".
  std::string BaseUrl() const { return FPrograms.BaseUrl(); }
  int Port() const { return FPrograms.Port(); }
  // The certificate, to verify the server with (it is its own CA).
  std::string CaFile() const { return FPrograms.CertFile(); }
  // Both programs' logs and nginx's error log.
  std::string Log() const { return FPrograms.Log(); }

 private:
  TNginxPhpFpm FPrograms{"https-server"};
};
