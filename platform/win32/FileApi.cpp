// Files on the system's own calls: the error codes are those the calls leave. Paths go to the
// calls as they are; the system takes "\" and "/" alike.

#include "platform/FileApi.h"

#include <algorithm>
#include <limits>

#include "SystemCalls.h"
#include "WideText.h"

unsigned GetLastError() { return win32::LastError(); }
void SetLastError(unsigned code) { win32::SetLastErrorCode(code); }

FileHandle FileHandle::Open(const UnicodeString& path, FileAccess access,
                            FileDisposition disposition) {
  // Rights are bits, 1 to read and 2 to write, which win32::OpenFile tests one by one; 3 asks for
  // both.
  unsigned rights = 1;
  if (access == FileAccess::Write) rights = 2;
  if (access == FileAccess::ReadWrite) rights = 3;
  // These numbers reach CreateFileW unchanged, so they must stay equal to its own disposition
  // values.
  unsigned creation = 3;  // OPEN_EXISTING
  if (disposition == FileDisposition::CreateAlways) creation = 2;
  if (disposition == FileDisposition::OpenAlways) creation = 4;
  if (disposition == FileDisposition::CreateNew) creation = 1;
  // The no-link call takes no creation value, since it opens only what exists, and it refuses a
  // path that is itself a link.
  const win32::Handle file = disposition == FileDisposition::OpenExistingNoLink
                                 ? win32::OpenFileNoLink(WideText(path), rights)
                                 : win32::OpenFile(WideText(path), rights, creation);
  if (file == win32::InvalidHandle) return FileHandle();
  // A successful open can leave ERROR_ALREADY_EXISTS behind, when CreateAlways or OpenAlways met
  // an existing file. Clearing it keeps a later look at the code from taking that for a failure.
  win32::SetLastErrorCode(ERROR_SUCCESS);
  return FileHandle(file);
}

// The calls move at most 4 GiB - 1 at once, so larger counts go in pieces.
bool FileHandle::Read(void* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  while (done < count) {
    // A count of 5 GiB goes as one piece of 4294967295 bytes and a second of 1073741825.
    const std::size_t piece =
        std::min<std::size_t>(count - done, std::numeric_limits<std::uint32_t>::max());
    std::uint32_t n = 0;
    if (!win32::ReadFile(FNative, static_cast<char*>(buffer) + done,
                         static_cast<std::uint32_t>(piece), n)) {
      return false;
    }
    // Success with no bytes is the end of the file. The result is still true, so a caller learns
    // of a short read only by comparing done with count.
    if (n == 0) break;
    done += n;
  }
  return true;
}

bool FileHandle::Write(const void* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  while (done < count) {
    const std::size_t piece =
        std::min<std::size_t>(count - done, std::numeric_limits<std::uint32_t>::max());
    std::uint32_t n = 0;
    if (!win32::WriteFile(FNative, static_cast<const char*>(buffer) + done,
                          static_cast<std::uint32_t>(piece), n)) {
      return false;
    }
    done += n;
  }
  return true;
}

// A whence of 1 counts from the current position, 2 from the end, and other values from the start.
// The position is written only on success.
bool FileHandle::Seek(std::int64_t offset, int whence, std::int64_t& position) {
  return win32::SeekFile(FNative, offset, whence, position);
}

bool FileHandle::Size(std::int64_t& size) const { return win32::FileSize(FNative, size); }

bool FileHandle::Truncate(std::int64_t size) {
  std::int64_t position = 0;
  std::int64_t end = 0;
  // The system cuts at the file pointer, so the pointer is noted, moved to the new size and put
  // back afterwards. A size beyond the present end lengthens the file.
  return win32::SeekFile(FNative, 0, 1, position) && win32::SeekFile(FNative, size, 0, end) &&
         win32::TruncateAtPosition(FNative) && win32::SeekFile(FNative, position, 0, end);
}

bool FileHandle::Flush() { return win32::FlushFile(FNative); }

// Flushes each volume once, however many of the files lie on it: three files on two volumes cost
// two flushes. The first failure ends the work, and an empty span succeeds.
bool FileHandle::FlushVolumes(std::span<const FileHandle* const> files) {
  std::vector<std::wstring> flushed;
  std::wstring volume;
  for (const FileHandle* file : files) {
    if (!win32::VolumeOfFile(file->FNative, volume)) return false;
    if (std::find(flushed.begin(), flushed.end(), volume) != flushed.end()) continue;
    if (!win32::FlushVolume(volume)) return false;
    flushed.push_back(volume);
  }
  return true;
}

bool FileHandle::TryLock() { return win32::LockWholeFile(FNative); }

void FileHandle::Close() {
  if (FNative != InvalidNative) {
    win32::CloseHandle(FNative);
    // Forgetting the handle makes a second Close do nothing, instead of closing a number the
    // system may have given out again.
    FNative = InvalidNative;
  }
}

bool FileExists(const UnicodeString& path) {
  return win32::KindOfPath(WideText(path)) == win32::PathKind::File;
}

bool DirectoryExists(const UnicodeString& path) {
  return win32::KindOfPath(WideText(path)) == win32::PathKind::Directory;
}

bool CreateDirectory(const UnicodeString& path) { return win32::MakeDirectory(WideText(path)); }

bool DeleteFile(const UnicodeString& path) { return win32::RemoveFile(WideText(path)); }

bool MoveFile(const UnicodeString& from, const UnicodeString& to) {
  return win32::RenameFile(WideText(from), WideText(to));
}

bool MoveFileEx(const UnicodeString& from, const UnicodeString& to, unsigned flags) {
  // Only the replace flag is looked at. Without it an existing target makes the move fail.
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return MoveFile(from, to);
  return win32::MoveOver(WideText(from), WideText(to));
}

bool GetDiskFreeSpaceEx(const UnicodeString& folder, std::uint64_t& freeBytesAvailable) {
  return win32::FreeBytes(WideText(folder), freeBytesAvailable);
}

bool ListFolder(const UnicodeString& folder, std::vector<UnicodeString>& names) {
  std::vector<std::wstring> wide;
  // A failed listing returns before the caller's names are touched.
  if (!win32::FolderNames(WideText(folder), wide)) return false;
  names.clear();
  for (const std::wstring& name : wide) names.push_back(FromWide(name.data(), name.size()));
  return true;
}

bool SetCurrentDirectory(const UnicodeString& folder) {
  return win32::ChangeDirectory(WideText(folder));
}
