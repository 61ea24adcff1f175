/*
 * Drives a desktop from outside by starting programs and running command-line tools, then turning
 * what they print or save into values. Spawn returns at once with a pid, which WaitExit polls and
 * reaps. Window lookups parse the text that Tool returns, while Screenshot saves a PNG and loads
 * it for At to read pixels from.
 */
#include "tests/e2e/DesktopDriver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/Text.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

const fs::path Shots = fs::path(LAUNCHER_BUILD_DIR) / "e2e-screenshots";

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const fs::path& folder,
            const std::vector<std::pair<std::string, std::string>>& env, const fs::path& log) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int devnull = ::open("/dev/null", O_RDWR);
  // Opened before chdir, so a relative log path is taken from the caller's directory; O_APPEND
  // keeps what earlier runs wrote.
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ::dup2(devnull, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  for (int fd = 3; fd < 256; ++fd) ::close(fd);
  // Exit code 126 means the folder could not be entered, 127 below that exec failed.
  if (::chdir(folder.c_str()) != 0) ::_exit(126);
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// Gives -1 both for a child ended by a signal and for one still running at the limit, which is
// killed and then reaped so that no zombie stays.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

std::string Tool(const std::vector<std::string>& argv) { return RunProgram(argv).out; }

void Pointer(const std::vector<std::string>& steps) {
  std::vector<std::string> argv{"/usr/bin/xdotool"};
  argv.insert(argv.end(), steps.begin(), steps.end());
  RunProgram(argv);
}

std::vector<std::string> WindowIdsNamed(const std::string& caption, TWindowSearch search) {
  std::vector<std::string> argv{"/usr/bin/xdotool", "search"};
  if (search == TWindowSearch::Mapped) argv.push_back("--onlyvisible");
  // The anchors demand the whole name, so "Front" does not find "Front 2"; the caption itself is
  // read as a pattern.
  argv.insert(argv.end(), {"--name", "^" + caption + "$"});
  std::vector<std::string> ids;
  std::istringstream list(Tool(argv));
  for (std::string id; list >> id;) ids.push_back(id);
  return ids;
}

std::vector<Geometry> WindowsNamed(const std::string& caption, TWindowSearch search) {
  std::vector<Geometry> windows;
  for (const std::string& id : WindowIdsNamed(caption, search)) {
    std::istringstream shell(Tool({"/usr/bin/xdotool", "getwindowgeometry", "--shell", id}));
    Geometry g;
    for (std::string line; std::getline(shell, line);) {
      const auto value = [&](const char* key) {
        return std::atoi(line.c_str() + std::strlen(key));
      };
      // Searching back from position 0 is a prefix test; for "WIDTH=640" value skips six
      // characters and atoi reads 640.
      if (line.rfind("X=", 0) == 0) g.x = value("X=");
      if (line.rfind("Y=", 0) == 0) g.y = value("Y=");
      if (line.rfind("WIDTH=", 0) == 0) g.width = value("WIDTH=");
      if (line.rfind("HEIGHT=", 0) == 0) g.height = value("HEIGHT=");
    }
    windows.push_back(g);
  }
  return windows;
}

TPngImage Screenshot(const std::string& name) {
  fs::create_directories(Shots);
  const fs::path path = Shots / (name + ".png");
  // The png24 prefix writes plain 24-bit colour without palette or alpha; At steps three bytes per
  // pixel.
  RunProgram({"/usr/bin/import", "-window", "root", "png24:" + path.string()});
  TPngImage image;
  image.LoadFromFile(Utf8ToUnicode(path.string()));
  return image;
}

Rgb At(const TPngImage& image, int x, int y) {
  // Blue comes first in memory: x = 10 starts at byte 30 and its red is byte 32.
  const std::uint8_t* p = image.Scanline(y) + 3 * x;
  return {p[2], p[1], p[0]};
}
