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

// On Windows the hand-over is the batch file "update.bat" instead (BuildUpdateBatch), which
// cmd.exe runs hidden in the launcher's folder.
#if defined(_WIN32)
constexpr char16_t UpdateScriptName[] = u"update.bat";
#else
constexpr char16_t UpdateScriptName[] = u"update.sh";
#endif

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

// The lines of "update.bat", each ended by CR LF:
//   1 @echo off                            5 del "<launcher file name>", tried again each
//   2 chcp 65001                             second while the file is there, 30 times at most
//   3 taskkill /PID <process id>           6 ren "<path>.new" "<path>" (under the condition
//   4 ping 127.0.0.1 -n 3 > nul (about       of line 6 above)
//     two seconds)                         7 start "" "<path>"
//                                          8 del update.bat
// Names are UTF-8, the code page line 2 switches to, with every percent sign doubled, as cmd.exe
// reads them (a player may name the launcher's file "Game 100%.exe"); the self path's check
// keeps double quotes and percent signs out of the self path. `launcherMode` is not used:
// Windows has no mode bits.
std::string BuildUpdateBatch(const UpdateScriptInput& input);

// The permission bits (0777) of the file at `path`, or none when it cannot be read.
std::optional<unsigned> FileModeBits(const UnicodeString& path);

// Text as one single-quoted shell word.
std::string ShellQuote(const std::string& text);
