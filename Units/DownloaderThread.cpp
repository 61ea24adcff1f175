#include "DownloaderThread.h"

#include "Units/CheckerThread.h"
#include "Units/FetchFiles.h"
#include "Units/Manifest.h"
#include "Units/Settings.h"
#include "Units/StoredTimestamp.h"
#include "Units/Transfer.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "platform/CurlAndBzip2.h"
#include "platform/EventLoop.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/SystemInfo.h"
#include "vcl/Assert.h"
#include "vcl/TApplication.h"
#include "vcl/TForm.h"
#include "vcl/TLabel.h"
#include "vcl/TStringList.h"

TDownloaderThread::TDownloaderThread(bool createSuspended, const DownloadSettings& settings,
                                     ITaskbarList3** taskbar, double* storedTimestamp)
    : TThread(createSuspended, "update"),
      settings(settings),
      taskbar(taskbar),
      storedTimestamp(storedTimestamp) {
  if (this->settings.baseUrl.empty() || this->settings.baseUrl.back() != u'/') {
    MessageBox(nullptr, u"Address is not ending with \"/\"! (Did you use Packsmith?)", u"Error",
               MB_ICONERROR);
    ExitProcess(1);
  }
  LAUNCHER_ASSERT(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK, "Units\\DownloaderThread");
  counterFrequency = QueryPerformanceFrequency();
  UseDefaultBzAllocator();
  AfterConstruction();
}

TDownloaderThread::~TDownloaderThread() {
  TerminateAndWait();
  curl_global_cleanup();
}

void TDownloaderThread::Execute() {
  try {
    RunUpdate();
  } catch (...) {
    // The run ends here: no finish steps, so Start and Full check stay disabled.
    if (outFile.IsValid()) outFile.Close();
    current = nullptr;
    ReleaseTransferHandle();
    Application->HandleException();
  }
}

void TDownloaderThread::RunUpdate() {
  transferHandle = curl_easy_init();
  if (transferHandle == nullptr) {
    ReportManifestFailure(u"Could not set up a transfer for " + settings.baseUrl + u"files.xml");
    FinishRun();
    return;
  }

  ShowTransferLabels(true);
  buttonsEnabled = false;
  ApplyButtonsNow();
  ShowStatus(RowDownloadingList);

  url = UnicodeToUtf8(settings.baseUrl) + "files.xml";
  manifestData = std::make_unique<TMemoryStream>();
  SetManifestRequestOptions(this);
  ShowTransferLabels(true);
  fields.SetSpeedText(u"");
  Apply();
  startCounter = QueryPerformanceCounter();
  const CURLcode result = PerformTransfer(transferHandle, this);
  curl_easy_reset(transferHandle);
  if (result != CURLE_OK) {
    ReportManifestFailure(u"Could not download the list of files from " + Utf8ToUnicode(url) +
                          u"\n" + Utf8ToUnicode(curl_easy_strerror(result)));
    FinishRun();
    return;
  }
  fields.SetStatusText(u"").SetSpeedText(u"");
  ShowTransferLabels(false);
  Apply();

  ManifestSet manifest;
  File self;
  manifestData->Seek(0, TSeekOrigin::soBeginning);
  if (!ParseManifest(*manifestData, manifest, self)) {
    FinishRun();
    return;
  }

  if (!self.path.empty()) {
    const int selfResult = UpdateSelf(self);
    if (selfResult == 1) return;  // the launcher is being replaced
    if (selfResult == -1) {
      FinishRun();
      return;
    }
  }

  std::vector<File> workList(manifest.begin(), manifest.end());
  manifest.clear();
  // Without a stored timestamp nothing can be judged by its stamp.
  const int quickCheck = !settings.fullCheck && *storedTimestamp != 0.0 ? 1 : 0;
  CheckFiles(this, workList, quickCheck, *storedTimestamp);
  // Asked to stop (its owner is going away): the check left the list as it was, without
  // the end marker the download phase needs, so nothing more is done.
  if (Terminated()) {
    ReleaseTransferHandle();
    return;
  }
  MoveLargeFilesFirst(workList, LargeFileThreshold);

  if (!FetchFiles(this, workList)) {
    // The failure has been shown; the launcher ends as its Close button ends it.
    ExitProcess(0);
  }
  // The newest stamp among the fetched records; a check that found nothing to fetch leaves
  // "data.dat" and the stored value as they are.
  WriteStoredTimestamp(workList, *storedTimestamp,
                       DataFilePath(LauncherFolder(), settings.gamePath));
  workList.clear();
  FinishRun();
}

void TDownloaderThread::ReleaseTransferHandle() {
  if (transferHandle == nullptr) return;
  curl_easy_cleanup(transferHandle);
  transferHandle = nullptr;
}

void TDownloaderThread::ReportManifestFailure(const UnicodeString& text) {
  SetStatusTag(RowCouldNotUpdate);
  MessageBox(nullptr, text, u"Unable to download...", MB_ICONERROR);
  ShowStatus(RowCouldNotUpdate);
}

void TDownloaderThread::FinishRun() {
  ReleaseTransferHandle();
  ShowTransferLabels(false);
  fields.SetFileMax(1).SetFilePosition(1).SetTotalMax(1).SetTotalPosition(1);
  fields.SetSizeText(u"").SetSpeedText(u"");
  Apply();
  if (taskbar != nullptr && *taskbar != nullptr) {
    (*taskbar)->SetProgressState(Application->MainFormHandle(), TBPF_NOPROGRESS);
  }
  buttonsEnabled = true;
  ApplyButtonsNow();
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

void TDownloaderThread::ApplyFields() {
  if (fields.filePositionPending) {
    fields.filePositionPending = false;
    settings.fileBar->SetPosition(static_cast<std::int64_t>(fields.filePosition));
  }
  if (fields.fileMaxPending) {
    fields.fileMaxPending = false;
    settings.fileBar->SetMax(static_cast<std::int64_t>(fields.fileMax));
  }
  if (fields.totalPositionPending) {
    fields.totalPositionPending = false;
    TALProgressBar& bar = *settings.totalBar;
    bar.SetPosition(static_cast<std::int64_t>(fields.totalPosition));
    // The taskbar sees the new position against the maximum that is still shown.
    if (taskbar != nullptr && *taskbar != nullptr) {
      (*taskbar)->SetProgressValue(Application->MainFormHandle(),
                                   static_cast<std::uint64_t>(bar.Position()),
                                   static_cast<std::uint64_t>(bar.Max()));
    }
  }
  if (fields.totalMaxPending) {
    fields.totalMaxPending = false;
    settings.totalBar->SetMax(static_cast<std::int64_t>(fields.totalMax));
  }
  if (fields.statusTextPending) {
    fields.statusTextPending = false;
    settings.statusLabel->SetCaption(fields.statusText);
  }
  if (fields.sizeTextPending) {
    fields.sizeTextPending = false;
    settings.sizeLabel->SetCaption(fields.sizeText);
  }
  if (fields.speedTextPending) {
    fields.speedTextPending = false;
    settings.speedLabel->SetCaption(fields.speedText);
  }
}

void TDownloaderThread::ApplyButtons() {
  settings.startButton->SetEnabled(buttonsEnabled);
  settings.fullCheckButton->SetEnabled(buttonsEnabled);
}

void TDownloaderThread::Apply() {
  Synchronize([this] { ApplyFields(); });
}

void TDownloaderThread::ApplyButtonsNow() {
  Synchronize([this] { ApplyButtons(); });
}

namespace {

// On the main thread at once, or queued for it (not waited for) from any other thread.
void OnMainThread(std::function<void()> call) {
  if (IsMainThread()) {
    call();
  } else {
    TThread::Queue(std::move(call));
  }
}

}  // namespace

void TDownloaderThread::SetStatusTag(int tag) {
  TLabel* label = settings.statusLabel;
  OnMainThread([label, tag] { label->SetTag(tag); });
}

void TDownloaderThread::ShowTransferLabels(bool visible) {
  TLabel* size = settings.sizeLabel;
  TLabel* speed = settings.speedLabel;
  OnMainThread([size, speed, visible] {
    size->SetVisible(visible);
    speed->SetVisible(visible);
  });
}

void TDownloaderThread::ShowStatus(int row) {
  SetStatusTag(row);
  fields.SetStatusText(Row(row));
  Apply();
}

UnicodeString TDownloaderThread::Row(int row) {
  UnicodeString text;
  Synchronize([&] {
    const TStringList* texts = settings.texts;
    if (texts != nullptr && row >= 0 && row < texts->Count()) text = (*texts)[row];
  });
  return text;
}
