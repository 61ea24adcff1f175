#include "platform/ProcessStart.h"

#include "SystemCalls.h"
#include "WideText.h"
#include "platform/FileApi.h"

namespace {

// One argument as the C runtime's command-line parser reads it back: in double quotes, with
// each run of backslashes before a quote (or before the closing quote) doubled and the quote
// escaped.
void AppendQuoted(std::wstring& line, const UnicodeString& argument) {
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const char16_t unit : argument) {
    if (unit == u'\\') {
      ++backslashes;
      continue;
    }
    if (unit == u'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line.push_back(static_cast<wchar_t>(unit));
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

}  // namespace

bool StartDetachedProcess(const UnicodeString& program, const std::vector<UnicodeString>& arguments,
                          const UnicodeString& workingDirectory) {
  std::wstring commandLine;
  AppendQuoted(commandLine, program);
  for (const auto& argument : arguments) {
    commandLine.push_back(L' ');
    AppendQuoted(commandLine, argument);
  }
  return win32::StartProcess(WideText(program), std::move(commandLine), WideText(workingDirectory));
}

bool StartUpdateScript(const UnicodeString& script, const UnicodeString& workingDirectory) {
  return win32::StartHiddenCommand(L"\"" + WideText(script) + L"\"", WideText(workingDirectory));
}

// Windows has no execute bit: a program that exists can be started.
bool EnsureOwnerExecutable(const UnicodeString& path) {
  if (FileExists(path)) return true;
  if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

unsigned GetCurrentProcessId() { return win32::CurrentProcessId(); }

bool ShellOpen(const UnicodeString& url) { return win32::ShellExecuteOpen(WideText(url)); }
