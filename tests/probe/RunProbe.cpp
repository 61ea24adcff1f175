// Test probe: one whole update run the way the window starts it, without the window. It
// reads the settings from its own embedded resource (packsmith writes them into a copy of
// this program), builds the DownloadSettings with real labels, bars and image buttons on an
// off-screen surface, starts TDownloaderThread and runs the event loop until the thread has
// ended. Then it prints the controls' final state as one JSON line:
//   {"tag":…,"fileBar":[pos,max],"totalBar":[pos,max],"sizeVisible":…,"speedVisible":…,
//    "startEnabled":…,"fullCheckEnabled":…,"storedTimestampBits":"…","status":…,
//    "phases":[[tag,status,sizeVisible,speedVisible,startEnabled],…]}
// where "phases" lists the states the controls went through, in order, as sampled.
// and appends the same line to the file that LAUNCHER_PROBE_OUT names, when set (a launcher
// started by the self-update script has no standard output to read). Boxes go to
// LAUNCHER_MSGBOX_LOG as usual. Exit code 0 after a run, 2 when the settings could not be
// read; a failed download phase ends the process from inside the run (exit code 0, no line).

#include "Units/DownloaderThread.h"
#include "Units/Settings.h"
#include "tests/probe/ProbeJson.h"
#include "tests/support/EnglishRows.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "platform/EventLoop.h"
#include "platform/qt/QtEventLoop.h"
#include "vcl/Exception.h"
#include "vcl/TApplication.h"
#include "vcl/TBitmap.h"
#include "vcl/TControlParent.h"
#include "vcl/TLabel.h"
#include "vcl/TStringList.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class TSurface : public TControlParent {
 public:
  TSurface() : FBuffer(600, 400, pf32bit) {}
  TBitmap& BackBuffer() override { return FBuffer; }

 private:
  TBitmap FBuffer;
};

const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InstallQtEventLoop();
  Application->Initialize();
  try {
    ReadSettings();
  } catch (const Exception& error) {
    std::fprintf(stderr, "settings: %s\n", UnicodeToUtf8(error.Message()).c_str());
    return 2;
  }

  TSurface surface;
  TLabel statusLabel(nullptr);
  TLabel sizeLabel(nullptr);
  TLabel speedLabel(nullptr);
  TALProgressBar fileBar(nullptr);
  TALProgressBar totalBar(nullptr);
  TImgBtn startButton(nullptr);
  TImgBtn fullCheckButton(nullptr);
  for (TControl* control : std::initializer_list<TControl*>{
           &statusLabel, &sizeLabel, &speedLabel, &fileBar, &totalBar, &startButton,
           &fullCheckButton}) {
    control->SetParent(&surface);
  }
  startButton.SetEnabled(false);
  fullCheckButton.SetEnabled(false);
  TStringList texts;
  FillEnglishRows(texts);

  DownloadSettings settings;
  settings.baseUrl = AppSettings.baseUrl;
  settings.gamePath = AppSettings.gamePath;
  settings.statusLabel = &statusLabel;
  settings.sizeLabel = &sizeLabel;
  settings.speedLabel = &speedLabel;
  settings.fileBar = &fileBar;
  settings.totalBar = &totalBar;
  settings.startButton = &startButton;
  settings.fullCheckButton = &fullCheckButton;
  settings.texts = &texts;
  ITaskbarList3* taskbar = nullptr;

  auto thread = std::make_unique<TDownloaderThread>(true, settings, &taskbar,
                                                    &AppSettings.storedTimestamp);
  // The states the window went through, sampled every few milliseconds: a phase that
  // lasts longer than that (a slow transfer) is seen.
  std::vector<std::string> phases;
  const auto sample = [&] {
    const std::string state = "[" + std::to_string(statusLabel.Tag()) + "," +
                              Json(statusLabel.Caption()) + "," + Bool(sizeLabel.Visible()) +
                              "," + Bool(speedLabel.Visible()) + "," +
                              Bool(startButton.Enabled()) + "]";
    if (phases.empty() || phases.back() != state) phases.push_back(state);
  };
  thread->Start();
  const TimerId watch = StartTimer(5, [&] {
    sample();
    if (thread->Finished()) Application->Terminate();
  });
  Application->Run();
  StopTimer(watch);
  thread.reset();
  sample();
  std::string phaseList;
  for (const std::string& phase : phases) phaseList += (phaseList.empty() ? "" : ",") + phase;

  std::uint64_t bits = 0;
  std::memcpy(&bits, &AppSettings.storedTimestamp, sizeof bits);
  char head[4096];
  std::snprintf(head, sizeof head,
                "{\"tag\":%d,\"fileBar\":[%" PRId64 ",%" PRId64 "],\"totalBar\":[%" PRId64
                ",%" PRId64 "],\"sizeVisible\":%s,\"speedVisible\":%s,\"startEnabled\":%s,"
                "\"fullCheckEnabled\":%s,\"storedTimestampBits\":\"%016" PRIx64 "\",",
                statusLabel.Tag(), fileBar.Position(), fileBar.Max(), totalBar.Position(),
                totalBar.Max(), Bool(sizeLabel.Visible()), Bool(speedLabel.Visible()),
                Bool(startButton.Enabled()), Bool(fullCheckButton.Enabled()), bits);
  const std::string line = head + ("\"status\":" + Json(statusLabel.Caption())) +
                           ",\"phases\":[" + phaseList + "]}\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  if (const char* out = std::getenv("LAUNCHER_PROBE_OUT")) {
    if (FILE* file = std::fopen(out, "a")) {
      std::fputs(line.c_str(), file);
      std::fclose(file);
    }
  }
  return 0;
}
