#pragma once
// One update run: the state that belongs to it and its calls to the window.
//
// The update thread (TDownloaderThread) owns one run and performs it in Execute; the transfer
// callbacks, the check, the download phase and the self-update all work on the run. The run
// owns its stream writer, its transfer handle and the manifest buffer; the window, the
// taskbar slot and the stored timestamp are the window's, borrowed: the window outlives every
// update thread.
//
// The bridge. The window changes only on the main thread: the pending changes collected in
// `fields` are carried out by the window's ApplyFields, and the Start and Full check buttons
// switched by its ApplyButtons, both through the blocking Synchronize (Apply, EnableButtons,
// DisableButtons), so `fields` is never touched by two threads at once and needs no lock. The
// status label's Tag and the transfer labels' visibility are handed over without waiting
// (SetStatusTag, ShowTransferLabels, HideTransferLabels); the main thread runs posted calls in
// order, so these land before the next Synchronize, which keeps their order with the texts.
// One exception: the progress of a download chunk (ApplyProgress) is handed over without
// waiting. Its pending fields join a hand-over record that one queued call applies; while
// that call has not run, the progress of later chunks joins the same record, so the window
// paints the newest progress as often as it can and the transfer never waits for a paint.
// The queued call runs before any later Synchronize, so the order of what the window shows
// stays the order of the calls.
// Language rows are read on the main thread, waited for (Row), once for each rows generation
// of the window: a row read before is taken again while the generation has not changed; the
// total bar's maximum is read directly (TotalMax). Called on the main thread itself, each of these
// runs at once.
//
// Lifecycle: made with the window's settings -> Perform, once, on the update thread ->
// destroyed with its thread.

#include "platform/CurlAndBzip2.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Units/DownloadSettings.h"
#include "Units/Fields.h"
#include "Units/StreamWriter.h"
#include "Units/Transfer.h"
#include "Units/UpdateWindow.h"
#include "Units/ManifestSet.h"
#include "Units/file_utils.h"
#include "platform/Taskbar.h"
#include "vcl/TMemoryStream.h"

class TUpdateRun : private IStreamEvents {
 public:
  // `settings.window` must be set. `stopRequested` tells whether the run's owner has asked
  // it to stop; without one it never has.
  TUpdateRun(const DownloadSettings& settings, ITaskbarList3** taskbar, double* storedTimestamp,
             std::function<bool()> stopRequested = {});
  ~TUpdateRun();
  TUpdateRun(const TUpdateRun&) = delete;
  TUpdateRun& operator=(const TUpdateRun&) = delete;

  // The run, step by step: the manifest, the self-update, the check, the download phase,
  // "data.dat", the finish steps. A failed download phase ends the process (exit code 0).
  // An exception that escapes a step ends the run there, without the finish steps; the
  // caller calls Abandon and shows it.
  void Perform();
  // After an exception ended Perform: the open file closed, no list, the handle released.
  void Abandon();

  const DownloadSettings& Settings() const { return FSettings; }
  bool StopRequested() const { return FStopRequested && FStopRequested(); }

  // The bridge (see the file comment). Apply runs the window's ApplyFields and clears the
  // pending marks.
  void Apply();
  // The pending fields handed to the window's ApplyFields without waiting (see the file
  // comment), and the marks cleared.
  void ApplyProgress();
  void EnableButtons();
  void DisableButtons();
  void SetStatusTag(int tag);
  void ShowTransferLabels();
  void HideTransferLabels();
  // Status row `row`: its number as the status label's Tag, its text as the status line,
  // applied.
  void ShowStatus(int row);
  // "Downloading " and the record's path as the status line (Tag -4), applied: what a
  // transfer that is tried again shows once its wait is over.
  void ShowDownloading(const File& record);
  UnicodeString Row(int row);
  std::int64_t TotalMax() const { return FWindow.TotalMax(); }
  // The window's taskbar entry, when the window has a taskbar interface (none here).
  void SetTaskbarState(TBPFLAG state);
  // The box of a manifest request that could not be made or failed, then status row 3.
  void ReportManifestFailure(const UnicodeString& text);
  // For the checker workers, which reach the window themselves.
  IUpdateWindow& Window() const { return FWindow; }

  TStreamWriter& Writer() { return FWriter; }
  const TStreamWriter& Writer() const { return FWriter; }
  // curl_easy_cleanup of `transferHandle`, once; it is null afterwards.
  void ReleaseTransferHandle();

  // The state that the run's steps and its transfer callbacks share.
  Fields fields;                   // pending window changes; Apply carries them out
  CURL* transferHandle = nullptr;  // made by Perform, released by the finish steps (or the
                                   // self-update, after its transfer)
  std::string url;                 // of the current request
  std::unique_ptr<TMemoryStream> manifestData;
  std::string signatureData;          // the reply to "files.xml.sig" (SignedManifest.h)
  std::uint64_t expected = 0;         // compressed bytes the current phase receives
  std::int64_t startCounter = 0;      // start of the transfer or of the speed interval
  std::int64_t nowCounter = 0;        // the latest progress step
  std::int64_t counterFrequency = 0;  // counter ticks per second
  std::uint64_t sampleReceived = 0;   // the writer's Received() at the last speed sample
  ReplyHead reply;                    // what the current transfer's reply said of itself
  std::uint64_t resumeFrom = 0;       // compressed bytes of the record a file request skips
  std::string range;                  // the Range of that request ("N-"), while it runs
  // An exception raised inside a transfer callback, kept until the transfer has returned
  // (it must not unwind through the transfer library); PerformTransfer raises it again.
  std::exception_ptr callbackError;

 private:
  // IStreamEvents: what the window shows about the files the writer opens.
  void FirstFileStarted(const File& record) override;
  void NextFileStarted(const File& record) override;
  UnicodeString FileInUseText() override;

  // "Downloading " and the record's path, and the file bar reset; the caller applies.
  void SetDownloading(const File& record);
  // The manifest into `manifestData`, tried again after transient failures. False after
  // the failure box and status row 3.
  bool FetchManifest();
  // The manifest as received into `manifest` and `self`: parsed plainly without a key, checked
  // against its signature and parsed as signed with one. False after its box.
  bool ReadManifest(ManifestSet& manifest, File& self);
  // Both bars full, transfer labels hidden, Start and Full check enabled.
  void FinishRun();
  void ApplyButtons();

  // The progress handed over without waiting, shared with its queued call, which may run after
  // the run has gone.
  struct TProgressHandOver {
    explicit TProgressHandOver(IUpdateWindow& window) : window(window) {}
    IUpdateWindow& window;  // borrowed: the window outlives every update thread
    std::mutex lock;        // guards the two below
    Fields pending;
    bool queued = false;  // a call to apply `pending` is queued and has not begun
  };

  DownloadSettings FSettings;
  IUpdateWindow& FWindow;
  std::shared_ptr<TProgressHandOver> FProgress;
  // The rows read so far and the window's rows generation they belong to.
  std::vector<std::pair<int, UnicodeString>> FRows;
  std::uint64_t FRowsGeneration = 0;
  ITaskbarList3** FTaskbar;  // the window's slot; it holds null without a taskbar interface
  double* FStoredTimestamp;  // the window's copy of the value kept in "data.dat"
  std::function<bool()> FStopRequested;
  bool FButtonsEnabled = false;
  TStreamWriter FWriter{*this};
};

// Moves every record larger than `threshold` to the front, keeping their relative order;
// the smaller records may change theirs. The end marker (size 0, last) stays last.
void MoveLargeFilesFirst(std::vector<File>& workList, std::int64_t threshold);
