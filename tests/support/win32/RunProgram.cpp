// RunProgram on Windows: the program runs through the C runtime's command processor, its
// standard output read from the pipe and its standard error sent to a file. The arguments are
// UTF-8 and reach the program as the wide command line, whatever the ANSI code page.

#include <windows.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

// One argument as the C runtime's command-line parser reads it back; cmd.exe is told to pass
// the line on unchanged by the quotes around the whole (its /c rule for a leading quote).
std::string Quoted(const std::string& argument) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), wide.data(),
                                           static_cast<int>(wide.size()));
  if (length == 0 && !text.empty()) throw std::runtime_error("not UTF-8: " + text);
  wide.resize(static_cast<std::size_t>(length));
  return wide;
}

}  // namespace

TRunResult RunProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::optional<std::string>>& env) {
  std::vector<std::unique_ptr<TScopedEnv>> scoped;
  for (const auto& [name, value] : env) scoped.push_back(std::make_unique<TScopedEnv>(name, value));
  const TTempDir dir;
  const fs::path errPath = dir / "err";
  std::string line = "\"";
  for (const std::string& argument : argv) line += Quoted(argument) + " ";
  line += "2>" + Quoted(errPath.string()) + "\"";

  FILE* pipe = ::_wpopen(Wide(line).c_str(), L"rb");
  if (pipe == nullptr) throw std::runtime_error("cannot start " + argv[0]);
  TRunResult result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  result.exitCode = ::_pclose(pipe);
  if (fs::exists(errPath)) result.err = ReadText(errPath);
  return result;
}
