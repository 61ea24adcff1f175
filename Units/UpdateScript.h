#pragma once
// The self-update script "update.sh", written into the launcher's folder and run by
// /bin/sh in that folder after the new launcher has arrived. Its lines, in order:
//   1 the interpreter line              5 delete the running launcher's file
//   2 UTF-8 for every name it handles   6 rename "<path>.new" to "<path>" (only when the
//   3 ask the launcher to end (SIGTERM)   new file was written under that name)
//   4 wait until it has ended, at most  7 give "<path>" the old launcher's mode bits (or the
//     about two seconds                   owner's execute bit) and start it detached
//                                       8 delete the script itself
// Every name is single-quoted, so no character of a path is interpreted by the shell. Line 4
// looks at the process every 5 ms, so the new launcher starts as soon as the old one has ended
// instead of after a fixed pause (self_update_bench measures the gap on screen).

#include <optional>
#include <string>

#include "vcl/UnicodeString.h"

constexpr char16_t UpdateScriptName[] = u"update.sh";

struct UpdateScriptInput {
  unsigned launcherProcessId = 0;
  UnicodeString launcherFileName;  // last component of the running executable's path
  UnicodeString selfPath;          // the manifest's self entry, backslash-separated
  bool renameNewFile = false;      // "<selfPath>.new" exists beside the launcher
  // The read, write and execute bits of the running launcher's file, which the new one
  // takes (always with the owner's execute bit; set-id and sticky bits are never carried
  // over to a downloaded file); none when they could not be read.
  std::optional<unsigned> launcherMode;
};

std::string BuildUpdateScript(const UpdateScriptInput& input);

// The permission bits (0777) of the file at `path`, or none when it cannot be read.
std::optional<unsigned> FileModeBits(const UnicodeString& path);

// Text as one single-quoted shell word.
std::string ShellQuote(const std::string& text);
