#pragma once
// The reference update server for tests: PHP's built-in web server with server/router.php
// over a published tree, on 127.0.0.1 and a port that was free when it started.
//
// The constructor picks a free port (bind to port 0), starts `php -S` in a process group of
// its own and waits until the router answers its ping with this instance's token, so that a
// server of a parallel test that took the same port in the meantime is never mistaken for
// ours; when the port was lost it starts again on another. The destructor ends the group
// and waits for it. The server's request log goes to a file in a temporary folder of its own.
//
// BaseUrl() is the faithful base URL; BaseUrl("fault/cut-100") one whose replies carry that
// fault (the prefixes are documented at the top of server/router.php).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

class TUpdateServer {
 public:
  // `phpOptions` go on php's command line before -S, for example {"-d", "memory_limit=16M"}.
  // Throws std::runtime_error when the server cannot be started.
  explicit TUpdateServer(std::filesystem::path docRoot, std::vector<std::string> phpOptions = {});
  ~TUpdateServer();
  TUpdateServer(const TUpdateServer&) = delete;
  TUpdateServer& operator=(const TUpdateServer&) = delete;

  // "http://127.0.0.1:PORT/" followed by `prefix` and "/" when a prefix is given.
  std::string BaseUrl(std::string_view prefix = {}) const;
  int Port() const { return FPort; }
  // The server's output so far: one line per request, PHP's warnings and errors.
  std::string Log() const;

 private:
  enum class TStart { Ready, PortTaken };
  TStart StartOn(int port);

  std::filesystem::path FDocRoot;
  std::vector<std::string> FPhpOptions;
  TTempDir FDir{"update-server"};
  std::string FToken;
  TChildProcess FPhp;
  int FPort = 0;
};

// A port on 127.0.0.1 that nothing listens on at this moment. Another process can take it
// before the caller binds it, so a server started on it must check that it answers itself.
int FreeLoopbackPort();
