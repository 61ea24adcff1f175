/*
 * Runs other programs and makes test texts. ShellOutput hands a command line to the shell and
 * returns its standard output, while RunProgram starts a program directly from its arguments and
 * also reports the exit code and standard error.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

// A linear congruential generator that relies on unsigned wrap-around. Letters come from the top 8
// bits because the low bits of such a generator repeat quickly. Seed 0 starts at state 1, steps to
// 1015568748, whose top byte is 60, and 60 % 26 = 8 gives 'i'.
std::string Letters(unsigned seed, std::size_t length) {
  std::string text;
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < length; ++i) {
    state = state * 1664525u + 1013904223u;
    text += static_cast<char>('a' + (state >> 24) % 26);
  }
  return text;
}

std::string RandomToken() {
  std::random_device device;
  std::ostringstream token;
  token << std::hex << device() << device() << ::getpid();
  return token.str();
}

// A failed start gives an empty string and the command's exit status is dropped, so callers must
// judge by the output.
std::string ShellOutput(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

TRunResult RunProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::optional<std::string>>& env) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::size_t equals = entry.find('=');
    // Splits at the first '=', so a value may contain more of them: "A=b=c" sets A to "b=c".
    if (equals != std::string::npos) vars[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  for (const auto& [name, value] : env) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : vars) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once the list is complete, since its growth could move the strings.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  // Output goes to files, so a chatty program can never block on a full pipe.
  const TTempDir dir;
  const std::string outPath = (dir / "out").string();
  const std::string errPath = (dir / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // posix_spawn does not search PATH, and `argv` must not be empty.
  const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  // Waits again when a signal interrupts the call.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  TRunResult result;
  // A program killed by signal 9 gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadText(outPath);
  result.err = ReadText(errPath);
  return result;
}
