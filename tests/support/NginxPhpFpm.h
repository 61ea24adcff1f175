#pragma once
// nginx in front of php-fpm, both run as the current user in the foreground from a temporary
// folder of their own, on 127.0.0.1: the programs behind THttpsServer and TGuideServer, which
// write the configurations. The folder holds the configurations, a certificate made by
// openssl, the pid files, nginx's temporary folders, the FastCGI socket and the logs. As
// root, php-fpm is given -R and nginx a `user` line naming root, since the folder is not
// readable by others.
//
// The port is checked as in TUpdateServer: the configuration's ping location answers with
// Token(), so that a server of a parallel test that took the same port is never mistaken for
// this one. The destructor ends both process groups and waits for them.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

class TNginxPhpFpm {
 public:
  explicit TNginxPhpFpm(const std::string& tag);
  ~TNginxPhpFpm();
  TNginxPhpFpm(const TNginxPhpFpm&) = delete;
  TNginxPhpFpm& operator=(const TNginxPhpFpm&) = delete;

  const std::filesystem::path& Dir() const { return FDir.Path(); }
  // The text the ping location "/.fixture-ping" must answer with.
  const std::string& Token() const { return FToken; }
  std::string Socket() const { return (Dir() / "php-fpm.sock").string(); }
  std::string CertFile() const { return (Dir() / "cert.pem").string(); }
  std::string KeyFile() const { return (Dir() / "key.pem").string(); }

  // A self-signed certificate (its own CA) for `host`, an IP address or a DNS name.
  void MakeCertificate(const std::string& host);
  // Starts php-fpm with `pool` after a [global] section of the folder's own and waits for
  // its socket.
  void StartPhpFpm(const std::string& pool);
  // Starts nginx on a free port with `servers(port)` as the server blocks of its http block
  // and waits until the ping answers; takes another port when the one tried was taken.
  // `workers` is nginx's worker_processes, 0 for "auto"; `httpLines` go before the servers.
  void StartNginx(const std::function<std::string(int port)>& servers, int workers,
                  const std::string& httpLines);

  int Port() const { return FPort; }
  std::string BaseUrl() const;
  pid_t NginxPid() const { return FNginx.Pid(); }
  pid_t PhpFpmPid() const { return FPhpFpm.Pid(); }
  // Both programs' logs, nginx's error log and openssl's.
  std::string Log() const;

 private:
  bool StartNginxOn(int port, const std::string& conf);

  TTempDir FDir;
  std::string FToken;
  TChildProcess FPhpFpm;
  TChildProcess FNginx;
  int FPort = 0;
};
