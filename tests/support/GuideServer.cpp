#include "tests/support/GuideServer.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UpdateServer.h"

#ifndef LAUNCHER_SOURCE_DIR
#error "LAUNCHER_SOURCE_DIR must name the source tree (set by tests/support/CMakeLists.txt)"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The first fenced block of `language` in `page`.
std::string FencedBlock(const std::string& page, const std::string& language) {
  const std::string fence = "```" + language + "\n";
  const std::size_t start = page.find(fence);
  const std::size_t end = start == std::string::npos ? start : page.find("```\n", start + 4);
  if (end == std::string::npos) {
    throw std::runtime_error("server/README.md has no " + language + " block");
  }
  return page.substr(start + fence.size(), end - start - fence.size());
}

// Replaces every `from` in `text` by `to`; the guide must hold it.
void Put(std::string& text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) {
    throw std::runtime_error("server/README.md's configuration no longer holds \"" + from + "\"");
  }
  for (; at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

TGuideServer::TGuideServer(const std::filesystem::path& tree, int nginxWorkers)
    : FTree(std::filesystem::absolute(tree)), FToken(RandomToken()) {
  const auto& dir = FDir.Path();
  for (const char* folder :
       {"temp", "temp/body", "temp/proxy", "temp/fastcgi", "temp/uwsgi", "temp/scgi"}) {
    std::filesystem::create_directory(dir / folder);
  }
  std::filesystem::copy_file("/etc/nginx/fastcgi_params", dir / "fastcgi_params");
  const int code = RunProgram(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
       "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()},
      (dir / "openssl.log").string());
  if (code != 0) {
    throw std::runtime_error("openssl could not make the certificate:\n" +
                             ReadTextFile((dir / "openssl.log").string()));
  }

  const std::string page = ReadTextFile(std::string(LAUNCHER_SOURCE_DIR) + "/server/README.md");
  const std::string socket = (dir / "php-fpm.sock").string();
  std::string pool = FencedBlock(page, "ini");
  Put(pool, "/run/php/launcher-updates.sock", socket);
  Put(pool, "www-data", UserName());
  std::string site = FencedBlock(page, "nginx");
  Put(site, "/srv/updates/game", FTree.string());
  Put(site, "/srv/updates/download.php", std::string(LAUNCHER_SOURCE_DIR) + "/server/download.php");
  Put(site, "unix:/run/php/launcher-updates.sock", "unix:" + socket);
  Put(site, "/etc/ssl/updates/fullchain.pem", (dir / "cert.pem").string());
  Put(site, "/etc/ssl/updates/privkey.pem", (dir / "key.pem").string());
  // Exact locations come first, so the ping answers before any rule of the guide.
  Put(site, "server {\n",
      "server {\n    location = /.fixture-ping { return 200 \"" + FToken + "\"; }\n");

  StartPhpFpm(pool);
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (StartNginxOn(FreeLoopbackPort(), site, nginxWorkers)) return;
  }
  throw std::runtime_error("nginx lost its port eight times; logs:\n" + Log());
}

TGuideServer::~TGuideServer() {
  FNginx.Kill();
  FPhpFpm.Kill();
}

void TGuideServer::StartPhpFpm(const std::string& pool) {
  const auto& dir = FDir.Path();
  const std::string conf = "[global]\npid = " + (dir / "php-fpm.pid").string() +
                           "\nerror_log = " + (dir / "php-fpm-error.log").string() +
                           "\ndaemonize = no\n\n" + pool;
  WriteText(dir / "php-fpm.conf", conf);
  std::vector<std::string> args = {FindProgram({"php-fpm", "php-fpm*"}), "--nodaemonize",
                                   "--fpm-config", (dir / "php-fpm.conf").string()};
  if (geteuid() == 0) args.push_back("--allow-to-run-as-root");
  FPhpFpm.Start(args, (dir / "php-fpm.log").string());
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(dir / "php-fpm.sock")) {
    if (FPhpFpm.Exited() || Clock::now() > deadline) {
      FPhpFpm.Kill();
      throw std::runtime_error("php-fpm did not start; logs:\n" + Log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TGuideServer::StartNginxOn(int port, const std::string& guideSite, int workers) {
  const auto& dir = FDir.Path();
  std::string site = guideSite;
  Put(site, "listen 443 ssl http2;", "listen 127.0.0.1:" + std::to_string(port) + " ssl http2;");
  const std::string temp = (dir / "temp").string();
  std::string conf = "daemon off;\nworker_processes " +
                     (workers == 0 ? std::string("auto") : std::to_string(workers)) + ";\n";
  if (geteuid() == 0) conf += "user " + UserName() + ";\n";
  conf += "pid " + (dir / "nginx.pid").string() + ";\n";
  conf += "error_log " + (dir / "nginx-error.log").string() + " warn;\n";
  conf += "events { worker_connections 1024; }\n";
  conf += "http {\n";
  conf +=
      "  log_format timed '$request_method $uri $status $body_bytes_sent $request_time "
      "$upstream_response_time';\n";
  conf += "  access_log " + (dir / "nginx-access.log").string() + " timed;\n";
  conf += "  client_body_temp_path " + temp + "/body;\n";
  conf += "  proxy_temp_path " + temp + "/proxy;\n";
  conf += "  fastcgi_temp_path " + temp + "/fastcgi;\n";
  conf += "  uwsgi_temp_path " + temp + "/uwsgi;\n";
  conf += "  scgi_temp_path " + temp + "/scgi;\n";
  conf += "  include /etc/nginx/mime.types;\n  default_type application/octet-stream;\n";
  conf += site + "}\n";
  WriteText(dir / "nginx.conf", conf);

  std::filesystem::remove(dir / "nginx.log");
  std::filesystem::remove(dir / "nginx-error.log");
  FNginx.Start({FindProgram({"nginx"}), "-p", dir.string(), "-c", (dir / "nginx.conf").string(),
                "-e", (dir / "nginx-error.log").string()},
               (dir / "nginx.log").string());
  FPort = port;

  HttpOptions quick;
  quick.timeoutSeconds = 2;
  quick.caFile = CaFile();
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    if (FNginx.Exited()) {
      if (Log().find("Address already in use") != std::string::npos) return false;
      throw std::runtime_error("nginx ended at start; logs:\n" + Log());
    }
    const HttpReply ping = HttpGet(BaseUrl() + ".fixture-ping", quick);
    if (ping.result == CURLE_OK && ping.status == 200) {
      if (ping.body == FToken) return true;
      FNginx.Kill();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FNginx.Kill();
  throw std::runtime_error("nginx did not answer within 20 s; logs:\n" + Log());
}

std::string TGuideServer::BaseUrl() const {
  return "https://127.0.0.1:" + std::to_string(FPort) + "/";
}

std::vector<pid_t> TGuideServer::PhpWorkers() const {
  std::vector<pid_t> workers = PhpProcesses();
  std::erase(workers, FPhpFpm.Pid());
  return workers;
}

std::string TGuideServer::AccessLog() const {
  return ReadTextFile((FDir.Path() / "nginx-access.log").string());
}

std::string TGuideServer::Log() const {
  std::string text;
  for (const char* name :
       {"php-fpm.log", "php-fpm-error.log", "nginx.log", "nginx-error.log", "openssl.log"}) {
    const std::string part = ReadTextFile((FDir.Path() / name).string());
    if (!part.empty()) text += std::string("== ") + name + "\n" + part;
  }
  return text;
}
