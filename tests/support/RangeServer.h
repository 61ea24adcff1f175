#pragma once
// nginx serving a published tree's files as they are, over HTTPS with a certificate made at
// start (the launcher is given --skip-peer-check), on 127.0.0.1 and a free port. Static files
// honour Range as nginx always does, and the access log keeps each request's path and Range
// header. Under "slow/" the same tree is sent at 4 MiB a second per connection, so that a
// launcher can be stopped in the middle of a file.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/NginxPhpFpm.h"

class TRangeServer {
 public:
  // Throws std::runtime_error, with the logs, when nginx cannot be started.
  explicit TRangeServer(const std::filesystem::path& root);

  // "https://127.0.0.1:PORT/" followed by `prefix` ("slow/" or nothing).
  std::string BaseUrl(const std::string& prefix = "") const { return FPrograms.BaseUrl() + prefix; }
  // The Range header of every request for `uri` ("/slow/big.dat.bz2") so far, in order; "-"
  // for a request without one.
  std::vector<std::string> Ranges(const std::string& uri) const;

 private:
  std::filesystem::path LogPath() const { return FPrograms.Dir() / "ranges.log"; }

  TNginxPhpFpm FPrograms{"range-server"};
};
