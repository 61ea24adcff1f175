/*
 * Starts Xvfb, learns its display number through a pipe and sets DISPLAY before the compositor
 * starts, because xcompmgr finds its screen through that variable.
 */
#include "tests/support/XServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

bool ToolsInstalled(std::initializer_list<const char*> tools) {
  for (const char* tool : tools) {
    if (::access((std::string("/usr/bin/") + tool).c_str(), X_OK) != 0) return false;
  }
  return true;
}

TXServer::TXServer(int width, int height) {
  // Xvfb writes the display it took to the pipe's write end, which it inherits.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  ::fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
  FXvfb.Start({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
               std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
              (FDir / "xvfb.log").string(), {}, SIGTERM);
  ::close(pipeFds[1]);
  // The write end is closed on this side by now, so if Xvfb exits without writing, read returns 0
  // and the loop ends with an empty number instead of blocking.
  std::string number;
  char c;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipeFds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  FDisplay = ":" + number;
  FDisplayEnv = std::make_unique<TScopedEnv>("DISPLAY", FDisplay);
  if (ToolsInstalled({"xcompmgr"})) {
    FCompositor.Start({"xcompmgr"}, (FDir / "xcompmgr.log").string(), {}, SIGTERM);
  }
  // The compositor takes the screen over a moment after it starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TXServer::~TXServer() {
  // The compositor is a client of the X server, so it goes first.
  FCompositor.Kill();
  FXvfb.Kill();
}
