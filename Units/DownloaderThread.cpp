#include "DownloaderThread.h"

#include <curl/curl.h>

#include "Units/Transfer.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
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

void TDownloaderThread::Execute() {}

namespace {

// The main form's window, which the taskbar calls name; null before there is a main form.
HWND MainWindow() {
  TForm* form = Application->MainForm();
  return form != nullptr ? form->Handle() : nullptr;
}

}  // namespace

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
      (*taskbar)->SetProgressValue(MainWindow(),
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
