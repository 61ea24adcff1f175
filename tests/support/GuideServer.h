#pragma once
// The update server exactly as server/README.md configures it, for tests and the load test:
// nginx with the guide's server block and php-fpm with the guide's pool, both taken from the
// page's first ```nginx and ```ini blocks, on 127.0.0.1, a free port and a certificate made
// at start (its own CA, for 127.0.0.1). Only these are put in: the tree, the script's path,
// the certificate and key, the FastCGI socket, the listen address and the user (the one
// running the test); a guide that no longer names one of them fails the start, so that the
// tests and the page cannot drift apart. php-fpm reads the system's php.ini, so the pool runs
// with Debian's default memory limit.
//
// Everything else lives in a temporary folder of its own, as for THttpsServer; the
// destructor ends both process groups.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

class TGuideServer {
 public:
  // `nginxWorkers` is nginx's worker_processes, 0 for "auto". Throws std::runtime_error, with
  // the logs, when a program cannot be started.
  explicit TGuideServer(const std::filesystem::path& tree, int nginxWorkers = 1);
  ~TGuideServer();
  TGuideServer(const TGuideServer&) = delete;
  TGuideServer& operator=(const TGuideServer&) = delete;

  // "https://127.0.0.1:PORT/".
  std::string BaseUrl() const;
  std::string CaFile() const { return (FDir.Path() / "cert.pem").string(); }
  std::string Log() const;
  // nginx's access log, one request a line: method, path, status, body bytes, the request's
  // time and the upstream's (php-fpm's, "-" for a static file), in seconds.
  std::string AccessLog() const;
  // The running processes of each program: its master and its workers.
  std::vector<pid_t> NginxProcesses() const { return ProcessGroup(FNginx.Pid()); }
  std::vector<pid_t> PhpProcesses() const { return ProcessGroup(FPhpFpm.Pid()); }
  // The pool's workers, the processes that run download.php.
  std::vector<pid_t> PhpWorkers() const;

 private:
  void StartPhpFpm(const std::string& pool);
  bool StartNginxOn(int port, const std::string& site, int workers);

  std::filesystem::path FTree;
  TTempDir FDir{"guide-server"};
  std::string FToken;
  TChildProcess FPhpFpm;
  TChildProcess FNginx;
  int FPort = 0;
};
