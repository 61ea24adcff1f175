#include "platform/Taskbar.h"

#include <functional>
#include <memory>
#include <utility>

#include "ShellTaskbar.h"
#include "platform/EventLoop.h"

namespace {

// The shell's list with the way to its windows. Shared with the calls queued for the main
// thread, which hold it weakly.
struct TTaskbarTarget {
  std::unique_ptr<win32::TShellTaskbar> list;
  NativeWindowOf nativeWindow;
};

class TSystemTaskbarList : public ITaskbarList3 {
 public:
  TSystemTaskbarList(std::unique_ptr<win32::TShellTaskbar> list, NativeWindowOf nativeWindow)
      : FTarget(std::make_shared<TTaskbarTarget>(TTaskbarTarget{std::move(list), nativeWindow})) {}

  HRESULT SetProgressValue(HWND window, std::uint64_t completed, std::uint64_t total) override {
    return OnMainThread([window, completed, total](const TTaskbarTarget& target) -> HRESULT {
      const std::uintptr_t native = target.nativeWindow(window);
      return native != 0 ? target.list->SetProgressValue(native, completed, total) : S_OK;
    });
  }

  HRESULT SetProgressState(HWND window, TBPFLAG state) override {
    return OnMainThread([window, state](const TTaskbarTarget& target) -> HRESULT {
      const std::uintptr_t native = target.nativeWindow(window);
      return native != 0 ? target.list->SetProgressState(native, state) : S_OK;
    });
  }

 private:
  // The shell's object lives in the main thread's apartment, and the handle mapping reads the
  // main thread's windows, so every call runs there, in the order the calls were made.
  HRESULT OnMainThread(std::function<HRESULT(const TTaskbarTarget&)> call) {
    if (IsMainThread()) return call(*FTarget);
    PostToMainThread([target = std::weak_ptr<TTaskbarTarget>(FTarget), call = std::move(call)] {
      if (const std::shared_ptr<TTaskbarTarget> alive = target.lock()) call(*alive);
    });
    return S_OK;
  }

  std::shared_ptr<TTaskbarTarget> FTarget;  // owned here; queued calls only look at it
};

}  // namespace

std::unique_ptr<ITaskbarList3> CreateSystemTaskbarList(NativeWindowOf nativeWindow) {
  std::unique_ptr<win32::TShellTaskbar> list = win32::TShellTaskbar::Create();
  if (list == nullptr) return nullptr;
  return std::make_unique<TSystemTaskbarList>(std::move(list), nativeWindow);
}
