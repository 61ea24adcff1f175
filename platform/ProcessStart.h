#pragma once
// Starting other programs: the game, the new launcher after a self-update, the update
// script, and the user's browser for links. A program's path is handed to the system as
// the program itself, never through a shell, so no text in it is interpreted.

#include "Text.h"

#include <vector>

// Starts `program` with `arguments` in `workingDirectory`, detached from this process: its
// own session, no terminal, standard streams on /dev/null, not a child to reap. Returns
// false with the last error set when the program could not be started.
bool StartDetachedProcess(const UnicodeString& program, const std::vector<UnicodeString>& arguments,
                          const UnicodeString& workingDirectory);

// Starts the self-update script `script` in `workingDirectory`, detached and without a window:
// /bin/sh with the script as its one argument, or on Windows cmd.exe running the quoted path
// hidden, as WinExec with SW_HIDE would. False with the last error set when it cannot start.
bool StartUpdateScript(const UnicodeString& script, const UnicodeString& workingDirectory);

// Gives a file that lacks it the owner's execute bit; true when the file is executable by
// its owner afterwards.
bool EnsureOwnerExecutable(const UnicodeString& path);

// Opens `url` with the desktop's default handler (xdg-open); false when it cannot be started.
bool ShellOpen(const UnicodeString& url);

unsigned GetCurrentProcessId();
