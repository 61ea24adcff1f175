/*
 * Starts programs for tests in process groups of their own, ends them, and reads their members and
 * memory from /proc. The group's id is the pid of the program that leads it, so one stored number
 * serves both waitpid (as it is) and kill (negated, for the whole group). It is positive from a
 * successful fork until the program has been reaped, and then goes back to -1. Reaping happens
 * either in the caller's polling or in the forced end, which also runs before a restart and on
 * destruction.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

void TChildProcess::Start(const std::vector<std::string>& args, const std::string& logPath,
                          const std::vector<std::string>& extraEnvironment, int deathSignal) {
  // Without this, a second start would overwrite the only record of the first group.
  Kill();
  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  std::vector<std::string> argStorage = args;
  // These pointers lead into argStorage, which must stay unchanged until the exec.
  std::vector<char*> argv;
  argv.reserve(argStorage.size() + 1);
  for (auto& arg : argStorage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStorage = extraEnvironment;
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    bool replaced = false;
    for (const auto& extra : envStorage) {
      // The name keeps its '=', so "PATH=" does not replace "PATHS=x". Each extra entry must
      // contain one: without it npos + 1 wraps to 0, and the empty name would match every
      // variable.
      const auto name = extra.substr(0, extra.find('=') + 1);
      if (variable.starts_with(name)) replaced = true;
    }
    if (!replaced) envp.push_back(*entry);
  }
  for (auto& extra : envStorage) envp.push_back(extra.data());
  envp.push_back(nullptr);

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, deathSignal);
    // The death signal covers only a parent that dies after prctl; one that died before it shows
    // as a changed parent id.
    if (getppid() != parent) _exit(127);
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int null = open("/dev/null", O_RDONLY);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    if (null >= 0) dup2(null, STDIN_FILENO);
    // The search uses this process's PATH, not one given in envp. The call returns only on
    // failure, and _exit then skips the exit handlers and stdio buffers copied from the parent.
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so that Kill() finds the group even before the child ran
  FPid = pid;
}

// The wait status is delivered once: later calls return true and leave `status` untouched.
bool TChildProcess::Exited(int* status) {
  if (FPid <= 0) return true;
  int waitStatus = 0;
  if (waitpid(FPid, &waitStatus, WNOHANG) != FPid) return false;
  kill(-FPid, SIGKILL);  // workers the program left behind
  FPid = -1;
  if (status != nullptr) *status = waitStatus;
  return true;
}

void TChildProcess::Kill() {
  if (FPid <= 0) return;
  // SIGTERM first, so that a master process reaps its workers instead of leaving them to
  // init; SIGKILL for whatever is left after two seconds.
  kill(-FPid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    const pid_t done = waitpid(FPid, &status, WNOHANG);
    // 0 means still running; an error other than EINTR means there is no child left to wait for.
    // Either end sends SIGKILL to the remaining workers at once, without using up the 200 waits of
    // 10 ms.
    if (done == FPid || (done < 0 && errno != EINTR)) {
      kill(-FPid, SIGKILL);
      FPid = -1;
      return;
    }
    usleep(10000);
  }
  kill(-FPid, SIGKILL);
  while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
  }
  FPid = -1;
}

void TChildProcess::Signal(int signal) const {
  if (FPid > 0) kill(-FPid, signal);
}

int RunProgram(const std::vector<std::string>& args, const std::string& logPath) {
  TChildProcess child;
  child.Start(args, logPath);
  int status = 0;
  while (!child.Exited(&status)) usleep(10000);
  // A failed exec arrives here as exit code 127; -1 means that a signal ended the program.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<pid_t> ProcessGroup(pid_t group) {
  std::vector<pid_t> members;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid pgrp ...": comm may hold blanks and parentheses.
    const std::string stat = ReadTextFile("/proc/" + name + "/stat");
    const std::size_t close = stat.rfind(')');
    // A process that ended after the listing reads as empty text and is skipped here.
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    pid_t processGroup = 0;
    if (fields >> state >> parent >> processGroup && processGroup == group) {
      members.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return members;
}

namespace {

std::size_t StatusKilobytes(pid_t pid, const std::string& key) {
  std::istringstream status(ReadTextFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    // "VmRSS:  1234 kB" gives 1234 * 1024 = 1263616; stoul skips the blanks and stops at the unit.
    if (line.starts_with(key + ":")) return std::stoul(line.substr(key.size() + 1)) * 1024;
  }
  return 0;
}

}  // namespace

std::size_t ResidentBytes(pid_t pid) { return StatusKilobytes(pid, "VmRSS"); }
std::size_t PeakResidentBytes(pid_t pid) { return StatusKilobytes(pid, "VmHWM"); }

// php-fpm is installed under a versioned name (php-fpm8.2) in /usr/sbin, which a normal
// user's PATH often lacks.
std::string FindProgram(const std::vector<std::string>& names) {
  std::vector<std::string> folders = {"/usr/sbin", "/usr/local/sbin", "/sbin"};
  if (const char* path = std::getenv("PATH")) {
    std::stringstream list(path);
    std::string folder;
    while (std::getline(list, folder, ':')) folders.push_back(folder);
  }
  for (const auto& folder : folders) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      // Folder order decides before the order of `names`, and among several matches in one folder
      // the first one listed wins.
      for (const auto& wanted : names) {
        const bool versioned =
            wanted.ends_with("*") && name.starts_with(wanted.substr(0, wanted.size() - 1));
        if ((name == wanted || versioned) && access(entry.path().c_str(), X_OK) == 0) {
          return entry.path().string();
        }
      }
    }
  }
  throw std::runtime_error("none of these programs is installed: " + names.front());
}

std::string UserName() {
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr ? entry->pw_name : "root";
}
