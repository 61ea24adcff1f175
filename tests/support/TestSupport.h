#pragma once
// Helpers shared by the tests: temporary folders, whole-file reads and writes, waiting for
// another process, running a program with a changed environment, and the message-box log.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path);
std::vector<std::uint8_t> ReadBytes(const fs::path& path);
void WriteText(const fs::path& path, const std::string& text);
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes);

// Asks `condition` every 50 ms until it holds (true) or `limit` has passed (then once more):
// for what another process does in its own time.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// A text that tells this test process's servers apart from those of others running at once.
std::string RandomToken();

// `length` letters drawn from `seed`, always the same ones: text that bzip2 hardly shrinks,
// so that a stream is about as long as its content.
std::string Letters(unsigned seed, std::size_t length);

// The standard output of `command` run by /bin/sh; for tests that call command-line tools.
std::string ShellOutput(const std::string& command);

struct TRunResult {
  int exitCode = -1;  // the signal number plus 128 when the program was killed
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] is the program's path) with the test's environment, in which every
// `env` entry is set (or unset, when its value is nullopt). Output is captured in full.
TRunResult RunProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::optional<std::string>>& env = {});

// Sets an environment variable for the lifetime of the object, restoring the old value.
class TScopedEnv {
 public:
  TScopedEnv(std::string name, const std::optional<std::string>& value);
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

// Points LAUNCHER_MSGBOX_LOG at a file of its own; Lines() gives the boxes shown so far.
class TMessageBoxLog {
 public:
  TMessageBoxLog();
  std::vector<std::string> Lines() const;
  const fs::path& Path() const { return FPath; }

 private:
  TTempDir FDir;
  fs::path FPath;
  TScopedEnv FEnv;
};
