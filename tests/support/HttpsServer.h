#pragma once
// The update server over HTTPS and HTTP/2 for tests: nginx in front of php-fpm, serving a
// published tree and server/download.php, on 127.0.0.1 and a free port, with a self-signed
// certificate (for 127.0.0.1 unless the options name another host) made by openssl when the
// server starts.
//
// Everything lives in a temporary folder of its own: the configurations, the certificate,
// the pid files, nginx's temporary folders, the FastCGI socket and the logs. Both programs
// run in the foreground as the current user (as root, their workers stay root: php-fpm is
// given -R and nginx a `user` line naming root, since the folder is not readable by others).
// The port is checked as in TUpdateServer: a ping location answers this instance's token.
// The destructor ends both process groups and waits for them.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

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
  ~THttpsServer();
  THttpsServer(const THttpsServer&) = delete;
  THttpsServer& operator=(const THttpsServer&) = delete;

  // "https://127.0.0.1:PORT/".
  std::string BaseUrl() const;
  int Port() const { return FPort; }
  // The certificate, to verify the server with (it is its own CA).
  std::string CaFile() const { return (FDir.Path() / "cert.pem").string(); }
  // Both programs' logs and nginx's error log.
  std::string Log() const;

 private:
  void MakeCertificate(const std::string& host);
  void StartPhpFpm(const std::vector<std::pair<std::string, std::string>>& phpSettings);
  bool StartNginxOn(int port);

  std::filesystem::path FDocRoot;
  TTempDir FDir{"https-server"};
  std::string FToken;
  TChildProcess FPhpFpm;
  TChildProcess FNginx;
  int FPort = 0;
};
