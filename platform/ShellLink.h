#pragma once
// A shortcut that starts a program, in the form the desktop shows: a shell link (".lnk",
// saved by the shell's link object, COM initialised on the calling thread) on Windows, a
// freedesktop desktop entry (".desktop", made executable) on POSIX systems, whose Icon key
// names the target's icon installed for the user (ShortcutIcon.h) when it carries one.

#include "Text.h"

struct ShellLink {
  UnicodeString target;  // the program, also the file that supplies the icon
  UnicodeString workingDirectory;
  UnicodeString description;  // shown as the shortcut's tooltip or comment
};

enum class ShellLinkResult {
  Saved,
  NotSaved,      // the file could not be written (a read-only folder, a bad name)
  NoLinkObject,  // the system's link object or one of its interfaces is not available
  IconRefused,   // the link object refused the icon location; nothing was saved
};

// Writes the shortcut "<folder>/<name>.desktop" or "<folder>\\<name>.lnk", replacing an earlier
// one whole. `name` is a plain file name.
ShellLinkResult SaveShellLink(const UnicodeString& folder, const UnicodeString& name,
                              const ShellLink& link);
