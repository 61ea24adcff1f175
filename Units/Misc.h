#pragma once
// The desktop shortcut.

#include "vcl/UnicodeString.h"

// Writes the shortcut `Name` on the desktop (platform/ShellLink.h: "<Name>.lnk" on Windows,
// "<Name>.desktop" elsewhere) that starts `Target` in `WorkingDir`, with `Description` as its
// tooltip; an existing file of that name is replaced. Does nothing when `Name` is empty or the user
// has no desktop folder. A save that fails, including a `Name` that is not a plain file name, is
// silent.
void CreateDesktopIcon(const UnicodeString& Target, const UnicodeString& Name,
                       const UnicodeString& WorkingDir, const UnicodeString& Description);
