#include "ReplaceFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool ReplaceFileWhole(const std::string& folder, const std::string& name, std::string_view bytes,
                      unsigned mode) {
  std::string tempPath = folder + "/.launcher-XXXXXX";
  const int fd = ::mkstemp(tempPath.data());
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes) && ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(tempPath.c_str(), (folder + "/" + name).c_str()) != 0) {
    ::unlink(tempPath.c_str());
    return false;
  }
  return true;
}
