#pragma once
// The desktop shortcut.

#include "vcl/UnicodeString.h"

// Writes "<desktop folder>/<Name>.desktop", a freedesktop desktop entry (made executable)
// that starts `Target` in `WorkingDir`, with `Description` as its comment; an existing file
// of that name is replaced. Its Icon key names `Target`'s icon, installed for the user
// (platform/ShortcutIcon.h); it has none when that cannot be installed. Does nothing when
// `Name` is empty or the user has no desktop folder. A save that fails, including a `Name`
// that is not a plain file name, is silent.
void CreateDesktopIcon(const UnicodeString& Target, const UnicodeString& Name,
                       const UnicodeString& WorkingDir, const UnicodeString& Description);
