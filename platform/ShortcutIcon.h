#pragma once
// The icon of a desktop shortcut on a freedesktop desktop. The program a shortcut starts also
// supplies its icon: the PNG in the program file's resource ProgramIconName (RCDATA), installed
// for the current user as "<data folder>/icons/hicolor/<width>x<height>/apps/<file>.png"
// (platform/DataFolder.h), where desktops look for a user's application icons. The shortcut
// names that file by its path.

#include <optional>
#include <string>

#include "Text.h"

// The RCDATA resource of a program that holds its icon: one PNG.
inline constexpr char16_t ProgramIconName[] = u"ICON";

// Installs the icon of the program `target` for the shortcut `shortcutName`, replacing an
// earlier file whole, and returns its path (UTF-8). Nothing when the program carries no icon
// with a PNG header, the user has no data folder, or the file cannot be written.
std::optional<std::string> InstallShortcutIcon(const UnicodeString& target,
                                               const UnicodeString& shortcutName);

// The icon's file name without ".png" for the shortcut `shortcutName` (not empty): its UTF-8 bytes,
// each ASCII letter, digit, "-" and "." (but a leading ".") as it is and every other byte as "_"
// and two upper-case hexadecimal digits, so that different names never share a file and no
// name reaches another folder; cut to at most 200 characters at a whole byte's code.
std::string ShortcutIconName(const UnicodeString& shortcutName);
