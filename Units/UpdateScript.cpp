#include "UpdateScript.h"

#include "file_utils.h"

namespace {

std::string ScriptPath(const UnicodeString& path) {
  std::string native = PathToUtf8(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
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
  std::string script;
  script += "#!/bin/sh\n";
  script += "export LC_ALL=C.UTF-8\n";
  script += "kill -TERM " + std::to_string(input.launcherProcessId) + "\n";
  script += "sleep 2\n";
  script += "rm -f -- " + ShellQuote(ScriptPath(input.launcherFileName)) + "\n";
  if (input.renameNewFile) {
    script += "mv -f -- " + ShellQuote(self + ".new") + " " + ShellQuote(self) + "\n";
  }
  script += "chmod u+x -- " + program + " && " + program + " </dev/null >/dev/null 2>&1 &\n";
  script += "rm -f -- " + ShellQuote(UnicodeToUtf8(UpdateScriptName)) + "\n";
  return script;
}
