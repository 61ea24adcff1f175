#include "Process.h"

#include <climits>

#include <unistd.h>

void ExitProcess(unsigned code) { ::_exit(static_cast<int>(code)); }

UnicodeString GetModuleFileName() {
  // readlink does not terminate the text and silently truncates, so a result that fills
  // the whole buffer is taken as too long rather than used cut.
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
  return Utf8ToUnicode(std::string_view(buffer, static_cast<std::size_t>(n)));
}
