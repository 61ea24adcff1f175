/*
 * Turns the ini and nginx blocks of server/README.md into a running php-fpm and nginx. The
 * constructor makes the certificate first, then starts the pool, then nginx, because the site text
 * names the certificate files and the pool's socket. Put swaps each path or name of the guide for
 * a local one and throws when the guide's text is absent.
 */
#include "tests/support/GuideServer.h"

#include <algorithm>
#include <stdexcept>

#include "tests/support/TestSupport.h"

#ifndef LAUNCHER_SOURCE_DIR
#error "LAUNCHER_SOURCE_DIR must name the source tree (set by tests/support/CMakeLists.txt)"
#endif

namespace {

// The first fenced block of `language` in `page`.
std::string FencedBlock(const std::string& page, const std::string& language) {
  const std::string fence = "```" + language + "\n";
  const std::size_t start = page.find(fence);
  // Searching from start + 4 skips the opening backticks, so they cannot be taken for the closing
  // fence. A missing opening fence passes npos on to the single check below.
  const std::size_t end = start == std::string::npos ? start : page.find("```\n", start + 4);
  if (end == std::string::npos) {
    throw std::runtime_error("server/README.md has no " + language + " block");
  }
  // The newline before the closing fence is kept: for "```ini\nA\n```\n", start is 0, the fence 7
  // long and end 9, which gives the two characters "A\n".
  return page.substr(start + fence.size(), end - start - fence.size());
}

// Replaces every `from` in `text` by `to`; the guide must hold it.
void Put(std::string& text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) {
    throw std::runtime_error("server/README.md's configuration no longer holds \"" + from + "\"");
  }
  // The search resumes behind the inserted text. The ping replacement below needs this, since its
  // new text begins with the very "server {\n" it replaces.
  for (; at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

TGuideServer::TGuideServer(const std::filesystem::path& tree, int nginxWorkers) {
  const std::filesystem::path& dir = FPrograms.Dir();
  // nginx resolves a relative include against the folder of its configuration file, which is this
  // one.
  std::filesystem::copy_file("/etc/nginx/fastcgi_params", dir / "fastcgi_params");
  FPrograms.MakeCertificate("127.0.0.1");

  const std::string page = ReadTextFile(std::string(LAUNCHER_SOURCE_DIR) + "/server/README.md");
  std::string pool = FencedBlock(page, "ini");
  // StartPhpFpm waits for exactly this socket path to appear, so the pool must listen on it.
  Put(pool, "/run/php/launcher-updates.sock", FPrograms.Socket());
  Put(pool, "www-data", UserName());
  FPrograms.StartPhpFpm(pool);

  std::string site = FencedBlock(page, "nginx");
  // The path must be absolute, as nginx is started with its prefix set to the temporary folder.
  Put(site, "/srv/updates/game", std::filesystem::absolute(tree).string());
  Put(site, "/srv/updates/download.php", std::string(LAUNCHER_SOURCE_DIR) + "/server/download.php");
  Put(site, "unix:/run/php/launcher-updates.sock", "unix:" + FPrograms.Socket());
  Put(site, "/etc/ssl/updates/fullchain.pem", FPrograms.CertFile());
  Put(site, "/etc/ssl/updates/privkey.pem", FPrograms.KeyFile());
  // Exact locations come first, so the ping answers before any rule of the guide.
  Put(site, "server {\n",
      "server {\n    location = /.fixture-ping { return 200 \"" + FPrograms.Token() + "\"; }\n");
  // StartNginx may call this once per port it tries. Each call edits a copy, so the guide's listen
  // line is still there for the next one.
  const auto server = [&](int port) {
    std::string block = site;
    Put(block, "listen 443 ssl http2;", "listen 127.0.0.1:" + std::to_string(port) + " ssl http2;");
    return block;
  };
  FPrograms.StartNginx(server, nginxWorkers,
                       "  log_format timed '$request_method $uri $status $body_bytes_sent "
                       "$request_time $upstream_response_time';\n  access_log " +
                           (dir / "nginx-access.log").string() +
                           " timed;\n  include /etc/nginx/mime.types;\n"
                           "  default_type application/octet-stream;\n");
}

std::string TGuideServer::AccessLog() const {
  return ReadTextFile((FPrograms.Dir() / "nginx-access.log").string());
}

std::vector<pid_t> TGuideServer::PhpWorkers() const {
  std::vector<pid_t> workers = PhpProcesses();
  // The process group includes the master, whose pid is taken out to leave the workers.
  std::erase(workers, FPrograms.PhpFpmPid());
  return workers;
}
