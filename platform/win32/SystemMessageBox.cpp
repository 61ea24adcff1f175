/*
 * Appends lines to a log file and shows the system's message box, converting text with WideText
 * for the wide calls. A log that cannot be opened is skipped without telling the caller.
 */
#include "platform/SystemMessageBox.h"

#include <windows.h>

#include "WideText.h"

// A file opened for appending only gets each write at its end, whole.
void AppendMessageBoxLog(const char* path, const std::string& line) {
  const std::wstring widePath = WideText(Utf8ToUnicode(path));
  const HANDLE file = ::CreateFileW(widePath.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
}

int ShowSystemMessageBox(const UnicodeString& text, const UnicodeString& caption, unsigned flags) {
  // Both converted strings are temporaries that live until the call returns, so until the box
  // closes.
  return ::MessageBoxW(nullptr, WideText(text).c_str(), WideText(caption).c_str(), flags);
}
