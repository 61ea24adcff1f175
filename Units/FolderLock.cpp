#include "FolderLock.h"

#include "Units/LauncherNames.h"
#include "Units/Settings.h"
#include "platform/FileApi.h"
#include "platform/MessageBox.h"

bool EnterLauncherFolder() {
  const UnicodeString folder = LauncherFolder();
  SetCurrentDirectory(folder);
  // Held for the rest of the process; closing it would end the lock.
  static FileHandle lock;
  lock = FileHandle::Open(FolderLockName, FileAccess::ReadWrite, FileDisposition::OpenAlways);
  if (!lock.IsValid() || lock.TryLock()) return true;
  if (GetLastError() != ERROR_LOCK_VIOLATION) return true;
  MessageBox(nullptr, u"The launcher is already running in this folder:\n" + folder, u"Launcher",
             MB_ICONINFORMATION);
  return false;
}
