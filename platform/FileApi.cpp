#include "FileApi.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

thread_local unsigned LastError = ERROR_SUCCESS;

bool Fail() {
  LastError = ErrorCodeFromErrno(errno);
  return false;
}

}  // namespace

unsigned GetLastError() { return LastError; }
void SetLastError(unsigned code) { LastError = code; }

unsigned ErrorCodeFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ETXTBSY:
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EIO: return ERROR_READ_FAULT;
    default: return ERROR_INVALID_FUNCTION;
  }
}

std::string NativePath(const UnicodeString& path) {
  std::string native = UnicodeToUtf8(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

FileHandle FileHandle::Open(const UnicodeString& path, FileAccess access,
                            FileDisposition disposition) {
  int flags = O_CLOEXEC;
  switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  switch (disposition) {
    case FileDisposition::OpenExisting: break;
    case FileDisposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case FileDisposition::OpenAlways: flags |= O_CREAT; break;
    // O_EXCL also refuses a link at the path, dangling or not, instead of following it.
    case FileDisposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case FileDisposition::OpenExistingNoLink: flags |= O_NOFOLLOW; break;
  }
  const std::string native = NativePath(path);
  const int fd = ::open(native.c_str(), flags, 0644);
  if (fd < 0) {
    if (errno == EEXIST) {
      LastError = ERROR_FILE_EXISTS;  // what CREATE_NEW reports
      return FileHandle();
    }
    if (errno == ELOOP && disposition == FileDisposition::OpenExistingNoLink) {
      LastError = ERROR_ACCESS_DENIED;  // a link, not followed
      return FileHandle();
    }
    // Windows tells a missing folder on the way from a missing file.
    if (errno == ENOENT && native.find('/') != std::string::npos) {
      const std::string parent = native.substr(0, native.rfind('/'));
      struct stat st {};
      if (!parent.empty() && ::stat(parent.c_str(), &st) != 0) {
        LastError = ERROR_PATH_NOT_FOUND;
        return FileHandle();
      }
    }
    Fail();
    return FileHandle();
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    LastError = ERROR_ACCESS_DENIED;
    return FileHandle();
  }
  LastError = ERROR_SUCCESS;
  return FileHandle(fd);
}

bool FileHandle::Read(void* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  while (done < count) {
    const ssize_t n =
        ::read(static_cast<int>(FNative), static_cast<char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FileHandle::Write(const void* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  while (done < count) {
    const ssize_t n =
        ::write(static_cast<int>(FNative), static_cast<const char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FileHandle::Seek(std::int64_t offset, int whence, std::int64_t& position) {
  const off_t result = ::lseek(static_cast<int>(FNative), offset, whence);
  if (result < 0) return Fail();
  position = result;
  return true;
}

bool FileHandle::Size(std::int64_t& size) const {
  struct stat st {};
  if (::fstat(static_cast<int>(FNative), &st) != 0) return Fail();
  size = st.st_size;
  return true;
}

bool FileHandle::Truncate(std::int64_t size) {
  if (::ftruncate(static_cast<int>(FNative), size) != 0) return Fail();
  return true;
}

// fdatasync writes what reading the data back needs (the data, the size, the blocks), not the
// times, which a flush before a rename does not need.
bool FileHandle::Flush() {
  if (::fdatasync(static_cast<int>(FNative)) != 0) return Fail();
  return true;
}

namespace {

// The file systems whose syncfs writes every dirty file's data and metadata and then flushes
// the disk's cache, as fsync does for one file. Others (FUSE before its syncfs request,
// FAT without the cache flush, network and stacked file systems) keep their own flushes.
bool SyncfsIsDurable(int descriptor) {
  struct statfs st {};
  if (::fstatfs(descriptor, &st) != 0) return false;
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0x01021994UL:  // tmpfs: nothing outlives the machine anyway
      return true;
    default: return false;
  }
}

}  // namespace

// One syncfs for each file system among the files, on the descriptor of its first file:
// syncfs reports the write errors of the whole file system since that descriptor was opened,
// which was before any write of the files after it.
bool FileHandle::FlushVolumes(std::span<const FileHandle* const> files) {
  std::vector<dev_t> flushed;
  for (const FileHandle* file : files) {
    struct stat st {};
    const int descriptor = static_cast<int>(file->FNative);
    if (::fstat(descriptor, &st) != 0) return Fail();
    if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end()) continue;
    if (!SyncfsIsDurable(descriptor)) {
      LastError = ERROR_NOT_SUPPORTED;
      return false;
    }
    if (::syncfs(descriptor) != 0) return Fail();
    flushed.push_back(st.st_dev);
  }
  return true;
}

bool FileHandle::TryLock() {
  // flock locks belong to the open file: a second open of the same file, in this process or
  // another, is refused; the kernel drops the lock when the last descriptor closes.
  while (::flock(static_cast<int>(FNative), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      LastError = ERROR_LOCK_VIOLATION;
      return false;
    }
    return Fail();
  }
  return true;
}

void FileHandle::Close() {
  if (FNative != InvalidNative) {
    ::close(static_cast<int>(FNative));
    FNative = InvalidNative;
  }
}

bool FileExists(const UnicodeString& path) {
  struct stat st {};
  return ::stat(NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const UnicodeString& path) {
  struct stat st {};
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(const UnicodeString& path) {
  if (::mkdir(NativePath(path).c_str(), 0755) != 0) {
    if (errno == ENOENT) {
      LastError = ERROR_PATH_NOT_FOUND;
      return false;
    }
    return Fail();
  }
  return true;
}

bool DeleteFile(const UnicodeString& path) {
  if (::unlink(NativePath(path).c_str()) != 0) return Fail();
  return true;
}

bool MoveFile(const UnicodeString& from, const UnicodeString& to) {
  const std::string source = NativePath(from);
  const std::string target = NativePath(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return Fail();
  // A file system without the no-replace rename: the check and the rename are two steps.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) {
    LastError = ERROR_ALREADY_EXISTS;
    return false;
  }
  if (::rename(source.c_str(), target.c_str()) != 0) return Fail();
  return true;
}

bool MoveFileEx(const UnicodeString& from, const UnicodeString& to, unsigned flags) {
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return MoveFile(from, to);
  const std::string target = NativePath(to);
  struct stat st {};
  // rename(2) would replace an empty folder; Windows refuses any folder.
  if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    LastError = ERROR_ACCESS_DENIED;
    return false;
  }
  if (::rename(NativePath(from).c_str(), target.c_str()) != 0) return Fail();
  return true;
}

bool GetDiskFreeSpaceEx(const UnicodeString& folder, std::uint64_t& freeBytesAvailable) {
  const std::string native = folder.empty() ? std::string(".") : NativePath(folder);
  struct statvfs st {};
  if (::statvfs(native.c_str(), &st) != 0) return Fail();
  freeBytesAvailable = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  return true;
}

bool ListFolder(const UnicodeString& folder, std::vector<UnicodeString>& names) {
  const std::string native = folder.empty() ? std::string(".") : NativePath(folder);
  DIR* dir = ::opendir(native.c_str());
  if (dir == nullptr) {
    // As FindFirstFileW reports a folder that is not there.
    if (errno == ENOENT) {
      LastError = ERROR_PATH_NOT_FOUND;
      return false;
    }
    return Fail();
  }
  names.clear();
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.push_back(Utf8ToUnicode(name));
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) {
    LastError = ErrorCodeFromErrno(error);
    return false;
  }
  return true;
}

bool SetCurrentDirectory(const UnicodeString& folder) {
  if (::chdir(NativePath(folder).c_str()) != 0) return Fail();
  return true;
}
