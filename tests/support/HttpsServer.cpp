#include "tests/support/HttpsServer.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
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

}  // namespace

THttpsServer::THttpsServer(const std::filesystem::path& docRoot, const HttpsServerOptions& options)
    : FDocRoot(std::filesystem::absolute(docRoot)), FToken(RandomToken()) {
  for (const char* folder :
       {"temp", "temp/body", "temp/proxy", "temp/fastcgi", "temp/uwsgi", "temp/scgi"}) {
    std::filesystem::create_directory(FDir.Path() / folder);
  }
  MakeCertificate(options.certificateHost);
  StartPhpFpm(options.phpSettings);
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (StartNginxOn(FreeLoopbackPort())) return;
  }
  throw std::runtime_error("nginx lost its port eight times; logs:\n" + Log());
}

THttpsServer::~THttpsServer() {
  FNginx.Kill();
  FPhpFpm.Kill();
}

void THttpsServer::MakeCertificate(const std::string& host) {
  const auto& dir = FDir.Path();
  const bool isAddress = host.find_first_not_of("0123456789.") == std::string::npos;
  const std::string altName = (isAddress ? "subjectAltName=IP:" : "subjectAltName=DNS:") + host;
  const int code = RunProgram(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-days", "2", "-subj", "/CN=" + host, "-addext", altName, "-keyout",
       (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()},
      (dir / "openssl.log").string());
  if (code != 0) {
    throw std::runtime_error("openssl could not make the certificate:\n" +
                             ReadTextFile((dir / "openssl.log").string()));
  }
}

void THttpsServer::StartPhpFpm(
    const std::vector<std::pair<std::string, std::string>>& phpSettings) {
  const auto& dir = FDir.Path();
  const bool root = geteuid() == 0;
  std::string conf = "[global]\n";
  conf += "pid = " + (dir / "php-fpm.pid").string() + "\n";
  conf += "error_log = " + (dir / "php-fpm-error.log").string() + "\n";
  conf += "daemonize = no\n\n[launcher]\n";
  if (root) conf += "user = root\ngroup = root\n";
  conf += "listen = " + (dir / "php-fpm.sock").string() + "\n";
  conf += "pm = static\npm.max_children = 2\ncatch_workers_output = yes\n";
  conf += "php_admin_value[error_log] = " + (dir / "php-error.log").string() + "\n";
  conf += "php_admin_flag[log_errors] = on\n";
  for (const auto& [name, value] : phpSettings) {
    conf += "php_admin_value[" + name + "] = " + value + "\n";
  }
  WriteText(dir / "php-fpm.conf", conf);

  std::vector<std::string> args = {FindProgram({"php-fpm", "php-fpm*"}), "--nodaemonize",
                                   "--fpm-config", (dir / "php-fpm.conf").string()};
  if (root) args.push_back("--allow-to-run-as-root");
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

bool THttpsServer::StartNginxOn(int port) {
  const auto& dir = FDir.Path();
  const std::string temp = (dir / "temp").string();
  std::string conf;
  conf += "daemon off;\nworker_processes 1;\n";
  if (geteuid() == 0) conf += "user " + UserName() + ";\n";
  conf += "pid " + (dir / "nginx.pid").string() + ";\n";
  conf += "error_log " + (dir / "nginx-error.log").string() + " warn;\n";
  conf += "events { worker_connections 64; }\n";
  conf += "http {\n";
  conf += "  access_log " + (dir / "nginx-access.log").string() + ";\n";
  conf += "  client_body_temp_path " + temp + "/body;\n";
  conf += "  proxy_temp_path " + temp + "/proxy;\n";
  conf += "  fastcgi_temp_path " + temp + "/fastcgi;\n";
  conf += "  uwsgi_temp_path " + temp + "/uwsgi;\n";
  conf += "  scgi_temp_path " + temp + "/scgi;\n";
  conf += "  types { text/xml xml; }\n  default_type application/octet-stream;\n";
  conf += "  server {\n";
  conf += "    listen 127.0.0.1:" + std::to_string(port) + " ssl http2;\n";
  conf += "    ssl_certificate " + (dir / "cert.pem").string() + ";\n";
  conf += "    ssl_certificate_key " + (dir / "key.pem").string() + ";\n";
  conf += "    root " + FDocRoot.string() + ";\n";
  conf += "    location = /.fixture-ping { return 200 \"" + FToken + "\"; }\n";
  conf += "    location = /download.php {\n";
  conf += "      fastcgi_pass unix:" + (dir / "php-fpm.sock").string() + ";\n";
  conf += "      fastcgi_buffering off;\n";
  conf += "      fastcgi_param SCRIPT_FILENAME " + std::string(LAUNCHER_SOURCE_DIR) +
          "/server/download.php;\n";
  conf += "      fastcgi_param DOWNLOAD_ROOT $document_root;\n";
  for (const char* param :
       {"REQUEST_METHOD $request_method", "CONTENT_TYPE $content_type",
        "CONTENT_LENGTH $content_length", "QUERY_STRING $query_string", "REQUEST_URI $request_uri",
        "SERVER_PROTOCOL $server_protocol", "REMOTE_ADDR $remote_addr", "HTTPS on"}) {
    conf += std::string("      fastcgi_param ") + param + ";\n";
  }
  conf += "    }\n    location / { try_files $uri =404; }\n  }\n}\n";
  WriteText(dir / "nginx.conf", conf);

  // Logs of an earlier attempt would be misread below.
  std::filesystem::remove(dir / "nginx.log");
  std::filesystem::remove(dir / "nginx-error.log");
  FNginx.Start({FindProgram({"nginx"}), "-p", dir.string(), "-c", (dir / "nginx.conf").string(),
                "-e", (dir / "nginx-error.log").string()},
               (dir / "nginx.log").string());
  FPort = port;

  HttpOptions quick;
  quick.timeoutSeconds = 2;
  quick.caFile = CaFile();
  quick.verifyHost = false;  // the certificate may be made out to another name on purpose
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

std::string THttpsServer::BaseUrl() const {
  return "https://127.0.0.1:" + std::to_string(FPort) + "/";
}

std::string THttpsServer::Log() const {
  std::string text;
  for (const char* name :
       {"php-fpm.log", "php-fpm-error.log", "php-error.log", "nginx.log", "nginx-error.log"}) {
    const std::string part = ReadTextFile((FDir.Path() / name).string());
    if (!part.empty()) text += std::string("== ") + name + "\n" + part;
  }
  return text;
}
