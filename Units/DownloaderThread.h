#pragma once
// The update thread: it performs one update run (UpdateRun.h), which it owns.
//
// Lifecycle: created suspended by the window -> started -> running Execute (the run) ->
// finished; the finished object stays until the window replaces it (Full check) or is
// destroyed.

#include "Units/DownloadSettings.h"
#include "Units/UpdateRun.h"
#include "platform/Taskbar.h"
#include "vcl/TThread.h"

class TDownloaderThread : public TThread {
 public:
  // A base URL that is empty or does not end with "/" is refused with a box, and the
  // process ends with exit code 1. `taskbar` and `storedTimestamp` are the window's
  // (borrowed: the window outlives its update thread).
  TDownloaderThread(bool createSuspended, const DownloadSettings& settings, ITaskbarList3** taskbar,
                    double* storedTimestamp);
  // Waits until Execute has returned (asking a running thread to stop first).
  ~TDownloaderThread() override;

  TUpdateRun& UpdateRun() { return FRun; }

 protected:
  // The update run. An exception that escapes one of its steps is shown by the
  // application's exception display and ends the run without the finish steps.
  void Execute() override;

 private:
  TUpdateRun FRun;
};
