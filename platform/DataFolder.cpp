/*
 * Takes the first usable environment variable, strips trailing slashes but keeps a lone "/", and
 * writes `folder` only on success, so a false result leaves the caller's value as it was.
 */
#include "DataFolder.h"

#include <cstdlib>
#include <string>

bool GetUserDataFolder(UnicodeString& folder) {
  std::string path;
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (data != nullptr && data[0] == '/') {  // a relative value is ignored, as XDG says
    path = data;
  } else if (home != nullptr && home[0] != '\0') {
    path = std::string(home) + "/.local/share";
  } else {
    return false;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  folder = Utf8ToUnicode(path);
  return true;
}
