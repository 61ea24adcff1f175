#pragma once
// A server program started for a test: its own process group (so that the workers it forks
// go with it), stdout and stderr appended to a log file, and a signal when the test process
// dies, so that a crashed test leaves nothing running.
//
// States: not started → running → ended (Exited() saw it end, or Kill() ended it).

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

class TChildProcess {
 public:
  TChildProcess() = default;
  ~TChildProcess() { Kill(); }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts `args[0]` (searched in PATH) with `extraEnvironment` ("NAME=value") added to ours.
  // When the test process dies the program gets `deathSignal`: SIGTERM for a server that
  // must clean up after itself, SIGKILL otherwise. Descriptors without close-on-exec are
  // inherited. Throws std::runtime_error when it cannot fork.
  void Start(const std::vector<std::string>& args, const std::string& logPath,
             const std::vector<std::string>& extraEnvironment = {}, int deathSignal = SIGKILL);
  // True once the program has ended by itself; `status` gets its wait status.
  bool Exited(int* status = nullptr);
  // Ends the process group (SIGTERM, then SIGKILL) and waits for the program; nothing when
  // it is not running.
  void Kill();
  // Sends `signal` to the process group at once, without waiting.
  void Signal(int signal) const;
  bool Running() const { return FPid > 0; }
  // The process's id, which is also its group's; -1 when it is not running.
  pid_t Pid() const { return FPid; }

 private:
  pid_t FPid = -1;
};

// Runs a program to its end (output appended to `logPath`); returns its exit code, or -1 when
// it could not run or was killed.
int RunProgram(const std::vector<std::string>& args, const std::string& logPath);

// The whole content of a text file; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);

// The processes of process group `group` (a started program and the workers it forked).
std::vector<pid_t> ProcessGroup(pid_t group);
// A process's resident memory in bytes: now (VmRSS) or at its peak so far (VmHWM); 0 when
// it is gone.
std::size_t ResidentBytes(pid_t pid);
std::size_t PeakResidentBytes(pid_t pid);

// The path of the first installed program of `names` (a name ending in "*" matches any
// name it begins, for versioned names such as php-fpm8.2), searched in the sbin folders and
// PATH. Throws std::runtime_error when none is installed.
std::string FindProgram(const std::vector<std::string>& names);
// The name of the user this process runs as.
std::string UserName();
