#include "UpdateScript.h"

#include <cstdio>
#include <filesystem>

#include "file_utils.h"

namespace {

std::string ScriptPath(const UnicodeString& path) {
  std::string native = PathToUtf8(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

// A name as one double-quoted word of a batch file. cmd.exe expands "%...%" even between
// quotes; a doubled percent sign is read as one. Windows names hold no double quote.
std::string BatchQuote(const UnicodeString& name) {
  std::string quoted = "\"";
  for (const char c : PathToUtf8(name)) {
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

}  // namespace

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

std::string BuildUpdateScript(const UpdateScriptInput& input) {
  const std::string self = ScriptPath(input.selfPath);
  // "./" keeps a bare file name from being looked up on PATH.
  const std::string program = ShellQuote("./" + self);
  const std::string pid = std::to_string(input.launcherProcessId);
  std::string script;
  script += "#!/bin/sh\n";
  script += "export LC_ALL=C.UTF-8\n";
  script += "kill -TERM " + pid + "\n";
  script += "i=0; while kill -0 " + pid +
            " 2>/dev/null && [ $i -lt 400 ]; do sleep 0.005; i=$((i+1)); done\n";
  script += "rm -f -- " + ShellQuote(ScriptPath(input.launcherFileName)) + "\n";
  if (input.renameNewFile) {
    script += "mv -f -- " + ShellQuote(self + ".new") + " " + ShellQuote(self) + "\n";
  }
  std::string mode = "u+x";
  if (input.launcherMode) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", (*input.launcherMode & 0777u) | 0100u);
    mode = octal;
  }
  script +=
      "chmod " + mode + " -- " + program + " && " + program + " </dev/null >/dev/null 2>&1 &\n";
  script += "rm -f -- " + ShellQuote(UnicodeToUtf8(UpdateScriptName)) + "\n";
  return script;
}

std::string BuildUpdateBatch(const UpdateScriptInput& input) {
  const std::string self = BatchQuote(input.selfPath);
  std::string batch;
  batch += "@echo off\r\n";
  batch += "chcp 65001\r\n";
  batch += "taskkill /PID " + std::to_string(input.launcherProcessId) + "\r\n";
  batch += "ping 127.0.0.1 -n 3 > nul\r\n";
  // The old launcher may take longer than the pause to end, and its file cannot go while it
  // runs: the delete is tried again each second, 30 times at most, before the rename.
  const std::string launcher = BatchQuote(input.launcherFileName);
  batch += "set tries=0\r\n";
  batch += ":delete\r\n";
  batch += "del " + launcher + " 2> nul\r\n";
  batch +=
      "if exist " + launcher +
      " if %tries% lss 30 (set /a tries+=1 > nul & ping 127.0.0.1 -n 2 > nul & goto delete)\r\n";
  if (input.renameNewFile) {
    batch += "ren " + BatchQuote(input.selfPath + u".new") + " " + self + "\r\n";
  }
  batch += "start \"\" " + self + "\r\n";
  batch += "del update.bat\r\n";
  return batch;
}

std::optional<unsigned> FileModeBits(const UnicodeString& path) {
  std::error_code error;
  const std::filesystem::file_status status =
      std::filesystem::status(std::filesystem::path(PathToUtf8(path)), error);
  if (error || !std::filesystem::exists(status)) return std::nullopt;
  return static_cast<unsigned>(status.permissions() & std::filesystem::perms::all);
}
