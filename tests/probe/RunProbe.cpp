// Test probe: one whole update run the way the window starts it, without the window. It
// reads the settings and the options from its own embedded resources (packsmith writes them
// into a copy of this program), hands the run the recording window
// (tests/support/RecordingWindow.h), starts TDownloaderThread and runs the event loop until the
// thread has ended. Then it prints the window's final state as one JSON line:
//   {"tag":…,"fileBar":[pos,max],"totalBar":[pos,max],"sizeVisible":…,"speedVisible":…,
//    "startEnabled":…,"fullCheckEnabled":…,"storedTimestampBits":"…","status":…,
//    "phases":[[tag,status,sizeVisible,speedVisible,startEnabled],…]}
// where "phases" lists the states the window went through, in order, each one once.
// and appends the same line to the file that LAUNCHER_PROBE_OUT names, when set (a launcher
// started by the self-update script has no standard output to read). Boxes go to
// LAUNCHER_MSGBOX_LOG as usual. Exit code 0 after a run, 2 when the settings could not be
// read; a failed download phase ends the process from inside the run (exit code 0, no line).

#include "Units/DownloaderThread.h"
#include "Units/FolderLock.h"
#include "Units/LauncherOptions.h"
#include "Units/Settings.h"
#include "platform/EventLoop.h"
#include "platform/qt/QtEventLoop.h"
#include "tests/probe/ProbeJson.h"
#include "tests/support/RecordingWindow.h"
#include "vcl/Exception.h"
#include "vcl/TApplication.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InstallQtEventLoop();
  Application->Initialize();
  if (!EnterLauncherFolder()) return 0;
  try {
    ReadSettings();
  } catch (const Exception& error) {
    std::fprintf(stderr, "settings: %s\n", UnicodeToUtf8(error.Message()).c_str());
    return 2;
  }

  TRecordingWindow window;
  ITaskbarList3* taskbar = nullptr;
  const LauncherOptions options = ReadLauncherOptions();
  const DownloadSettings settings{.baseUrl = AppSettings.baseUrl,
                                  .gamePath = AppSettings.gamePath,
                                  .window = &window,
                                  .skipPeerCheck = options.skipPeerCheck,
                                  .skipHostCheck = options.skipHostCheck,
                                  .manifestKeys = options.manifestKeys,
                                  .retries = options.retries};
  auto thread = std::make_unique<TDownloaderThread>(/*createSuspended=*/true, settings, &taskbar,
                                                    &AppSettings.storedTimestamp);
  // The states the window went through: the status Tag and text, both transfer labels and
  // Start, each time one of them changes.
  std::vector<std::string> phases;
  const auto sample = [&] {
    const std::string visible = Bool(window.transferLabelsVisible);
    const std::string state = "[" + std::to_string(window.statusTag) + "," +
                              Json(window.statusText) + "," + visible + "," + visible + "," +
                              Bool(window.buttonsEnabled) + "]";
    if (phases.empty() || phases.back() != state) phases.push_back(state);
  };
  sample();
  window.onChange = sample;
  thread->Start();
  const TimerId watch = StartTimer(5, [&] {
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
                window.statusTag, window.fileBar.position, window.fileBar.max,
                window.totalBar.position, window.totalBar.max, Bool(window.transferLabelsVisible),
                Bool(window.transferLabelsVisible), Bool(window.buttonsEnabled),
                Bool(window.buttonsEnabled), bits);
  const std::string line = head + ("\"status\":" + Json(window.statusText)) +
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
