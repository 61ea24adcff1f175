#include "tests/support/UpdateServer.h"

#include "tests/support/Http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef LAUNCHER_SOURCE_DIR
#error "LAUNCHER_SOURCE_DIR must name the source tree (set by tests/support/CMakeLists.txt)"
#endif

namespace {

// A port that nothing listens on at this moment; it can be taken again before php binds it,
// which StartOn notices.
int FreePort() {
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

std::string RandomToken() {
  std::random_device device;
  std::ostringstream token;
  token << std::hex << device() << device() << getpid();
  return token.str();
}

}  // namespace

TUpdateServer::TUpdateServer(std::filesystem::path docRoot, std::vector<std::string> phpOptions)
    : FDocRoot(std::move(docRoot)), FPhpOptions(std::move(phpOptions)), FToken(RandomToken()) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (StartOn(FreePort()) == TStart::Ready) return;
  }
  throw std::runtime_error("the update server lost its port eight times; log:\n" + Log());
}

TUpdateServer::~TUpdateServer() { Stop(); }

TUpdateServer::TStart TUpdateServer::StartOn(int port) {
  const std::string logPath = (FDir.Path() / "server.log").string();
  const std::string router = std::string(LAUNCHER_SOURCE_DIR) + "/server/router.php";
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  std::vector<std::string> args = {"php"};
  args.insert(args.end(), FPhpOptions.begin(), FPhpOptions.end());
  args.insert(args.end(), {"-S", listen, "-t", FDocRoot.string(), router});
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The child's environment is built here: after fork only async-signal-safe calls are made.
  std::string tokenVariable = "UPDATE_SERVER_TOKEN=" + FToken;
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("UPDATE_SERVER_TOKEN=")) continue;
    envp.push_back(*entry);
  }
  envp.push_back(tokenVariable.data());
  envp.push_back(nullptr);

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a crashed test leaves no server behind
    if (getppid() != parent) _exit(127);
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDONLY);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    if (null >= 0) dup2(null, STDIN_FILENO);
    execvpe("php", argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);
  FPid = pid;
  FPort = port;

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  HttpOptions quick;
  quick.timeoutSeconds = 2;
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      FPid = -1;
      if (Log().find("Address already in use") != std::string::npos) return TStart::PortTaken;
      throw std::runtime_error("php -S ended at start; log:\n" + Log());
    }
    const HttpReply ping = HttpGet(BaseUrl() + ".fixture-ping", quick);
    if (ping.result == CURLE_OK && ping.status == 200) {
      if (ping.body == FToken) return TStart::Ready;
      Stop();  // another server answers on this port; ours cannot have bound it
      return TStart::PortTaken;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  throw std::runtime_error("php -S did not answer within 20 s; log:\n" + Log());
}

void TUpdateServer::Stop() {
  if (FPid <= 0) return;
  kill(-FPid, SIGKILL);
  int status = 0;
  while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
  }
  FPid = -1;
}

std::string TUpdateServer::BaseUrl(std::string_view prefix) const {
  std::string url = "http://127.0.0.1:" + std::to_string(FPort) + "/";
  if (!prefix.empty()) {
    url += prefix;
    if (url.back() != '/') url += '/';
  }
  return url;
}

std::string TUpdateServer::Log() const {
  std::ifstream in(FDir.Path() / "server.log", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
