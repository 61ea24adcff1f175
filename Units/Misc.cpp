#include "Misc.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "Units/LauncherResources.h"
#include "platform/DataFolder.h"
#include "platform/DesktopFolder.h"
#include "platform/Resources.h"
#include "vcl/TMemoryStream.h"
#include "vcl/TPngImage.h"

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

// Replaces `folder`/`name` by `bytes` with mode `mode`: written beside it and renamed over
// it, so an earlier file is replaced whole or not at all. False when it was not written.
bool ReplaceFile(const std::string& folder, const std::string& name, const std::string& bytes,
                 mode_t mode) {
  std::string tempPath = folder + "/.launcher-XXXXXX";
  const int fd = ::mkstemp(tempPath.data());
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(tempPath.c_str(), (folder + "/" + name).c_str()) != 0) {
    ::unlink(tempPath.c_str());
    return false;
  }
  return true;
}

// The PNG of `target`'s icon resource and its size, or nothing when it carries none that
// decodes.
std::optional<std::pair<std::string, std::string>> TargetIcon(const UnicodeString& target) {
  ResourceContainer resources;
  try {
    resources = ReadProgramResources(UnicodeToUtf8(target));
  } catch (const ResourceFormatError&) {
    return std::nullopt;
  }
  const ResourceEntry* icon = resources.Find(RT_RCDATA, UnicodeString(IconResourceName));
  if (icon == nullptr) return std::nullopt;
  TMemoryStream stream;
  stream.WriteBuffer(icon->data.data(), static_cast<std::int64_t>(icon->data.size()));
  stream.SetPosition(0);
  TPngImage picture;
  try {
    picture.LoadFromStream(stream);
  } catch (const EPngError&) {
    return std::nullopt;
  }
  return std::pair{std::string(icon->data.begin(), icon->data.end()),
                   std::to_string(picture.Width()) + "x" + std::to_string(picture.Height())};
}

// Installs `target`'s icon for the shortcut `name` under the user's icon folder; the
// installed file's path, or nothing.
std::optional<std::string> InstallIcon(const UnicodeString& target, const UnicodeString& name) {
  const auto icon = TargetIcon(target);
  UnicodeString data;
  if (!icon || !GetUserDataFolder(data)) return std::nullopt;
  const std::string folder = UnicodeToUtf8(data) + "/icons/hicolor/" + icon->second + "/apps";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::string file = ShortcutIconName(name) + ".png";
  if (error || !ReplaceFile(folder, file, icon->first, 0644)) return std::nullopt;
  return folder + "/" + file;
}

}  // namespace

std::string ShortcutIconName(const UnicodeString& Name) {
  const std::string name = UnicodeToUtf8(Name);
  constexpr std::size_t MaxLength = 64;
  std::string plain;
  for (const char c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    if (kept) {
      if (!plain.empty() || (c != '.' && c != '-')) plain.push_back(c);
    } else if (!plain.empty() && plain.back() != '-') {
      plain.push_back('-');
    }
  }
  if (plain.size() > MaxLength) plain.resize(MaxLength);
  while (!plain.empty() && plain.back() == '-') plain.pop_back();
  if (plain.empty()) plain = "launcher";
  if (plain == name) return plain;

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(name.data(), name.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    return plain;
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
  return plain + "-" + hex;
}

void CreateDesktopIcon(const UnicodeString& Target, const UnicodeString& Name,
                       const UnicodeString& WorkingDir, const UnicodeString& Description) {
  if (Name.empty()) return;
  UnicodeString desktop;
  if (!GetDesktopFolder(desktop)) return;
  // A name that is not a plain file name cannot be saved, as on a desktop that refuses the
  // characters; it never reaches another folder.
  if (Name.find_first_of(u"/\\", 0) != UnicodeString::npos ||
      Name.find(u'\0') != UnicodeString::npos) {
    return;
  }

  const std::string name = UnicodeToUtf8(Name);
  std::string entry = "[Desktop Entry]\nType=Application\n";
  entry += "Name=" + EscapeValue(name) + "\n";
  entry += "Comment=" + EscapeValue(UnicodeToUtf8(Description)) + "\n";
  entry += "Exec=" + ExecValue(UnicodeToUtf8(Target)) + "\n";
  entry += "Path=" + EscapeValue(UnicodeToUtf8(WorkingDir)) + "\n";
  if (const auto icon = InstallIcon(Target, Name)) entry += "Icon=" + EscapeValue(*icon) + "\n";

  ReplaceFile(UnicodeToUtf8(desktop), name + ".desktop", entry, 0755);
}
