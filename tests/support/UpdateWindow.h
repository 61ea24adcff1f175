#pragma once
// The window side of an update thread, for tests: the labels, bars and language rows that a
// DownloadSettings borrows (controls without a parent, so they paint nowhere), the message
// box log, and a working folder of its own that the thread writes into.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Units/DownloaderThread.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "tests/support/EnglishRows.h"
#include "tests/support/MainLoop.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"
#include "vcl/TLabel.h"
#include "vcl/TStringList.h"


// Starts the headless event loop before any control exists (the image buttons start timers
// when they are made).
struct THeadlessLoop {
  THeadlessLoop() { StartHeadlessEventLoop(); }
};

class TUpdateWindow : private THeadlessLoop {
 public:
  TUpdateWindow()
      : statusLabel(nullptr),
        sizeLabel(nullptr),
        speedLabel(nullptr),
        fileBar(nullptr),
        totalBar(nullptr),
        startButton(nullptr),
        fullCheckButton(nullptr) {
    FillEnglishRows(texts);
    FLog = FDir.Path() / "boxes.log";
    setenv("LAUNCHER_MSGBOX_LOG", FLog.c_str(), 1);
    FWork = FDir.Path() / "game";
    std::filesystem::create_directory(FWork);
    FOldDir = std::filesystem::current_path();
    std::filesystem::current_path(FWork);
  }
  ~TUpdateWindow() {
    std::filesystem::current_path(FOldDir);
    unsetenv("LAUNCHER_MSGBOX_LOG");
  }

  DownloadSettings Settings(std::string baseUrl = "http://127.0.0.1:1/") {
    DownloadSettings settings;
    settings.baseUrl = Utf8ToUnicode(baseUrl);
    settings.gamePath = u"game.exe";
    settings.statusLabel = &statusLabel;
    settings.sizeLabel = &sizeLabel;
    settings.speedLabel = &speedLabel;
    settings.fileBar = &fileBar;
    settings.totalBar = &totalBar;
    settings.startButton = &startButton;
    settings.fullCheckButton = &fullCheckButton;
    settings.texts = &texts;
    return settings;
  }

  std::unique_ptr<TDownloaderThread> Thread(std::string baseUrl = "http://127.0.0.1:1/") {
    return std::make_unique<TDownloaderThread>(true, Settings(std::move(baseUrl)), &taskbar,
                                               &storedTimestamp);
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

  TLabel statusLabel;
  TLabel sizeLabel;
  TLabel speedLabel;
  TALProgressBar fileBar;
  TALProgressBar totalBar;
  TImgBtn startButton;
  TImgBtn fullCheckButton;
  TStringList texts;
  ITaskbarList3* taskbar = nullptr;
  double storedTimestamp = 0.0;

 private:
  TTempDir FDir{"update-window"};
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
