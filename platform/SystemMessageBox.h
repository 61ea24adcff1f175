#pragma once
// What MessageBox leaves to each system: appending a line to the automation log, and the box
// shown when no window back end has installed a presenter.

#include <string>

#include "Text.h"

// Appends `line` to the file at `path` (created when absent) in one write that lands whole at
// the end, even with other writers in this or another process. Failures are ignored.
void AppendMessageBoxLog(const char* path, const std::string& line);

// POSIX: the box goes to stderr and is answered with IDOK. Windows: the system's box, owned by
// no window, with the given flags; returns the button pressed.
int ShowSystemMessageBox(const UnicodeString& text, const UnicodeString& caption, unsigned flags);
