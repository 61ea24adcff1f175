/*
 * Brings up both windows on the main thread, then lets benchmark work run beside them. The
 * constructor must finish first, since it installs the event loop that OnWorker runs. OnWorker
 * hands the work to a second thread, whose last act is to end that loop.
 */
#include "RealWindow.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "Units/MainWnd.h"
#include "platform/EventLoop.h"
#include "platform/qt/QtEventLoop.h"
#include "vcl/TApplication.h"
#include "vcl/TThread.h"

namespace {

// `body` on a thread of its own, then the end of the main loop.
class TBodyThenQuit : public TThread {
 public:
  explicit TBodyThenQuit(std::function<void()> body)
      : TThread(true, "update"), FBody(std::move(body)) {}
  // Waits here because FBody and FError are destroyed before the base destructor runs.
  ~TBodyThenQuit() override { TerminateAndWait(); }

  std::exception_ptr Error() const { return FError; }

 protected:
  void Execute() override {
    try {
      FBody();
    } catch (...) {
      // Kept for OnWorker to rethrow; escaping here, it would skip QuitEventLoop.
      FError = std::current_exception();
    }
    QuitEventLoop();
  }

 private:
  std::function<void()> FBody;
  std::exception_ptr FError;
};

}  // namespace

TRealWindow::TRealWindow() : FWork(FDir.Path() / "game") {
  // The final 0 keeps a value already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("LAUNCHER_MSGBOX_LOG", "/dev/null", 0);
  InstallQtEventLoop();
  Application->Initialize();
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(MainForm);
  Application->CreateForm(MainFormFG);
  // The working folder is process-wide, so the first run ends before it changes.
  MainFormFG->thread->WaitFor();
  std::filesystem::create_directory(FWork);
  FOldDir = std::filesystem::current_path();
  std::filesystem::current_path(FWork);
}

TRealWindow::~TRealWindow() { std::filesystem::current_path(FOldDir); }

std::unique_ptr<TUpdateRun> TRealWindow::Run(const std::string& baseUrl) {
  DownloadSettings settings;
  settings.baseUrl = Utf8ToUnicode(baseUrl);
  settings.gamePath = u"game.exe";
  settings.window = MainFormFG;
  // The run holds pointers to this object's members, so it must not outlive it.
  return std::make_unique<TUpdateRun>(settings, &FTaskbar, &FStoredTimestamp);
}

void TRealWindow::OnWorker(std::function<void()> body) {
  TBodyThenQuit worker(std::move(body));
  worker.Start();
  RunEventLoop();
  worker.WaitFor();
  if (worker.Error()) std::rethrow_exception(worker.Error());
}
