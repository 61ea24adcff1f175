#include "UpdateRun.h"

#include <set>

#include "Units/BoxText.h"
#include "Units/CheckerThread.h"
#include "Units/FetchFiles.h"
#include "Units/LauncherNames.h"
#include "Units/Manifest.h"
#include "Units/Retry.h"
#include "Units/Settings.h"
#include "Units/SignedManifest.h"
#include "Units/StagedFile.h"
#include "Units/StatusRow.h"
#include "Units/StoredTimestamp.h"
#include "Units/Transfer.h"
#include "Units/UpdateSelf.h"
#include "platform/EventLoop.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/SystemInfo.h"
#include "vcl/BidiLine.h"
#include "vcl/TApplication.h"
#include "vcl/TThread.h"

namespace {

// On the main thread at once, or queued for it (not waited for) from any other thread.
void OnMainThread(std::function<void()> call) {
  if (IsMainThread()) {
    call();
  } else {
    TThread::Queue(std::move(call));
  }
}

// The folders of the installation that the manifest's files live in, the launcher's own
// first: where a killed run may have left staged files.
std::vector<UnicodeString> ManifestFolders(const ManifestSet& manifest, const File& self) {
  std::set<UnicodeString> folders{UnicodeString()};
  const auto add = [&](const UnicodeString& path) {
    const auto slash = path.find_last_of(u"\\/");
    if (slash != UnicodeString::npos) folders.insert(path.substr(0, slash));
  };
  for (const File& record : manifest) add(record.path);
  add(self.path);
  return {folders.begin(), folders.end()};
}

}  // namespace

TUpdateRun::TUpdateRun(const DownloadSettings& settings, ITaskbarList3** taskbar,
                       double* storedTimestamp, std::function<bool()> stopRequested)
    : counterFrequency(QueryPerformanceFrequency()),
      FSettings(settings),
      FWindow(*settings.window),
      FProgress(std::make_shared<TProgressHandOver>(*settings.window)),
      FTaskbar(taskbar),
      FStoredTimestamp(storedTimestamp),
      FStopRequested(std::move(stopRequested)) {}

TUpdateRun::~TUpdateRun() { ReleaseTransferHandle(); }

void TUpdateRun::Perform() {
  transferHandle = curl_easy_init();
  if (transferHandle == nullptr) {
    ReportManifestFailure(u"Could not set up a transfer for " + FSettings.baseUrl + u"files.xml");
    FinishRun();
    return;
  }

  ShowTransferLabels();
  DisableButtons();
  ShowStatus(RowDownloadingList);

  url = UnicodeToUtf8(FSettings.baseUrl) + "files.xml";
  if (!FetchManifest()) {
    FinishRun();
    return;
  }
  fields.SetStatusText(u"").SetSpeedText(u"");
  HideTransferLabels();
  Apply();

  ManifestSet manifest;
  File self;
  if (!ReadManifest(manifest, self)) {
    FinishRun();
    return;
  }

  if (!self.path.empty()) {
    const int selfResult = UpdateSelf(*this, self);
    if (selfResult == 1) return;  // the launcher is being replaced
    if (selfResult == -1) {
      FinishRun();
      return;
    }
  }

  const std::vector<UnicodeString> folders = ManifestFolders(manifest, self);
  std::vector<File> workList = manifest.TakeRecords();
  // Without a stored timestamp nothing can be judged by its stamp.
  const int quickCheck = !FSettings.fullCheck && *FStoredTimestamp != 0.0 ? 1 : 0;
  CheckFiles(*this, workList, quickCheck, *FStoredTimestamp);
  // Asked to stop (its owner is going away): the check left the list as it was, without
  // the end marker the download phase needs, so nothing more is done.
  if (StopRequested()) {
    ReleaseTransferHandle();
    return;
  }
  // What a killed run left is removed, but for the downloads of large files that are still
  // to fetch, which go on from their journals.
  std::set<UnicodeString> resumable;
  for (const File& record : workList) {
    if (record.size > LargeFileThreshold) resumable.insert(StagedNameFor(record.path));
  }
  RemoveStagedLeftovers(folders, resumable);
  MoveLargeFilesFirst(workList, LargeFileThreshold);

  if (!FetchFiles(*this, workList)) {
    // The failure has been shown; the launcher ends as its Close button ends it.
    ExitProcess(0);
  }
  FWriter.End();
  // The newest stamp among the fetched records; a check that found nothing to fetch leaves
  // "data.dat" and the stored value as they are.
  WriteStoredTimestamp(workList, *FStoredTimestamp,
                       DataFilePath(LauncherFolder(), FSettings.gamePath));
  workList.clear();
  FinishRun();
}

bool TUpdateRun::FetchManifest() {
  for (int attempt = 0;; ++attempt) {
    manifestData = std::make_unique<TMemoryStream>();
    SetManifestRequestOptions(*this);
    ShowTransferLabels();
    fields.SetSpeedText(u"");
    Apply();
    startCounter = QueryPerformanceCounter();
    const CURLcode result = PerformTransfer(transferHandle, *this);
    curl_easy_reset(transferHandle);
    if (result == CURLE_OK) return true;
    if (reply.tooLarge) {
      ReportManifestFailure(u"The list of files at " + BoxText(url) +
                            u" is larger than 256 MiB; it was not read.");
      return false;
    }
    if (attempt < FSettings.retries && IsTransientFailure(result, reply, true) &&
        WaitBeforeRetry(*this, attempt + 1)) {
      ShowStatus(RowDownloadingList);
      continue;
    }
    if (StopRequested()) return false;
    ReportManifestFailure(u"Could not download the list of files\n" +
                          TransferFailureText(result, reply, url));
    return false;
  }
}

bool TUpdateRun::ReadManifest(ManifestSet& manifest, File& self) {
  if (FSettings.manifestKeys.required) return ReadSignedManifest(*this, manifest, self);
  manifestData->Seek(0, TSeekOrigin::soBeginning);
  return ParseManifest(*manifestData, manifest, self);
}

void TUpdateRun::Abandon() {
  FWriter.End();
  ReleaseTransferHandle();
}

void TUpdateRun::ReleaseTransferHandle() {
  if (transferHandle == nullptr) return;
  curl_easy_cleanup(transferHandle);
  transferHandle = nullptr;
}

void TUpdateRun::ReportManifestFailure(const UnicodeString& text) {
  SetStatusTag(RowCouldNotUpdate);
  MessageBox(nullptr, text, u"Unable to download...", MB_ICONERROR);
  ShowStatus(RowCouldNotUpdate);
}

void TUpdateRun::FinishRun() {
  ReleaseTransferHandle();
  HideTransferLabels();
  fields.SetFileMax(1).SetFilePosition(1).SetTotalMax(1).SetTotalPosition(1);
  fields.SetSizeText(u"").SetSpeedText(u"");
  Apply();
  SetTaskbarState(TBPF_NOPROGRESS);
  EnableButtons();
}

void MoveLargeFilesFirst(std::vector<File>& workList, std::int64_t threshold) {
  std::size_t i = 0;
  while (i < workList.size() && workList[i].size > threshold) ++i;
  for (std::size_t p = i + 1; p < workList.size(); ++p) {
    if (workList[p].size > threshold) {
      std::swap(workList[i], workList[p]);
      ++i;
    }
  }
}

// ---- The bridge ---------------------------------------------------------------------------

void TUpdateRun::Apply() {
  TThread::Synchronize([this] {
    FWindow.ApplyFields(fields);
    fields.ClearPending();
  });
}

void TUpdateRun::ApplyProgress() {
  if (IsMainThread()) {
    Apply();
    return;
  }
  bool post = false;
  {
    const std::lock_guard guard(FProgress->lock);
    FProgress->pending.Merge(fields);
    post = !std::exchange(FProgress->queued, true);
  }
  fields.ClearPending();
  if (!post) return;
  TThread::Queue([handOver = FProgress] {
    Fields progress;
    {
      const std::lock_guard guard(handOver->lock);
      progress = std::move(handOver->pending);
      handOver->pending.ClearPending();
      handOver->queued = false;
    }
    handOver->window.ApplyFields(progress);
  });
}

void TUpdateRun::ApplyButtons() {
  TThread::Synchronize([this] { FWindow.ApplyButtons(FButtonsEnabled); });
}

void TUpdateRun::EnableButtons() {
  FButtonsEnabled = true;
  ApplyButtons();
}

void TUpdateRun::DisableButtons() {
  FButtonsEnabled = false;
  ApplyButtons();
}

void TUpdateRun::SetStatusTag(int tag) {
  IUpdateWindow& window = FWindow;
  OnMainThread([&window, tag] { window.SetStatusTag(tag); });
}

void TUpdateRun::ShowTransferLabels() {
  IUpdateWindow& window = FWindow;
  OnMainThread([&window] { window.SetTransferLabelsVisible(true); });
}

void TUpdateRun::HideTransferLabels() {
  IUpdateWindow& window = FWindow;
  OnMainThread([&window] { window.SetTransferLabelsVisible(false); });
}

void TUpdateRun::ShowStatus(int row) {
  SetStatusTag(row);
  fields.SetStatusText(Row(row));
  Apply();
}

UnicodeString TUpdateRun::Row(int row) {
  // The generation is read before the row: a refill in between leaves a newer generation,
  // and the next call reads again.
  const std::uint64_t generation = FWindow.RowsGeneration();
  if (generation != FRowsGeneration) {
    FRows.clear();
    FRowsGeneration = generation;
  }
  for (const auto& [number, text] : FRows) {
    if (number == row) return text;
  }
  UnicodeString text;
  TThread::Synchronize([&] { text = FWindow.Row(row); });
  FRows.emplace_back(row, text);
  return text;
}

void TUpdateRun::SetTaskbarState(TBPFLAG state) {
  if (FTaskbar != nullptr && *FTaskbar != nullptr) {
    (*FTaskbar)->SetProgressState(Application->MainFormHandle(), state);
  }
}

// ---- What the window shows about the files the writer opens -------------------------------

void TUpdateRun::ShowDownloading(const File& record) {
  SetStatusTag(-RowDownloading);
  SetDownloading(record);
  Apply();
}

void TUpdateRun::SetDownloading(const File& record) {
  // Isolated, the path stays whole and in its own order after a right-to-left row.
  fields.SetStatusText(Row(RowDownloading) + IsolateLeftToRight(record.path))
      .SetFilePosition(0)
      .SetFileMax(static_cast<std::uint64_t>(record.size));
}

void TUpdateRun::FirstFileStarted(const File& record) {
  SetStatusTag(-RowDownloading);
  ShowTransferLabels();
  SetDownloading(record);
  fields.SetSpeedText(u"");
  Apply();
  // A download that goes on from an earlier run has received those bytes before.
  sampleReceived = FWriter.Received();
}

void TUpdateRun::NextFileStarted(const File& record) {
  // Shown by the apply at the end of the chunk.
  SetDownloading(record);
}

UnicodeString TUpdateRun::FileInUseText() { return Row(RowFileInUse); }
