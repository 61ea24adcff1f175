#include "ShellTaskbar.h"

// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>
// clang-format on

namespace win32 {

namespace {

ITaskbarList3* List(void* list) { return static_cast<ITaskbarList3*>(list); }
HWND Window(std::uintptr_t window) { return reinterpret_cast<HWND>(window); }

}  // namespace

std::unique_ptr<TShellTaskbar> TShellTaskbar::Create() {
  ITaskbarList3* list = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_ALL, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&list)))) {
    return nullptr;
  }
  // The list takes no call before it is initialised.
  if (FAILED(list->HrInit())) {
    list->Release();
    return nullptr;
  }
  return std::unique_ptr<TShellTaskbar>(new TShellTaskbar(list));
}

TShellTaskbar::~TShellTaskbar() { List(FList)->Release(); }

long TShellTaskbar::SetProgressState(std::uintptr_t window, unsigned state) {
  return List(FList)->SetProgressState(Window(window), static_cast<TBPFLAG>(state));
}

long TShellTaskbar::SetProgressValue(std::uintptr_t window, std::uint64_t completed,
                                     std::uint64_t total) {
  return List(FList)->SetProgressValue(Window(window), completed, total);
}

}  // namespace win32
