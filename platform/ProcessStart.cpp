#include "ProcessStart.h"

#include "FileApi.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Everything the child needs is prepared before fork: between fork and exec only
// async-signal-safe calls are made.
struct PreparedCommand {
  std::string program;
  std::vector<std::string> argumentStore;
  std::vector<char*> argv;
  std::string workingDirectory;
};

[[noreturn]] void ReportAndExit(int pipeFd, int error) {
  const ssize_t written = ::write(pipeFd, &error, sizeof error);
  (void)written;
  ::_exit(127);
}

}  // namespace

bool StartDetachedProcess(const UnicodeString& program, const std::vector<UnicodeString>& arguments,
                          const UnicodeString& workingDirectory) {
  PreparedCommand command;
  command.program = NativePath(program);
  command.argumentStore.push_back(command.program);
  for (const auto& argument : arguments) command.argumentStore.push_back(UnicodeToUtf8(argument));
  for (auto& argument : command.argumentStore) command.argv.push_back(argument.data());
  command.argv.push_back(nullptr);
  command.workingDirectory = NativePath(workingDirectory);

  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
    SetLastError(ErrorCodeFromErrno(errno));
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    SetLastError(ErrorCodeFromErrno(errno));
    ::close(errorPipe[0]);
    ::close(errorPipe[1]);
    return false;
  }
  if (child == 0) {
    // The intermediate child starts a session and leaves at once, so the program is
    // adopted by init and never becomes a zombie of ours.
    ::close(errorPipe[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) ReportAndExit(errorPipe[1], errno);
    if (grandchild > 0) ::_exit(0);
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      ::dup2(devNull, STDIN_FILENO);
      ::dup2(devNull, STDOUT_FILENO);
      ::dup2(devNull, STDERR_FILENO);
      if (devNull > STDERR_FILENO) ::close(devNull);
    }
    if (!command.workingDirectory.empty() && ::chdir(command.workingDirectory.c_str()) != 0) {
      ReportAndExit(errorPipe[1], errno);
    }
    ::execv(command.program.c_str(), command.argv.data());
    ReportAndExit(errorPipe[1], errno);
  }
  ::close(errorPipe[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int childError = 0;
  ssize_t n;
  do {
    n = ::read(errorPipe[0], &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  ::close(errorPipe[0]);
  if (n == static_cast<ssize_t>(sizeof childError)) {
    SetLastError(ErrorCodeFromErrno(childError));
    return false;
  }
  return true;
}

bool StartUpdateScript(const UnicodeString& script, const UnicodeString& workingDirectory) {
  // The script is handed to the shell as its one argument: nothing in the path is parsed.
  return StartDetachedProcess(u"/bin/sh", {script}, workingDirectory);
}

bool EnsureOwnerExecutable(const UnicodeString& path) {
  const std::string native = NativePath(path);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) {
    SetLastError(ErrorCodeFromErrno(errno));
    return false;
  }
  if ((st.st_mode & S_IXUSR) != 0) return true;
  if (::chmod(native.c_str(), (st.st_mode & 07777) | S_IXUSR) != 0) {
    SetLastError(ErrorCodeFromErrno(errno));
    return false;
  }
  return true;
}

bool ShellOpen(const UnicodeString& url) {
  return StartDetachedProcess(u"/usr/bin/xdg-open", {url}, u"/");
}

unsigned GetCurrentProcessId() { return static_cast<unsigned>(::getpid()); }
