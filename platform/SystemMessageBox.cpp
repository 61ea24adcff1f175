#include "SystemMessageBox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// One write(2) of the whole line on an O_APPEND descriptor keeps lines of concurrent callers,
// and of several processes sharing the log, whole.
void AppendMessageBoxLog(const char* path, const std::string& line) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

int ShowSystemMessageBox(const UnicodeString& text, const UnicodeString& caption, unsigned) {
  std::fprintf(stderr, "[%s] %s\n", UnicodeToUtf8(caption).c_str(), UnicodeToUtf8(text).c_str());
  return 1;  // IDOK
}
