#include "TLauncherBinary.h"

#include "TArguments.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw TToolError("cannot open '" + path + "': " + Reason());
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw TToolError("'" + path + "' is not a regular file");
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string reason = Reason();
      ::close(fd);
      throw TToolError("cannot read '" + path + "': " + reason);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

void WriteFileAtomically(const std::string& target, const std::vector<std::uint8_t>& bytes,
                         mode_t mode) {
  // Through a symbolic link the file it names is replaced, not the link.
  std::string path = target;
  if (char* real = ::realpath(target.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "." + base + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw TToolError("cannot write beside '" + path + "': " + Reason());

  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  const std::string reason = ok ? std::string() : Reason();
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = reason.empty() ? Reason() : reason;
    ::unlink(temp.c_str());
    throw TToolError("cannot write '" + path + "': " + why);
  }
}

TLauncherBinary::TLauncherBinary(const std::string& path) : FPath(path) {
  std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) FMode = st.st_mode & 07777;
  try {
    if (IsPortableExecutable(bytes)) {
      FPe = TPeResources::Read(bytes);
    } else {
      std::size_t programSize = 0;
      FResources = ResourceContainer::Parse(bytes, programSize);
      bytes.resize(programSize);
    }
  } catch (const ResourceFormatError& error) {
    throw TToolError("'" + path + "': " + error.message);
  }
  FProgram = std::move(bytes);
}

void TLauncherBinary::Save(const std::string& path) const {
  std::vector<std::uint8_t> bytes;
  try {
    if (FPe) {
      bytes = FPe->Write(FProgram);
    } else {
      bytes = FProgram;
      if (!FResources.Entries().empty()) {
        const std::vector<std::uint8_t> container = FResources.Serialize();
        bytes.insert(bytes.end(), container.begin(), container.end());
      }
    }
  } catch (const ResourceFormatError& error) {
    throw TToolError("'" + FPath + "': " + error.message);
  }
  WriteFileAtomically(path, bytes, FMode);
}
