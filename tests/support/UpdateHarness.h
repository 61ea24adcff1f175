#pragma once
// What an update run needs around it in a test: the recording window (RecordingWindow.h), a
// taskbar slot, a stored timestamp and a stop request, the message box log, the headless event loop
// that serves the window calls of other threads, and a working folder of its own that the run
// writes into (the process's working directory while the harness lives).

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Units/DownloaderThread.h"
#include "Units/UpdateRun.h"
#include "tests/support/MainLoop.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

class TUpdateHarness {
 public:
  TUpdateHarness() {
    StartHeadlessEventLoop();
    FLog = FDir.Path() / "boxes.log";
    setenv("LAUNCHER_MSGBOX_LOG", FLog.c_str(), 1);
    FWork = FDir.Path() / "game";
    std::filesystem::create_directory(FWork);
    FOldDir = std::filesystem::current_path();
    std::filesystem::current_path(FWork);
  }
  ~TUpdateHarness() {
    std::filesystem::current_path(FOldDir);
    unsetenv("LAUNCHER_MSGBOX_LOG");
  }
  TUpdateHarness(const TUpdateHarness&) = delete;
  TUpdateHarness& operator=(const TUpdateHarness&) = delete;

  DownloadSettings Settings(const std::string& baseUrl = "http://127.0.0.1:1/") {
    return {.baseUrl = Utf8ToUnicode(baseUrl), .gamePath = u"game.exe", .window = &window};
  }
  // A run on the harness's window, as its update thread makes it; it is asked to stop once
  // `stopRequested` is set.
  std::unique_ptr<TUpdateRun> Run(const std::string& baseUrl = "http://127.0.0.1:1/") {
    return Run(Settings(baseUrl));
  }
  std::unique_ptr<TUpdateRun> Run(const DownloadSettings& settings) {
    return std::make_unique<TUpdateRun>(settings, &taskbar, &storedTimestamp,
                                        [this] { return stopRequested.load(); });
  }
  // An update thread, created suspended.
  std::unique_ptr<TDownloaderThread> Thread(const std::string& baseUrl = "http://127.0.0.1:1/") {
    return std::make_unique<TDownloaderThread>(/*createSuspended=*/true, Settings(baseUrl),
                                               &taskbar, &storedTimestamp);
  }

  // The boxes shown so far, one JSON line each.
  std::vector<std::string> Boxes() const {
    std::ifstream in(FLog);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The working folder (the launcher's folder of the test) and a file's bytes in it.
  const std::filesystem::path& Work() const { return FWork; }
  std::string Read(const std::string& name) const {
    return Exists(name) ? ReadText(FWork / name) : std::string();
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(FWork / name); }

  TRecordingWindow window;
  ITaskbarList3* taskbar = nullptr;
  double storedTimestamp = 0.0;
  std::atomic<bool> stopRequested{false};

 private:
  TTempDir FDir{"update-harness"};
  std::filesystem::path FLog;
  std::filesystem::path FWork;
  std::filesystem::path FOldDir;
};

// A known bzip2 stream and digest of `content`, made by the bzip2 and md5sum tools.
inline std::string RunTool(const std::string& command, const std::string& input) {
  TTempDir dir("tool");
  WriteText(dir.Path() / "in", input);
  return ShellOutput(command + " < '" + (dir.Path() / "in").string() + "'");
}
inline std::string BzipTool(const std::string& content) { return RunTool("bzip2 -9c", content); }
inline UnicodeString Md5Tool(const std::string& content) {
  return Utf8ToUnicode(RunTool("md5sum", content).substr(0, 32));
}
