// The main thread's event loop on Qt's.
//
// Posted calls wait in a queue of our own, guarded by one mutex. Posting onto the queue
// sends at most one wake-up event to a receiver object that lives on the main thread;
// the receiver clears the wake-up flag first and then drains the queue, so a call posted
// while it drains is either run by that drain or announced by a new wake-up. Calls are taken
// out one at a time and run outside the lock, so a call may post, and a call that waits
// on the main thread (ProcessPostedCalls inside it) keeps the order of the queue.
//
// Quitting is a flag rather than QCoreApplication::exit, because Qt ignores an exit asked
// for before its loop runs: QuitEventLoop from any thread sets the flag and wakes the loop;
// RunEventLoop returns at once when the flag is already set.
//
// Starting the loop starts the rest of the back end too: windows, text, message boxes.

#include "platform/EventLoop.h"

#include "Backend.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

const QEvent::Type WakeEventType = static_cast<QEvent::Type>(QEvent::User + 1);

std::thread::id& MainThreadId() {
  // Static initialisation runs on the main thread; InitEventLoop confirms it.
  static std::thread::id id = std::this_thread::get_id();
  return id;
}
[[maybe_unused]] const std::thread::id& InitialMainThread = MainThreadId();

struct PostedQueue {
  std::mutex lock;
  std::deque<std::function<void()>> calls;
};

PostedQueue& Queue() {
  static PostedQueue* queue = new PostedQueue;  // lives to the end: threads may post late
  return *queue;
}

std::atomic<bool> wakePending{false};
std::atomic<bool> quitPending{false};
bool loopRunning = false;  // main thread only

class WakeReceiver : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() != WakeEventType) return QObject::event(event);
    wakePending.store(false);
    ProcessPostedCalls();
    if (loopRunning && quitPending.load()) QCoreApplication::exit(0);
    return true;
  }
};

QApplication* application = nullptr;  // created once, kept to the end of the process
std::atomic<WakeReceiver*> receiver{nullptr};

void Wake() {
  WakeReceiver* target = receiver.load();
  if (target == nullptr) return;  // InitEventLoop announces what was posted before it
  if (wakePending.exchange(true)) return;
  QCoreApplication::postEvent(target, new QEvent(WakeEventType));
}

struct TimerTable {
  TimerId nextId = 1;
  std::map<TimerId, QTimer*> timers;
};

TimerTable& Timers() {
  static TimerTable table;
  return table;
}

}  // namespace

void InitEventLoop() {
  if (application != nullptr) return;
  MainThreadId() = std::this_thread::get_id();
  static int argc = 1;
  static char name[] = "launcher";
  static char* argv[] = {name, nullptr};
  // Pixels are shown one for one: the skin must not be scaled for the screen's density.
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 0);
  application = new QApplication(argc, argv);
  InstallWindowSystem();
  InstallTextRenderer();
  InstallMessageBoxPresenter();
  receiver = new WakeReceiver;
  bool waiting = false;
  {
    std::lock_guard guard(Queue().lock);
    waiting = !Queue().calls.empty();
  }
  if (waiting || quitPending.load()) Wake();
}

bool IsMainThread() { return std::this_thread::get_id() == MainThreadId(); }

void PostToMainThread(std::function<void()> call) {
  {
    std::lock_guard guard(Queue().lock);
    Queue().calls.push_back(std::move(call));
  }
  Wake();
}

void ProcessPostedCalls() {
  std::size_t waiting = 0;
  {
    std::lock_guard guard(Queue().lock);
    waiting = Queue().calls.size();
  }
  // Only the calls waiting at entry: a call that posts itself again cannot starve the loop.
  for (; waiting > 0; --waiting) {
    std::function<void()> call;
    {
      std::lock_guard guard(Queue().lock);
      if (Queue().calls.empty()) return;
      call = std::move(Queue().calls.front());
      Queue().calls.pop_front();
    }
    call();
  }
}

TimerId StartTimer(unsigned intervalMs, std::function<void()> onTick) {
  TimerTable& table = Timers();
  const TimerId id = table.nextId++;
  auto* timer = new QTimer;
  timer->setInterval(static_cast<int>(intervalMs));
  QObject::connect(timer, &QTimer::timeout, [tick = std::move(onTick)] { tick(); });
  table.timers.emplace(id, timer);
  timer->start();
  return id;
}

void StopTimer(TimerId id) {
  TimerTable& table = Timers();
  const auto found = table.timers.find(id);
  if (found == table.timers.end()) return;
  QTimer* timer = found->second;
  table.timers.erase(found);
  timer->stop();
  // The timer may be stopped from its own tick: delete it once that tick has returned.
  timer->deleteLater();
}

void RunEventLoop() {
  if (quitPending.exchange(false)) return;
  loopRunning = true;
  QApplication::exec();
  loopRunning = false;
  quitPending.store(false);
}

void QuitEventLoop() {
  quitPending.store(true);
  if (IsMainThread() && loopRunning) {
    QCoreApplication::exit(0);
    return;
  }
  Wake();
}
