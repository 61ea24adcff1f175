#pragma once
// The self-update script "update.sh", written into the launcher's folder and run by
// /bin/sh in that folder after the new launcher has arrived. Its lines, in order:
//   1 the interpreter line              5 delete the running launcher's file
//   2 UTF-8 for every name it handles   6 rename "<path>.new" to "<path>" (only when the
//   3 ask the launcher to end (SIGTERM)   new file was written under that name)
//   4 wait about two seconds            7 make "<path>" executable and start it detached
//                                       8 delete the script itself
// Every name is single-quoted, so no character of a path is interpreted by the shell.

#include "vcl/UnicodeString.h"

#include <string>

constexpr char16_t UpdateScriptName[] = u"update.sh";

struct UpdateScriptInput {
  unsigned launcherProcessId = 0;
  UnicodeString launcherFileName;  // last component of the running executable's path
  UnicodeString selfPath;          // the manifest's self entry, backslash-separated
  bool renameNewFile = false;      // "<selfPath>.new" exists beside the launcher
};

std::string BuildUpdateScript(const UpdateScriptInput& input);

// Text as one single-quoted shell word.
std::string ShellQuote(const std::string& text);
