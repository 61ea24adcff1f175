/*
 * Runs nginx alone, without php-fpm, over a tree of files and reads back from its access log which
 * ranges were requested. The constructor's log format and the parsing in Ranges must change
 * together: a line is the path, a space and the quoted Range header.
 */
#include "tests/support/RangeServer.h"

#include "tests/support/TestSupport.h"

TRangeServer::TRangeServer(const std::filesystem::path& root) {
  FPrograms.MakeCertificate("127.0.0.1");
  const std::string tree = std::filesystem::absolute(root).string();
  const auto server = [&](int port) {
    std::string conf = "  server {\n";
    conf += "    listen 127.0.0.1:" + std::to_string(port) + " ssl http2;\n";
    conf += "    ssl_certificate " + FPrograms.CertFile() + ";\n";
    conf += "    ssl_certificate_key " + FPrograms.KeyFile() + ";\n";
    conf += "    root " + tree + ";\n";
    conf += "    location = /.fixture-ping { return 200 \"" + FPrograms.Token() + "\"; }\n";
    // alias drops the /slow/ prefix, so /slow/a is read from a in the tree, while $uri still logs
    // the full path.
    conf += "    location /slow/ { alias " + tree + "/; limit_rate 4m; }\n";
    return conf + "  }\n";
  };
  FPrograms.StartNginx(server, 1,
                       "  log_format ranges '$uri \"$http_range\"';\n  access_log " +
                           LogPath().string() +
                           " ranges;\n  default_type application/octet-stream;\n");
}

std::vector<std::string> TRangeServer::Ranges(const std::string& uri) const {
  std::vector<std::string> ranges;
  const std::string log = std::filesystem::exists(LogPath()) ? ReadText(LogPath()) : "";
  // The space and quote end the path, so "/a" does not match a line for "/a.bz2".
  const std::string key = uri + " \"";
  for (auto at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    // A match must begin a line; otherwise "/a" would also count the requests logged for
    // "/slow/a".
    if (at > 0 && log[at - 1] != '\n') continue;
    const auto start = at + key.size();
    ranges.push_back(log.substr(start, log.find('"', start) - start));
  }
  return ranges;
}
