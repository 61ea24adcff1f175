/*
 * Ends the process, and tells the path of the running executable.
 */
#include "platform/Process.h"

#include "SystemCalls.h"
#include "WideText.h"

void ExitProcess(unsigned code) { win32::EndProcess(code); }

UnicodeString GetModuleFileName() {
  const std::wstring path = win32::ModulePath();
  return FromWide(path.data(), path.size());
}
