#pragma once
// The current user's desktop directory, as the shell's special-folder lookup gives it.
//
// On Windows it is that lookup (CSIDL_DESKTOPDIRECTORY). On POSIX systems it is XDG_DESKTOP_DIR
// from the user-dirs file (${XDG_CONFIG_HOME:-$HOME/.config}/ user-dirs.dirs), whose value is
// either "$HOME/<path>" or an absolute path, and $HOME/Desktop when the file or the entry is
// absent. The folder is never created: a folder that does not exist, or a HOME that is not set,
// means the user has no desktop folder.

#include "Text.h"

// True with the folder (no trailing separator) when the user has a desktop folder.
bool GetDesktopFolder(UnicodeString& folder);
