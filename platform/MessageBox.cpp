#include "MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "SystemMessageBox.h"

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

}  // namespace

int MessageBox(HWND, const UnicodeString& text, const UnicodeString& caption, unsigned flags) {
  if (const char* log = std::getenv("LAUNCHER_MSGBOX_LOG"); log != nullptr && *log != '\0') {
    AppendMessageBoxLog(log, "{\"caption\":" + JsonString(caption) + ",\"text\":" +
                                 JsonString(text) + ",\"flags\":" + std::to_string(flags) + "}\n");
    return IDOK;
  }
  MessageBoxPresenter presenter;
  {
    std::lock_guard guard(PresenterLock());
    presenter = Presenter();
  }
  if (presenter) return presenter(text, caption, flags);
  return ShowSystemMessageBox(text, caption, flags);
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  std::lock_guard guard(PresenterLock());
  Presenter() = std::move(presenter);
}
