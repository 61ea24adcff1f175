#include "DownloaderThread.h"

#include "platform/CurlAndBzip2.h"

#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "vcl/Assert.h"
#include "vcl/TApplication.h"

TDownloaderThread::TDownloaderThread(bool createSuspended, const DownloadSettings& settings,
                                     ITaskbarList3** taskbar, double* storedTimestamp)
    : TThread(createSuspended, "update"),
      FRun(settings, taskbar, storedTimestamp, [this] { return Terminated(); }) {
  if (settings.baseUrl.empty() || settings.baseUrl.back() != u'/') {
    MessageBox(nullptr, u"Address is not ending with \"/\"! (Did you use Packsmith?)", u"Error",
               MB_ICONERROR);
    ExitProcess(1);
  }
  LAUNCHER_ASSERT(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK, "Units\\DownloaderThread");
  AfterConstruction();
}

TDownloaderThread::~TDownloaderThread() {
  TerminateAndWait();
  FRun.ReleaseTransferHandle();  // before the library's cleanup; a finished run has done it
  curl_global_cleanup();
}

void TDownloaderThread::Execute() {
  try {
    FRun.Perform();
  } catch (...) {
    // The run ends here: no finish steps, so Start and Full check stay disabled.
    FRun.Abandon();
    Application->HandleException();
  }
}
