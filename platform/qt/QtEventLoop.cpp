// The main thread's event loop on Qt's.
//
// Posted calls wait in a queue of our own, guarded by one mutex. Posting onto the queue
// sends at most one wake-up event to a receiver object that lives on the main thread;
// the receiver clears the wake-up flag first and then drains the queue, so a call posted
// while it drains is either run by that drain or announced by a new wake-up. Calls are taken
// out one at a time and run outside the lock, so a call may post, and a call that waits
// on the main thread (ProcessPosted inside it) keeps the order of the queue.
//
// Quitting is a flag rather than QCoreApplication::exit, because Qt ignores an exit asked
// for before its loop runs: Quit from any thread sets the flag and wakes the loop; Run
// returns at once when the flag is already set.
//
// Init starts the rest of the back end too: windows, text, message boxes.

#include "QtEventLoop.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "Backend.h"
#include "platform/EventLoop.h"

namespace {

const QEvent::Type WakeEventType = static_cast<QEvent::Type>(QEvent::User + 1);

class QtEventLoop;

class WakeReceiver : public QObject {
 public:
  explicit WakeReceiver(QtEventLoop& loop) : FLoop(loop) {}
  bool event(QEvent* event) override;

 private:
  QtEventLoop& FLoop;
};

class QtEventLoop : public IEventLoop {
 public:
  // Made on the main thread, which the loop then serves.
  QtEventLoop() : FMainThread(std::this_thread::get_id()) {}

  void Init() override {
    if (FApplication != nullptr) return;
    FMainThread = std::this_thread::get_id();
    static int argc = 1;
    static char name[] = "launcher";
    static char* argv[] = {name, nullptr};
    // Pixels are shown one for one: the skin must not be scaled for the screen's density.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 0);
    FApplication = new QApplication(argc, argv);
    InstallWindowSystem();
    InstallTextRenderer();
    InstallMessageBoxPresenter();
    FReceiver = new WakeReceiver(*this);
    bool waiting = false;
    {
      std::lock_guard guard(FLock);
      waiting = !FCalls.empty();
    }
    // Calls posted before the receiver existed are announced now.
    if (waiting || FQuitPending.load()) Wake();
  }

  bool IsMainThread() override { return std::this_thread::get_id() == FMainThread; }

  void Post(std::function<void()> call) override {
    {
      std::lock_guard guard(FLock);
      FCalls.push_back(std::move(call));
    }
    Wake();
  }

  void ProcessPosted() override {
    std::size_t waiting = 0;
    {
      std::lock_guard guard(FLock);
      waiting = FCalls.size();
    }
    // Only the calls waiting at entry: a call that posts itself again cannot starve the loop.
    for (; waiting > 0; --waiting) {
      std::function<void()> call;
      {
        std::lock_guard guard(FLock);
        if (FCalls.empty()) return;
        call = std::move(FCalls.front());
        FCalls.pop_front();
      }
      call();
    }
  }

  TimerId StartTimer(unsigned intervalMs, std::function<void()> onTick) override {
    const TimerId id = FNextTimer++;
    auto* timer = new QTimer;
    timer->setInterval(static_cast<int>(intervalMs));
    QObject::connect(timer, &QTimer::timeout, [tick = std::move(onTick)] { tick(); });
    FTimers.emplace(id, timer);
    timer->start();
    return id;
  }

  void StopTimer(TimerId id) override {
    const auto found = FTimers.find(id);
    if (found == FTimers.end()) return;
    QTimer* timer = found->second;
    FTimers.erase(found);
    timer->stop();
    // The timer may be stopped from its own tick: delete it once that tick has returned.
    timer->deleteLater();
  }

  void Run() override {
    if (FQuitPending.exchange(false)) return;
    FRunning = true;
    QApplication::exec();
    FRunning = false;
    FQuitPending.store(false);
  }

  void Quit() override {
    FQuitPending.store(true);
    if (IsMainThread() && FRunning) {
      QCoreApplication::exit(0);
      return;
    }
    Wake();
  }

  // The receiver's side of a wake-up, on the main thread.
  void Woken() {
    FWakePending.store(false);
    ProcessPosted();
    if (FRunning && FQuitPending.load()) QCoreApplication::exit(0);
  }

 private:
  void Wake() {
    WakeReceiver* target = FReceiver.load();
    if (target == nullptr) return;  // Init announces what was posted before it
    if (FWakePending.exchange(true)) return;
    QCoreApplication::postEvent(target, new QEvent(WakeEventType));
  }

  std::thread::id FMainThread;
  QApplication* FApplication = nullptr;  // created once, kept to the end of the process
  std::atomic<WakeReceiver*> FReceiver{nullptr};
  std::mutex FLock;  // guards FCalls
  std::deque<std::function<void()>> FCalls;
  std::atomic<bool> FWakePending{false};
  std::atomic<bool> FQuitPending{false};
  bool FRunning = false;  // main thread only
  TimerId FNextTimer = 1;
  std::map<TimerId, QTimer*> FTimers;  // main thread only
};

bool WakeReceiver::event(QEvent* event) {
  if (event->type() != WakeEventType) return QObject::event(event);
  FLoop.Woken();
  return true;
}

}  // namespace

void InstallQtEventLoop() {
  // Lives to the end of the process: threads may post late.
  static QtEventLoop* loop = new QtEventLoop;
  SetEventLoop(loop);
}
