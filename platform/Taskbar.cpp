#include "Taskbar.h"

// No desktop of this platform offers the taskbar list's progress display.
std::unique_ptr<ITaskbarList3> CreateSystemTaskbarList(NativeWindowOf /*nativeWindow*/) {
  return nullptr;
}
