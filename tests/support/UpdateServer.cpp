/*
 * Runs PHP's built-in web server on a loopback port for as long as the object lives. The
 * constructor picks a free port and StartOn launches php and polls it until it is ready, fails or
 * turns out to have lost the port, which leads to another try. FToken goes to the child in its
 * environment and must come back in the ping reply, which shows that the answer is from this
 * server and no other.
 */
#include "tests/support/UpdateServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"

#ifndef LAUNCHER_SOURCE_DIR
#error "LAUNCHER_SOURCE_DIR must name the source tree (set by tests/support/CMakeLists.txt)"
#endif

namespace {}  // namespace

// Binding to port 0 lets the system choose, and getsockname reads the choice back. The socket is
// closed before returning, so another process can take the port before php binds it; the
// constructor's retries cover that.
int FreeLoopbackPort() {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(sock);
    throw std::runtime_error("cannot bind a free port on 127.0.0.1");
  }
  close(sock);
  return ntohs(address.sin_port);
}

// Only a taken port leads to another attempt; other start failures leave StartOn as exceptions at
// once.
TUpdateServer::TUpdateServer(std::filesystem::path docRoot, std::vector<std::string> phpOptions)
    : FDocRoot(std::move(docRoot)), FPhpOptions(std::move(phpOptions)), FToken(RandomToken()) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (StartOn(FreeLoopbackPort()) == TStart::Ready) return;
  }
  throw std::runtime_error("the update server lost its port eight times; log:\n" + Log());
}

TUpdateServer::~TUpdateServer() { FPhp.Kill(); }

TUpdateServer::TStart TUpdateServer::StartOn(int port) {
  const std::string logPath = (FDir.Path() / "server.log").string();
  std::filesystem::remove(logPath);  // a log of an earlier attempt would be misread below
  std::vector<std::string> args = {"php"};
  // php's own options must stand before the router script, because what follows a script's name is
  // passed to the script.
  args.insert(args.end(), FPhpOptions.begin(), FPhpOptions.end());
  args.insert(args.end(), {"-S", "127.0.0.1:" + std::to_string(port), "-t", FDocRoot.string(),
                           std::string(LAUNCHER_SOURCE_DIR) + "/server/router.php"});
  const auto state = FDir.Path() / "state";  // what once-faults have used up
  std::filesystem::create_directories(state);
  FPhp.Start(args, logPath,
             {"UPDATE_SERVER_TOKEN=" + FToken, "UPDATE_SERVER_STATE=" + state.string()});
  FPort = port;

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  // A short limit keeps one hanging request from using up the whole 20 seconds.
  HttpOptions quick;
  quick.timeoutSeconds = 2;
  while (Clock::now() < deadline) {
    // The log tells a lost port, which is worth a retry, from a failure that another port would
    // not cure.
    if (FPhp.Exited()) {
      if (Log().find("Address already in use") != std::string::npos) return TStart::PortTaken;
      throw std::runtime_error("php -S ended at start; log:\n" + Log());
    }
    const HttpReply ping = HttpGet(BaseUrl() + ".fixture-ping", quick);
    // A refused connection or another status counts as not ready yet, and polling goes on until
    // the deadline.
    if (ping.result == CURLE_OK && ping.status == 200) {
      if (ping.body == FToken) return TStart::Ready;
      FPhp.Kill();  // another server answers on this port; ours cannot have bound it
      return TStart::PortTaken;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FPhp.Kill();
  throw std::runtime_error("php -S did not answer within 20 s; log:\n" + Log());
}

// The result ends in one slash, so file paths can be appended directly: the prefixes "files" and
// "files/" give the same URL. A prefix should not begin with a slash, which would be doubled.
std::string TUpdateServer::BaseUrl(std::string_view prefix) const {
  std::string url = "http://127.0.0.1:" + std::to_string(FPort) + "/";
  if (!prefix.empty()) {
    url += prefix;
    if (url.back() != '/') url += '/';
  }
  return url;
}

// Read anew on each call, so it holds what was logged up to then.
std::string TUpdateServer::Log() const {
  return ReadTextFile((FDir.Path() / "server.log").string());
}
