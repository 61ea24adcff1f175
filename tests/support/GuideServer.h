#pragma once
// The update server exactly as server/README.md configures it, for tests and the load test:
// nginx with the guide's server block and php-fpm with the guide's pool (TNginxPhpFpm), both
// taken from the page's first ```nginx and ```ini blocks, on 127.0.0.1, a free port and a
// certificate made at start (its own CA, for 127.0.0.1). Only these are put in: the tree, the
// script's path, the certificate and key, the FastCGI socket, the listen address and the
// user (the one running the test); a guide that no longer names one of them fails the start,
// so that the tests and the page cannot drift apart. php-fpm reads the system's php.ini, so
// the pool runs with Debian's default memory limit.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/NginxPhpFpm.h"

class TGuideServer {
 public:
  // `nginxWorkers` is nginx's worker_processes, 0 for "auto". Throws std::runtime_error, with
  // the logs, when a program cannot be started.
  explicit TGuideServer(const std::filesystem::path& tree, int nginxWorkers = 1);

  // "https://127.0.0.1:PORT/".
  std::string BaseUrl() const { return FPrograms.BaseUrl(); }
  std::string CaFile() const { return FPrograms.CertFile(); }
  std::string Log() const { return FPrograms.Log(); }
  // nginx's access log, one request a line: method, path, status, body bytes, the request's
  // time and the upstream's (php-fpm's, "-" for a static file), in seconds.
  std::string AccessLog() const;
  // The running processes of each program: its master and its workers.
  std::vector<pid_t> NginxProcesses() const { return ProcessGroup(FPrograms.NginxPid()); }
  std::vector<pid_t> PhpProcesses() const { return ProcessGroup(FPrograms.PhpFpmPid()); }
  // The pool's workers, the processes that run download.php.
  std::vector<pid_t> PhpWorkers() const;

 private:
  TNginxPhpFpm FPrograms{"guide-server"};
};
