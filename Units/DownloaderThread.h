#pragma once
// The update thread and its bridge to the window.
//
// Lifecycle: created suspended by the window -> started -> running Execute -> finished; the
// finished object stays until the window replaces it (Full check) or is destroyed.
//
// The thread changes the window only on the main thread: the pending changes collected in
// `fields` are carried out by ApplyFields, and the Start and Full check buttons switched by
// ApplyButtons, both run through the blocking Synchronize (Apply, ApplyButtonsNow), so
// `fields` is never touched by two threads at once and needs no lock. The status label's
// Tag and the size and speed labels' visibility are handed to the main thread without
// waiting (SetStatusTag, ShowTransferLabels); those calls run before the next Synchronize,
// which keeps their order with the texts.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Units/DownloadSettings.h"
#include "Units/Fields.h"
#include "Units/file_utils.h"
#include "platform/FileApi.h"
#include "platform/Taskbar.h"
#include "vcl/TMemoryStream.h"
#include "vcl/TThread.h"

// The status rows of the language tables that the update engine uses.
enum StatusRow : int {
  RowChecking = 1,
  RowCouldNotUpdate = 3,
  RowDownloading = 4,
  RowDownloadComplete = 6,
  RowUpToDate = 7,
  RowDownloadingList = 8,
  RowFileInUse = 16,
  RowCaseSensitive = 17,
};

class TDownloaderThread : public TThread {
 public:
  // A base URL that is empty or does not end with "/" is refused with a box, and the
  // process ends with exit code 1. `taskbar` and `storedTimestamp` are the window's
  // (borrowed: the window outlives its update thread).
  TDownloaderThread(bool createSuspended, const DownloadSettings& settings, ITaskbarList3** taskbar,
                    double* storedTimestamp);
  // Waits until Execute has returned (asking a running thread to stop first).
  ~TDownloaderThread() override;

  // Main thread only.
  void ApplyFields();
  void ApplyButtons();

  // From the update thread: ApplyFields / ApplyButtons on the main thread, waited for.
  void Apply();
  void ApplyButtonsNow();
  // From the update thread: the status label's Tag, and the size and speed labels shown
  // or hidden.
  void SetStatusTag(int tag);
  void ShowTransferLabels(bool visible);
  // Shows status row `row`: its number as the status label's Tag, its text as the status
  // line, applied.
  void ShowStatus(int row);
  // Row `row` of the window's language rows, read on the main thread (a language switch
  // refills them there); the empty text for a missing row.
  UnicodeString Row(int row);

  // The self-update, for a self entry with a non-empty path. 0: the launcher's own file
  // already has the entry's digest. 1: the new launcher has arrived and passed its digest
  // check, "update.sh" has been started to put it in place and the application is ending.
  // -1: the update did not happen and has been reported ("Unable to download...", status
  // row 3); this includes a self path that the script could not carry safely, which is
  // refused before any transfer. Needs `transferHandle` (reset after the manifest fetch);
  // releases it after a successful transfer.
  int UpdateSelf(const File& self);

  // The update thread's state; the transfer callbacks and the update run work on it.
  DownloadSettings settings;
  ITaskbarList3** taskbar;  // the window's slot; it holds null without a taskbar interface
  double* storedTimestamp;
  std::int64_t startCounter = 0;
  std::int64_t nowCounter = 0;
  std::int64_t counterFrequency = 0;
  bool buttonsEnabled = false;
  File* current = nullptr;  // the record being written; null until a download phase
  int bzStatus = 0;
  FileHandle outFile;
  std::string url;
  std::unique_ptr<TMemoryStream> manifestData;
  std::uint64_t received = 0;
  std::uint64_t expected = 0;
  std::uint64_t sampleReceived = 0;
  Fields fields;

  // An exception raised inside a transfer callback, kept until the transfer has returned
  // (it must not unwind through the transfer library); PerformTransfer raises it again.
  std::exception_ptr callbackError;

 protected:
  // The update run. An exception that escapes one of its steps is shown by the
  // application's exception display and ends the run without the finish steps.
  void Execute() override;

 private:
  void RunUpdate();
  // curl_easy_cleanup of the shared handle, once; the handle is null afterwards.
  void ReleaseTransferHandle();
  // The box of a manifest request that could not be made or failed, then status row 3.
  void ReportManifestFailure(const UnicodeString& text);
  // Both bars full, transfer labels hidden, Start and Full check enabled.
  void FinishRun();
  // A self-update that did not happen: status Tag 3, the box with the self path, row 3.
  void ReportSelfUpdateFailure(const UnicodeString& path);
};

// True when `path` may name the launcher's new file in the update script: it stays inside
// the installation folder and holds no double quote, no percent sign and no character
// below U+0020.
bool IsSelfUpdatePath(const UnicodeString& path);

// Moves every record larger than `threshold` to the front, keeping their relative order;
// the smaller records may change theirs. The end marker (size 0, last) stays last.
void MoveLargeFilesFirst(std::vector<File>& workList, std::int64_t threshold);
