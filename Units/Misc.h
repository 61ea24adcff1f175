#pragma once
// The desktop shortcut.

#include <string>

#include "vcl/UnicodeString.h"

// Writes "<desktop folder>/<Name>.desktop", a freedesktop desktop entry (made executable)
// that starts `Target` in `WorkingDir`, with `Description` as its comment; an existing file
// of that name is replaced. `Target` also supplies the entry's icon: the icon resource of its
// resource container (Units/LauncherResources.h) is installed as
// "<user data folder>/icons/hicolor/<width>x<height>/apps/<ShortcutIconName(Name)>.png" and
// named by the entry's Icon key; without an icon that decodes, or when it cannot be written,
// the entry has no Icon key. Does nothing when `Name` is empty or the user has no desktop
// folder. A save that fails, including a `Name` that is not a plain file name, is silent.
void CreateDesktopIcon(const UnicodeString& Target, const UnicodeString& Name,
                       const UnicodeString& WorkingDir, const UnicodeString& Description);

// The file name, without ".png", under which the shortcut `Name` installs its icon: the ASCII
// letters, digits, "-", "_" and "." of the name, every other run of characters turned into
// one "-", without leading dots or dashes or trailing dashes, at most 64 characters ("launcher"
// when nothing is left). When that changed the name, "-" and the first 8 hexadecimal digits
// of the MD5 digest of the name in UTF-8 follow, so that shortcuts of different names never
// share an icon file.
std::string ShortcutIconName(const UnicodeString& Name);
