/*
 * Loads a launcher into its program bytes and its resources, and writes the two back together. The
 * constructor reads the whole file, picks the PE or the appended-container form, and keeps the
 * mode bits; Save rebuilds the image in memory and hands it to WriteFileAtomically. The helpers at
 * the top give both platforms the same small set of file operations, so the code below them has no
 * platform branches.
 */
#include "TLauncherBinary.h"

#include "tools/common/TArguments.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(_WIN32)
#include <io.h>
#endif

namespace {

// Reads errno, so it must run before any other call that may change it.
std::string Reason() { return std::strerror(errno); }

#if defined(_WIN32)
constexpr const char* Separators = "/\\";
// The C runtime of Windows: no close-on-exec flag (handles are not inherited by default), files
// opened in binary mode, no mkstemp, and _commit in place of fsync.
constexpr int OpenFlags = O_BINARY;

// A new file of a random name beside `base` (the pattern's "XXXXXX" replaced), created
// exclusively, or -1.
int MakeTemporary(std::string& pattern) {
  std::random_device random;
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::size_t at = pattern.size() - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = at; i < pattern.size(); ++i) {
      pattern[i] = Letters[random() % (sizeof Letters - 1)];
    }
    const int fd = ::_open(pattern.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0600);
    // Only a name that is already taken is worth another try. Any other failure returns at once
    // with its errno left for the caller's message.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool Flush(int fd) { return ::_commit(fd) == 0; }
// Windows keeps only the read-only bit: an executable stays writable by its owner.
bool SetMode(int, mode_t) { return true; }
// Paths are UTF-8 here (the process's code page, Utf8CodePage.manifest); the library's
// path class takes narrow text in an encoding of its own, so they go to it as UTF-8 text.
std::filesystem::path Utf8Path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}
std::string RealPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(Utf8Path(path), error);
  if (error) return path;
  const std::u8string text = real.u8string();
  return std::string(text.begin(), text.end());
}
bool ReplaceFile(const std::string& from, const std::string& to) {
  std::error_code error;
  // MoveFileExW with MOVEFILE_REPLACE_EXISTING
  std::filesystem::rename(Utf8Path(from), Utf8Path(to), error);
  return !error;
}
#else
constexpr const char* Separators = "/";
constexpr int OpenFlags = O_CLOEXEC;
// mkstemp writes the chosen name into the pattern itself, so the caller's string names the real
// file afterwards. The file starts with mode 0600.
int MakeTemporary(std::string& pattern) { return ::mkstemp(pattern.data()); }
bool Flush(int fd) { return ::fsync(fd) == 0; }
bool SetMode(int fd, mode_t mode) { return ::fchmod(fd, mode) == 0; }
std::string RealPath(const std::string& path) {
  std::string real = path;
  // realpath fails for a target that does not exist yet, and the path is then used as given. With
  // a null buffer it allocates the result, which must be freed here.
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    real = resolved;
    std::free(resolved);
  }
  return real;
}
bool ReplaceFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}
#endif

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | OpenFlags);
  if (fd < 0) throw TToolError("cannot open '" + path + "': " + Reason());
  struct stat st {};
  // Asks the open descriptor and not the path, so the check and the reads concern the same file.
  // On Linux a directory can be opened for reading and is turned away here.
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
      // Saved before close, which may overwrite errno.
      const std::string reason = Reason();
      ::close(fd);
      throw TToolError("cannot read '" + path + "': " + reason);
    }
    if (n == 0) break;
    // The buffer grows by what each read returned, so the result does not depend on the size fstat
    // gave.
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

void WriteFileAtomically(const std::string& target, const std::vector<std::uint8_t>& bytes,
                         mode_t mode) {
  // Through a symbolic link the file it names is replaced, not the link.
  const std::string path = RealPath(target);
  const std::size_t slash = path.find_last_of(Separators);
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary file lies in the target's own folder because a rename cannot cross file systems:
  // "bin/app" is written as "bin/.app.XXXXXX" with the X's replaced.
  std::string temp = folder + "." + base + ".XXXXXX";
  const int fd = MakeTemporary(temp);
  if (fd < 0) throw TToolError("cannot write beside '" + path + "': " + Reason());

  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    // A write may take fewer bytes than offered, so the next one starts at `done`; an interrupted
    // call is repeated without moving it.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The mode is set before the rename, so the target never shows up with the temporary file's
  // 0600. Flushing first puts the bytes on disk before the name points to them.
  ok = ok && SetMode(fd, mode) && Flush(fd);
  const std::string reason = ok ? std::string() : Reason();
  // close stands first in the expression so that it runs even when an earlier step failed. Its own
  // failure also counts, since a delayed write error can surface there.
  ok = ::close(fd) == 0 && ok;
  if (!ok || !ReplaceFile(temp, path)) {
    // An empty reason means that the writing went well and close or the rename failed, so errno is
    // read now, before unlink can change it.
    const std::string why = reason.empty() ? Reason() : reason;
    ::unlink(temp.c_str());
    throw TToolError("cannot write '" + path + "': " + why);
  }
}

TLauncherBinary::TLauncherBinary(const std::string& path) : FPath(path) {
  std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  struct stat st {};
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100755
  // becomes 0755. If stat fails, the default mode of the class stays.
  if (::stat(path.c_str(), &st) == 0) FMode = st.st_mode & 07777;
  try {
    if (IsPortableExecutable(bytes)) {
      FPe = TPeResources::Read(bytes);
    } else {
      std::size_t programSize = 0;
      FResources = ResourceContainer::Parse(bytes, programSize);
      // Cuts the old container off, so that Save appends the new one to the bare program and not
      // behind the old one.
      bytes.resize(programSize);
    }
  } catch (const ResourceFormatError& error) {
    throw TToolError("'" + path + "': " + error.message);
  }
  // For a program with an appended container the mark is looked for after the cut, so resource
  // data cannot supply it.
  if (!HasResourceReaderMark(bytes)) {
    throw TToolError("'" + path + "' is not a launcher: it has no resource reader");
  }
  FProgram = std::move(bytes);
}

void TLauncherBinary::Save(const std::string& path) const {
  std::vector<std::uint8_t> bytes;
  try {
    if (FPe) {
      bytes = FPe->Write(FProgram);
    } else {
      // Works on a copy: FProgram stays without a container, and a second Save does not append
      // twice.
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
