/*
 * Finds the current user's desktop folder through the shell and reports it only when it exists as
 * a directory.
 */
#include "platform/DesktopFolder.h"

// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include "WideText.h"

bool GetDesktopFolder(UnicodeString& folder) {
  wchar_t path[MAX_PATH + 1] = {};
  if (::SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOPDIRECTORY, FALSE) == FALSE) {
    return false;
  }
  // Trailing separators go, but three characters stay, so a drive root such as "C:\" keeps its
  // backslash.
  std::size_t length = std::char_traits<wchar_t>::length(path);
  while (length > 3 && (path[length - 1] == L'\\' || path[length - 1] == L'/')) --length;
  const DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  folder = FromWide(path, length);
  return true;
}
