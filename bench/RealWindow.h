#pragma once
// The launcher's two windows as the launcher makes them, on Qt's offscreen platform, for
// benchmarks whose update work must reach a window that really paints and presents. The
// benchmark program carries the launcher's built-in data and settings whose base URL nobody
// answers (launcher_window_bench in bench/CMakeLists.txt), so the windows' own first run ends
// at once; runs made here then talk to the interactive window.
//
// While it lives, the process works in a folder of its own, as the launcher works in its
// installation folder; the windows stay to the end of the process, as the launcher's do.
// Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Units/UpdateRun.h"
#include "platform/Taskbar.h"
#include "tests/support/TempDir.h"

class TRealWindow {
 public:
  // Starts the Qt back end and creates both windows; waits for their first run to end. Once
  // per process.
  TRealWindow();
  ~TRealWindow();
  TRealWindow(const TRealWindow&) = delete;
  TRealWindow& operator=(const TRealWindow&) = delete;

  // A run whose window is the interactive window.
  std::unique_ptr<TUpdateRun> Run(const std::string& baseUrl = "http://127.0.0.1:1/");
  // Runs `body` on a thread of its own while this (main) thread runs the real event loop:
  // the window calls, the paints, the presentations. Returns once `body` has; an exception
  // raised there is raised again here.
  void OnWorker(std::function<void()> body);

  const std::filesystem::path& Work() const { return FWork; }

 private:
  TTempDir FDir{"real-window"};
  std::filesystem::path FWork;
  std::filesystem::path FOldDir;
  ITaskbarList3* FTaskbar = nullptr;
  double FStoredTimestamp = 0.0;
};
