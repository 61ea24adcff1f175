#include "DesktopFolder.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The value of one `XDG_DESKTOP_DIR="..."` line, with the backslash escapes that the
// user-dirs tools write resolved and "$HOME" expanded. Nothing for a line of another entry
// or one that is malformed (the tools ignore those too).
std::optional<std::string> DesktopEntryValue(const std::string& line, const std::string& home) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos) return std::nullopt;
  static const std::string Key = "XDG_DESKTOP_DIR";
  if (line.compare(at, Key.size(), Key) != 0) return std::nullopt;
  at = line.find_first_not_of(" \t", at + Key.size());
  if (at == std::string::npos || line[at] != '=') return std::nullopt;
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line[at] != '"') return std::nullopt;
  ++at;

  std::string value;
  static const std::string HomePrefix = "$HOME";
  if (line.compare(at, HomePrefix.size(), HomePrefix) == 0 &&
      (at + HomePrefix.size() == line.size() || line[at + HomePrefix.size()] == '/' ||
       line[at + HomePrefix.size()] == '"')) {
    if (home.empty()) return std::nullopt;
    value = home;
    at += HomePrefix.size();
  } else if (at >= line.size() || line[at] != '/') {
    return std::nullopt;  // only "$HOME/..." and absolute paths are allowed
  }
  for (; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '"') return value;
    if (c == '\\') {
      if (++at == line.size()) return std::nullopt;
      value.push_back(line[at]);
    } else {
      value.push_back(c);
    }
  }
  return std::nullopt;  // no closing quote
}

std::optional<std::string> DesktopFromUserDirs(const std::string& home) {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {  // relative values are ignored, as XDG says
    if (home.empty()) return std::nullopt;
    config = home + "/.config";
  }
  std::ifstream in(config + "/user-dirs.dirs");
  std::optional<std::string> result;
  std::string line;
  while (std::getline(in, line)) {
    if (auto value = DesktopEntryValue(line, home)) result = std::move(value);  // last wins
  }
  return result;
}

}  // namespace

bool GetDesktopFolder(UnicodeString& folder) {
  const std::string home = Env("HOME");
  std::string path;
  if (auto fromUserDirs = DesktopFromUserDirs(home)) {
    path = std::move(*fromUserDirs);
  } else if (!home.empty()) {
    path = home + "/Desktop";
  } else {
    return false;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  folder = Utf8ToUnicode(path);
  return true;
}
