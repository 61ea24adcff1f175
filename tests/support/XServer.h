#pragma once
// An X server of a test's own, for tests where a real window is the point: Xvfb on a display
// it picks itself (-displayfd), with the xcompmgr compositor beside it when that is installed
// (translucent windows need one), and DISPLAY pointing at it while the object lives. Both
// programs end with the object, or with the test process (SIGTERM, so Xvfb removes its lock).

#include <initializer_list>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

// Whether every one of `tools` is installed in /usr/bin.
bool ToolsInstalled(std::initializer_list<const char*> tools);

class TXServer {
 public:
  // A screen of `width` x `height` at 24 bits. Throws std::runtime_error when Xvfb does not
  // start.
  TXServer(int width, int height);
  ~TXServer();
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  const std::string& Display() const { return FDisplay; }  // ":N"

 private:
  TTempDir FDir{"x-server"};  // the programs' logs
  TChildProcess FXvfb;
  TChildProcess FCompositor;
  std::string FDisplay;
  std::unique_ptr<TScopedEnv> FDisplayEnv;
};
