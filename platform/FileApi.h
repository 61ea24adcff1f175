#pragma once
// Files with Windows-style error codes. Paths are the system's texts: backslashes are turned
// into slashes and the text into UTF-8 at the moment of the operation. Failures leave their
// code for GetLastError, mapped from errno:
//   2 file not found, 3 path not found, 5 access denied, 32 sharing violation,
//   80 file exists, 87 invalid parameter, 112 disk full, 206 name too long.
// Share modes are accepted for the shape of the calls; POSIX does not enforce them.
//
// The calls that a download needs to replace a file safely keep Windows semantics on both
// systems: CreateNew never opens what is already there (a link included), OpenExistingNoLink
// opens only what is no link (a staged file that a later run goes on writing), Flush returns once
// the data is on the disk, MoveFileEx with MOVEFILE_REPLACE_EXISTING replaces the target's
// directory entry in one step (a link at the target is replaced, not followed; after a crash
// the target is the old file or the new one), and TryLock
// takes an advisory lock that ends with the handle or the process.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Text.h"

enum : unsigned {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_WRITE_PROTECT = 19,
  ERROR_READ_FAULT = 30,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_DISK_FULL = 112,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_FILENAME_EXCED_RANGE = 206,
};

unsigned GetLastError();
void SetLastError(unsigned code);
// A readable description of an error code, "The system cannot find the file specified." etc.
UnicodeString SysErrorMessage(unsigned code);

#if !defined(_WIN32)
unsigned ErrorCodeFromErrno(int error);
// The path as the operating system takes it.
std::string NativePath(const UnicodeString& path);
#endif

enum class FileAccess { Read, Write, ReadWrite };
enum class FileDisposition {
  OpenExisting,        // fails when the file is absent
  CreateAlways,        // creates or truncates
  OpenAlways,          // opens, creating an absent file
  CreateNew,           // creates the file; fails with ERROR_FILE_EXISTS when the name is taken,
                       // also by a link, which is never followed
  OpenExistingNoLink,  // as OpenExisting, but a link at the path (the last component) is
                       // never followed: it fails with ERROR_ACCESS_DENIED
};

// A file handle: an owned POSIX descriptor or Windows file handle, closed by the destructor.
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();

  // Returns an invalid handle and sets the last error on failure.
  static FileHandle Open(const UnicodeString& path, FileAccess access, FileDisposition disposition);

  bool IsValid() const { return FNative != InvalidNative; }
  // Reads up to `count` bytes; false on error. `done` holds what was read (0 at the end).
  bool Read(void* buffer, std::size_t count, std::size_t& done);
  // Writes all `count` bytes unless an error stops it; `done` holds what was written.
  bool Write(const void* buffer, std::size_t count, std::size_t& done);
  bool Seek(std::int64_t offset, int whence, std::int64_t& position);
  bool Size(std::int64_t& size) const;
  bool Truncate(std::int64_t size);
  // Returns once the file's data and size are on the disk (FlushFileBuffers).
  bool Flush();
  // Returns once the data written to each of `files` before the call are on the disk, by one
  // flush of each volume that holds them rather than one flush per file: on POSIX syncfs of
  // each file system, where it is known to flush as fsync does (ext2-4, XFS, Btrfs, tmpfs;
  // elsewhere ERROR_NOT_SUPPORTED); on Windows FlushFileBuffers on the volume, which only a
  // process that may open the volume for writing can do (an administrator's), the others
  // failing with ERROR_ACCESS_DENIED. The files must stay open until it returns. False with
  // the last error set when a volume could not be flushed; the files then need their own
  // Flush, which also reports their own write errors.
  static bool FlushVolumes(std::span<const FileHandle* const> files);
  // An exclusive advisory lock on the whole file, not waited for (LockFileEx with
  // LOCKFILE_FAIL_IMMEDIATELY). False with ERROR_LOCK_VIOLATION while another handle holds
  // it, in this process or another. The lock ends with the handle, or with the process
  // however it ends; it binds only those who ask for it.
  bool TryLock();
  void Close();

 private:
  // The descriptor, or the HANDLE's value; -1 is invalid on both systems.
  using Native = std::intptr_t;
  static constexpr Native InvalidNative = -1;
  explicit FileHandle(Native native) : FNative(native) {}
  Native FNative = InvalidNative;
};

bool FileExists(const UnicodeString& path);
bool DirectoryExists(const UnicodeString& path);
// One level: the parent must exist. False with the last error set otherwise; an existing
// directory gives ERROR_ALREADY_EXISTS.
bool CreateDirectory(const UnicodeString& path);
bool DeleteFile(const UnicodeString& path);
// Renames `from` to `to`; fails with ERROR_ALREADY_EXISTS when `to` exists.
bool MoveFile(const UnicodeString& from, const UnicodeString& to);

enum : unsigned {
  MOVEFILE_REPLACE_EXISTING = 0x1,  // an existing `to` (a file or a link) is replaced
};
// Renames `from` to `to` within one volume. With MOVEFILE_REPLACE_EXISTING an existing file
// or link at `to` is replaced atomically: `to` names the old file or the new one, never
// nothing and never a mix; a link is replaced by the file itself, its target untouched. A
// folder at `to` is not replaced (ERROR_ACCESS_DENIED). Without the flag it behaves as
// MoveFile.
bool MoveFileEx(const UnicodeString& from, const UnicodeString& to, unsigned flags);

// The bytes this process may still write on the volume that holds `folder`.
bool GetDiskFreeSpaceEx(const UnicodeString& folder, std::uint64_t& freeBytesAvailable);

// The names of everything in `folder` (files, folders and links), without "." and "..", in
// no particular order. False with the last error set when the folder cannot be read.
bool ListFolder(const UnicodeString& folder, std::vector<UnicodeString>& names);

// The process's working directory becomes `folder`.
bool SetCurrentDirectory(const UnicodeString& folder);
