#include "MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::mutex& PresenterLock() {
  static std::mutex lock;
  return lock;
}

MessageBoxPresenter& Presenter() {
  static MessageBoxPresenter presenter;
  return presenter;
}

std::string JsonString(const UnicodeString& text) {
  std::string out = "\"";
  for (unsigned char c : UnicodeToUtf8(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// One write(2) of the whole line on an O_APPEND descriptor keeps lines of concurrent
// callers, and of several processes sharing the log, whole.
void AppendToLog(const char* path, const UnicodeString& text, const UnicodeString& caption,
                 unsigned flags) {
  const std::string line = "{\"caption\":" + JsonString(caption) + ",\"text\":" +
                           JsonString(text) + ",\"flags\":" + std::to_string(flags) + "}\n";
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

}  // namespace

int MessageBox(HWND, const UnicodeString& text, const UnicodeString& caption, unsigned flags) {
  if (const char* log = std::getenv("LAUNCHER_MSGBOX_LOG"); log != nullptr && *log != '\0') {
    AppendToLog(log, text, caption, flags);
    return IDOK;
  }
  MessageBoxPresenter presenter;
  {
    std::lock_guard guard(PresenterLock());
    presenter = Presenter();
  }
  if (presenter) return presenter(text, caption, flags);
  std::fprintf(stderr, "[%s] %s\n", UnicodeToUtf8(caption).c_str(), UnicodeToUtf8(text).c_str());
  return IDOK;
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  std::lock_guard guard(PresenterLock());
  Presenter() = std::move(presenter);
}
