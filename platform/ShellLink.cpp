#include "ShellLink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "ShortcutIcon.h"

namespace {

// A value of type string: the escapes of the desktop entry format keep a newline or a
// backslash in a text from starting another key or changing the value.
std::string EscapeValue(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Exec holds a command line: the program is one quoted argument, with the characters that
// are special inside quotes escaped and "%" doubled so it is no field code.
std::string ExecValue(const std::string& program) {
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return EscapeValue(quoted);
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ShellLinkResult SaveShellLink(const UnicodeString& linkFolder, const UnicodeString& linkName,
                              const ShellLink& link) {
  const std::string name = UnicodeToUtf8(linkName);

  std::string entry = "[Desktop Entry]\nType=Application\n";
  entry += "Name=" + EscapeValue(name) + "\n";
  entry += "Comment=" + EscapeValue(UnicodeToUtf8(link.description)) + "\n";
  entry += "Exec=" + ExecValue(UnicodeToUtf8(link.target)) + "\n";
  entry += "Path=" + EscapeValue(UnicodeToUtf8(link.workingDirectory)) + "\n";
  if (const auto icon = InstallShortcutIcon(link.target, linkName)) {
    entry += "Icon=" + EscapeValue(*icon) + "\n";
  }

  // Written beside the link and renamed over it, so an earlier link is replaced whole or
  // not at all.
  const std::string folder = UnicodeToUtf8(linkFolder) + "/";
  const std::string linkPath = folder + name + ".desktop";
  std::string tempPath = folder + ".desktop-XXXXXX";
  const int fd = ::mkstemp(tempPath.data());
  if (fd < 0) return ShellLinkResult::NotSaved;
  const bool written = WriteAll(fd, entry) && ::fchmod(fd, 0755) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(tempPath.c_str(), linkPath.c_str()) != 0) {
    ::unlink(tempPath.c_str());
    return ShellLinkResult::NotSaved;
  }
  return ShellLinkResult::Saved;
}
