#include "ShellLink.h"

#include <string>

#include "ReplaceFile.h"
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

  // An earlier link is replaced whole or not at all.
  if (!ReplaceFileWhole(UnicodeToUtf8(linkFolder), name + ".desktop", entry, 0755)) {
    return ShellLinkResult::NotSaved;
  }
  return ShellLinkResult::Saved;
}
