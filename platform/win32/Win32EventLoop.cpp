// The main thread's event loop on the system's message loop.
//
// A message-only window on the main thread receives the loop's own messages. Posted calls wait
// in a queue of our own, guarded by one mutex; posting sends at most one wake-up message to
// the window, whose handler clears the wake-up flag first and then drains the queue, so a call
// posted while it drains is either run by that drain or announced by a new wake-up. Calls are
// taken out one at a time and run outside the lock. Modal loops of the system (a message box
// on the main thread, a window being moved by the system) dispatch the same messages, so
// posted calls and timers keep running inside them.
//
// Timers are the window's system timers, one id each. Quitting is a flag: Quit from any thread
// sets it and wakes the loop, and Run returns at once when it is already set.

#include "Win32EventLoop.h"

// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "Backend.h"
#include "platform/EventLoop.h"

namespace {

constexpr UINT WakeMessage = WM_APP + 1;
constexpr wchar_t WindowClass[] = L"LauncherEventLoop";

class TWin32EventLoop : public IEventLoop {
 public:
  // Made on the main thread, which the loop then serves.
  TWin32EventLoop() : FMainThread(::GetCurrentThreadId()) {}

  void Init() override {
    if (FWindow.load() != nullptr) return;
    FMainThread = ::GetCurrentThreadId();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &TWin32EventLoop::WindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = WindowClass;
    ::RegisterClassW(&windowClass);
    const HWND window = ::CreateWindowExW(0, WindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          windowClass.hInstance, nullptr);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    FWindow.store(window);
    InstallWin32WindowSystem();
    InstallGdiTextRenderer();
    bool waiting = false;
    {
      std::lock_guard guard(FLock);
      waiting = !FCalls.empty();
    }
    // Calls posted before the window existed are announced now.
    if (waiting || FQuitPending.load()) Wake();
  }

  bool IsMainThread() override { return ::GetCurrentThreadId() == FMainThread; }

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
    FTimers.emplace(id, std::move(onTick));
    ::SetTimer(FWindow.load(), static_cast<UINT_PTR>(id), intervalMs, nullptr);
    return id;
  }

  void StopTimer(TimerId id) override {
    if (FTimers.erase(id) == 0) return;
    ::KillTimer(FWindow.load(), static_cast<UINT_PTR>(id));
  }

  void Run() override {
    if (FQuitPending.exchange(false)) return;
    MSG message;
    while (!FQuitPending.load() && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    FQuitPending.store(false);
  }

  void Quit() override {
    FQuitPending.store(true);
    Wake();
  }

 private:
  void Wake() {
    const HWND window = FWindow.load();
    if (window == nullptr) return;  // Init announces what was posted before it
    if (FWakePending.exchange(true)) return;
    ::PostMessageW(window, WakeMessage, 0, 0);
  }

  void Woken() {
    FWakePending.store(false);
    ProcessPosted();
  }

  void Tick(TimerId id) {
    const auto found = FTimers.find(id);
    if (found == FTimers.end()) return;
    // A copy: the tick may stop its own timer.
    const std::function<void()> tick = found->second;
    tick();
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* loop = reinterpret_cast<TWin32EventLoop*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (loop != nullptr && message == WakeMessage) {
      loop->Woken();
      return 0;
    }
    if (loop != nullptr && message == WM_TIMER) {
      loop->Tick(static_cast<TimerId>(wParam));
      return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }

  DWORD FMainThread;
  std::atomic<HWND> FWindow{nullptr};
  std::mutex FLock;  // guards FCalls
  std::deque<std::function<void()>> FCalls;
  std::atomic<bool> FWakePending{false};
  std::atomic<bool> FQuitPending{false};
  TimerId FNextTimer = 1;
  std::map<TimerId, std::function<void()>> FTimers;  // main thread only
};

}  // namespace

void InstallWin32EventLoop() {
  // Lives to the end of the process: threads may post late.
  static TWin32EventLoop* loop = new TWin32EventLoop;
  SetEventLoop(loop);
}
