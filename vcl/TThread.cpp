#include "TThread.h"

#include <pthread.h>

#include <chrono>
#include <memory>

#include "Exception.h"
#include "TApplication.h"
#include "platform/EventLoop.h"

namespace {

// Signals the main thread when it may have something to do while it waits for a thread:
// a thread finished, or a call was posted through Synchronize or Queue.
struct MainSignal {
  std::mutex lock;
  std::condition_variable changed;
  unsigned long long generation = 0;
};

MainSignal& Signal() {
  static MainSignal* signal = new MainSignal;  // lives to the end: threads may signal late
  return *signal;
}

// How long a Synchronize caller waits awake before it sleeps.
constexpr std::chrono::microseconds AwakeWait{50};

// Tells the processor that this is a wait loop (lets a sibling hardware thread run).
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void Notify() {
  MainSignal& signal = Signal();
  {
    std::lock_guard guard(signal.lock);
    ++signal.generation;
  }
  signal.changed.notify_all();
}

}  // namespace

TThread::TThread(bool createSuspended, std::string name)
    : FName(std::move(name)), FCreateSuspended(createSuspended) {}

TThread::~TThread() { TerminateAndWait(); }

void TThread::AfterConstruction() {
  if (!FCreateSuspended) Start();
}

void TThread::Start() {
  std::lock_guard guard(FLock);
  if (FStarted) return;
  FStarted = true;
  FThread = std::thread([this] { Run(); });
  FThreadId = FThread.get_id();
}

void TThread::Run() {
  pthread_setname_np(pthread_self(), FName.substr(0, 15).c_str());
  try {
    Execute();
  } catch (...) {
    FFatalException = std::current_exception();
  }
  {
    std::lock_guard guard(FLock);
    FFinished = true;
  }
  Notify();
}

void TThread::Terminate() { FTerminated.store(true); }

bool TThread::Terminated() const { return FTerminated.load(); }

bool TThread::Finished() const {
  std::lock_guard guard(FLock);
  return FFinished;
}

void TThread::WaitFor() {
  {
    std::lock_guard guard(FLock);
    if (!FStarted) return;
    if (FThreadId == std::this_thread::get_id())
      throw Exception(u"Cannot wait for a thread from the thread itself");
  }
  if (IsMainThread()) {
    MainSignal& signal = Signal();
    for (;;) {
      unsigned long long seen = 0;
      {
        std::lock_guard guard(signal.lock);
        seen = signal.generation;
      }
      ProcessPostedCalls();
      if (Finished()) break;
      std::unique_lock guard(signal.lock);
      // The timeout covers calls posted to the main thread by code other than TThread.
      signal.changed.wait_for(guard, std::chrono::milliseconds(20),
                              [&] { return signal.generation != seen; });
    }
  }
  std::lock_guard guard(FJoinLock);
  if (FThread.joinable()) FThread.join();
}

void TThread::TerminateAndWait() {
  Terminate();
  WaitFor();
}

void TThread::Synchronize(const std::function<void()>& method) {
  if (IsMainThread()) {
    method();
    return;
  }
  // Shared, so the main thread's last touch of it cannot outlive the waiting caller's frame.
  struct Call {
    std::mutex lock;
    std::condition_variable ran;
    std::atomic<bool> done{false};
    std::exception_ptr error;
  };
  auto call = std::make_shared<Call>();
  PostToMainThread([call, &method] {
    try {
      method();
    } catch (...) {
      call->error = std::current_exception();
    }
    {
      std::lock_guard guard(call->lock);
      call->done.store(true);
    }
    // Outside the lock, so the woken caller does not at once block on it again.
    call->ran.notify_one();
  });
  Notify();
  // A call that the main thread serves at once comes back within tens of microseconds; the
  // caller waits that long awake, which spares it the wake-up of a sleeping thread (as long
  // again), and sleeps only when the main thread is busy elsewhere. One caller at a time does:
  // several threads calling at once (the update thread and the news thread) wait for the
  // main thread in turn, and awake they would only take the processors from each other's work.
  static std::atomic<bool> awakeCaller{false};
  if (!awakeCaller.exchange(true)) {
    const auto awakeUntil = std::chrono::steady_clock::now() + AwakeWait;
    while (!call->done.load() && std::chrono::steady_clock::now() < awakeUntil) CpuRelax();
    awakeCaller.store(false);
  }
  if (!call->done.load()) {
    std::unique_lock guard(call->lock);
    call->ran.wait(guard, [&] { return call->done.load(); });
  }
  if (call->error) std::rethrow_exception(call->error);
}

void TThread::Queue(std::function<void()> method) {
  PostToMainThread([method = std::move(method)] {
    try {
      method();
    } catch (...) {
      Application->HandleException();
    }
  });
  Notify();
}
