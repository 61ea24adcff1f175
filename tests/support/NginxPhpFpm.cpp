/*
 * Runs php-fpm and nginx as child processes that keep their files in one temporary folder.
 * MakeCertificate must come before StartNginx, because the server blocks name its files and the
 * start check verifies with them; StartPhpFpm is needed only when the site uses PHP. StartNginx
 * picks the ports, and StartNginxOn reports each try as success, as a lost port to retry, or by an
 * exception as a failure that another port would not cure.
 */
#include "tests/support/NginxPhpFpm.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UpdateServer.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

TNginxPhpFpm::TNginxPhpFpm(const std::string& tag) : FDir(tag), FToken(RandomToken()) {
  // create_directory makes one level only, so "temp" has to come before its subfolders.
  for (const char* folder :
       {"temp", "temp/body", "temp/proxy", "temp/fastcgi", "temp/uwsgi", "temp/scgi"}) {
    std::filesystem::create_directory(Dir() / folder);
  }
}

TNginxPhpFpm::~TNginxPhpFpm() {
  // Both programs are ended in the destructor's body, while the folder object still exists; FDir
  // is declared first and so is destroyed last.
  FNginx.Kill();
  FPhpFpm.Kill();
}

void TNginxPhpFpm::MakeCertificate(const std::string& host) {
  const bool isAddress = host.find_first_not_of("0123456789.") == std::string::npos;
  const std::string altName = (isAddress ? "subjectAltName=IP:" : "subjectAltName=DNS:") + host;
  const int code =
      RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=" + host,
                  "-addext", altName, "-keyout", KeyFile(), "-out", CertFile()},
                 (Dir() / "openssl.log").string());
  if (code != 0) {
    throw std::runtime_error("openssl could not make the certificate:\n" +
                             ReadTextFile((Dir() / "openssl.log").string()));
  }
}

void TNginxPhpFpm::StartPhpFpm(const std::string& pool) {
  WriteText(Dir() / "php-fpm.conf", "[global]\npid = " + (Dir() / "php-fpm.pid").string() +
                                        "\nerror_log = " + (Dir() / "php-fpm-error.log").string() +
                                        "\ndaemonize = no\n\n" + pool);
  // Staying in the foreground makes the started process the master itself, so its pid, Exited and
  // Kill refer to the right process.
  std::vector<std::string> args = {FindProgram({"php-fpm", "php-fpm*"}), "--nodaemonize",
                                   "--fpm-config", (Dir() / "php-fpm.conf").string()};
  // php-fpm will not run a pool as root without this flag.
  if (geteuid() == 0) args.push_back("--allow-to-run-as-root");
  FPhpFpm.Start(args, (Dir() / "php-fpm.log").string());
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  // The socket file is the sign of readiness. It is polled every 20 ms, and an early exit ends the
  // wait without using up the 20 seconds.
  while (!std::filesystem::exists(Socket())) {
    if (FPhpFpm.Exited() || Clock::now() > deadline) {
      FPhpFpm.Kill();
      throw std::runtime_error("php-fpm did not start; logs:\n" + Log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void TNginxPhpFpm::StartNginx(const std::function<std::string(int port)>& servers, int workers,
                              const std::string& httpLines) {
  const std::string temp = (Dir() / "temp").string();
  std::string head = "daemon off;\nworker_processes " +
                     (workers == 0 ? std::string("auto") : std::to_string(workers)) + ";\n";
  if (geteuid() == 0) head += "user " + UserName() + ";\n";
  head += "pid " + (Dir() / "nginx.pid").string() + ";\n";
  head += "error_log " + (Dir() / "nginx-error.log").string() + " warn;\n";
  head += "events { worker_connections 1024; }\n";
  head += "http {\n";
  // The temporary paths are all set because nginx creates its built-in ones at start, where the
  // current user may not be allowed to write.
  head += "  client_body_temp_path " + temp + "/body;\n";
  head += "  proxy_temp_path " + temp + "/proxy;\n";
  head += "  fastcgi_temp_path " + temp + "/fastcgi;\n";
  head += "  uwsgi_temp_path " + temp + "/uwsgi;\n";
  head += "  scgi_temp_path " + temp + "/scgi;\n";
  head += httpLines;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The port is free only at the moment of asking, and another process can take it before nginx
    // binds it. That is why the text is built anew for each attempt and `servers` must bear
    // repeated calls.
    const int port = FreeLoopbackPort();
    if (StartNginxOn(port, head + servers(port) + "}\n")) return;
  }
  throw std::runtime_error("nginx lost its port eight times; logs:\n" + Log());
}

bool TNginxPhpFpm::StartNginxOn(int port, const std::string& conf) {
  WriteText(Dir() / "nginx.conf", conf);
  // Logs of an earlier attempt would be misread below.
  std::filesystem::remove(Dir() / "nginx.log");
  std::filesystem::remove(Dir() / "nginx-error.log");
  // -e directs messages written before the configuration is read to the same error log.
  FNginx.Start({FindProgram({"nginx"}), "-p", Dir().string(), "-c", (Dir() / "nginx.conf").string(),
                "-e", (Dir() / "nginx-error.log").string()},
               (Dir() / "nginx.log").string());
  // Must be set before the loop, since BaseUrl builds the ping's address from it.
  FPort = port;

  HttpOptions quick;
  // A short limit per ping lets a connection that hangs be tried again within the 20 seconds.
  quick.timeoutSeconds = 2;
  quick.caFile = CertFile();
  quick.verifyHost = false;  // the certificate may be made out to another name on purpose
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    if (FNginx.Exited()) {
      // A taken port returns false so that StartNginx tries the next; another early exit, such as
      // for a bad configuration, throws.
      if (Log().find("Address already in use") != std::string::npos) return false;
      throw std::runtime_error("nginx ended at start; logs:\n" + Log());
    }
    const HttpReply ping = HttpGet(BaseUrl() + ".fixture-ping", quick);
    // A failed ping or another status means waiting on. A 200 with a different token comes from a
    // foreign server on this port, so our nginx is ended and another port tried.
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

std::string TNginxPhpFpm::BaseUrl() const {
  return "https://127.0.0.1:" + std::to_string(FPort) + "/";
}

std::string TNginxPhpFpm::Log() const {
  std::string text;
  for (const char* name : {"php-fpm.log", "php-fpm-error.log", "php-error.log", "nginx.log",
                           "nginx-error.log", "openssl.log"}) {
    const std::string part = ReadTextFile((Dir() / name).string());
    // Each part gets its file name as a heading, and empty ones are left out to keep exception
    // messages short.
    if (!part.empty()) text += std::string("== ") + name + "\n" + part;
  }
  return text;
}
