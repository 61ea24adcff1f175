/*
 * Wraps the Windows file, process and resource calls in functions whose handles travel as integers
 * and whose failures mostly come back as false or an invalid handle. The reason for a failure
 * stays in the thread's last-error value, so functions that must clean up after a call save that
 * value or set it last. The leading :: picks the system's function where a wrapper here has the
 * same name.
 */
#include "SystemCalls.h"

// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <vector>

namespace win32 {

namespace {

HANDLE Native(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// INTRESOURCE names are integers carried in the pointer.
const wchar_t* ResourceId(std::uint16_t id) {
  return reinterpret_cast<const wchar_t*>(static_cast<std::uintptr_t>(id));
}

HMODULE OwnModule() { return ::GetModuleHandleW(nullptr); }

}  // namespace

unsigned LastError() { return ::GetLastError(); }
void SetLastErrorCode(unsigned code) { ::SetLastError(code); }

Handle OpenFile(const std::wstring& path, unsigned access, unsigned creation) {
  DWORD desired = 0;
  if ((access & 1) != 0) desired |= GENERIC_READ;
  if ((access & 2) != 0) desired |= GENERIC_WRITE;
  // A folder does not open as a file: the call refuses it with ERROR_ACCESS_DENIED.
  const HANDLE file =
      ::CreateFileW(path.c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  return reinterpret_cast<Handle>(file);
}

Handle OpenFileNoLink(const std::wstring& path, unsigned access) {
  DWORD desired = 0;
  if ((access & 1) != 0) desired |= GENERIC_READ;
  if ((access & 2) != 0) desired |= GENERIC_WRITE;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused.
  const HANDLE file = ::CreateFileW(
      path.c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return InvalidHandle;
  BY_HANDLE_FILE_INFORMATION information{};
  // The attributes are read from the open handle, not the path, so they belong to the very object
  // opened even if the path is replaced meanwhile. The error is set after the close, which could
  // otherwise overwrite it.
  if (::GetFileInformationByHandle(file, &information) == FALSE ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_ACCESS_DENIED);
    return InvalidHandle;
  }
  return reinterpret_cast<Handle>(file);
}

Handle OpenFileForAppend(const std::wstring& path) {
  // With append access alone, each write lands at the end of the file as it then is, wherever the
  // pointer stands. A missing file is created.
  const HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return reinterpret_cast<Handle>(file);
}

bool ReadFile(Handle file, void* buffer, std::uint32_t count, std::uint32_t& done) {
  DWORD read = 0;
  const BOOL ok = ::ReadFile(Native(file), buffer, count, &read, nullptr);
  // The count is handed over on failure too, so the caller has a defined value either way.
  done = read;
  return ok != FALSE;
}

bool WriteFile(Handle file, const void* buffer, std::uint32_t count, std::uint32_t& done) {
  DWORD written = 0;
  const BOOL ok = ::WriteFile(Native(file), buffer, count, &written, nullptr);
  done = written;
  return ok != FALSE;
}

bool SeekFile(Handle file, std::int64_t offset, int origin, std::int64_t& position) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  // Any origin other than 1 or 2 counts from the start of the file.
  const DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
  if (::SetFilePointerEx(Native(file), distance, &result, method) == FALSE) return false;
  position = result.QuadPart;
  return true;
}

bool FileSize(Handle file, std::int64_t& size) {
  LARGE_INTEGER result;
  if (::GetFileSizeEx(Native(file), &result) == FALSE) return false;
  size = result.QuadPart;
  return true;
}

bool TruncateAtPosition(Handle file) { return ::SetEndOfFile(Native(file)) != FALSE; }

bool FlushFile(Handle file) { return ::FlushFileBuffers(Native(file)) != FALSE; }

// Gives the volume's name in its GUID form, without a trailing backslash, as FlushVolume opens it.
bool VolumeOfFile(Handle file, std::wstring& volume) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        Native(file), path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_GUID);
    if (length == 0) return false;
    // Too small a buffer: the length it needs, the terminator included.
    if (length < path.size()) {
      // On success the length leaves out the terminator, so it is smaller than the buffer;
      // otherwise the loop tries again with the size asked for.
      volume.assign(path.data(), length);
      break;
    }
    path.resize(length);
  }
  // "\\?\Volume{GUID}\folder\file": the volume's name ends at the backslash after the prefix.
  const std::size_t end = volume.find(L'\\', 4);
  // The search began at index 4, past the "\\?\" prefix, whose own backslashes would otherwise be
  // found first.
  if (end == std::wstring::npos) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // The backslash is cut as well: with it the name would mean the volume's root folder, without it
  // the volume itself, which is what a flush needs.
  volume.resize(end);
  return true;
}

bool FlushVolume(const std::wstring& volume) {
  // Flushing needs write access, and on a whole volume Windows grants that only to a process with
  // administrative rights.
  const HANDLE handle =
      ::CreateFileW(volume.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool flushed = ::FlushFileBuffers(handle) != FALSE;
  // Kept across the close, so the caller sees the flush's error and not one left by CloseHandle.
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  ::SetLastError(error);
  return flushed;
}

bool LockWholeFile(Handle file) {
  // The zeroed structure gives the start of the range, offset 0, and the two MAXDWORD halves make
  // its length cover any file. A lock held elsewhere fails the call at once instead of waiting.
  OVERLAPPED from{};
  return ::LockFileEx(Native(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      MAXDWORD, MAXDWORD, &from) != FALSE;
}

void CloseHandle(Handle handle) { ::CloseHandle(Native(handle)); }

PathKind KindOfPath(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // Every failure to read the attributes counts as missing, a refused access included.
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::File;
}

bool MakeDirectory(const std::wstring& path) {
  return ::CreateDirectoryW(path.c_str(), nullptr) != FALSE;
}

bool RemoveFile(const std::wstring& path) { return ::DeleteFileW(path.c_str()) != FALSE; }

bool RenameFile(const std::wstring& from, const std::wstring& to) {
  // With no flags the call neither replaces an existing target nor copies a file to another
  // volume.
  return ::MoveFileExW(from.c_str(), to.c_str(), 0) != FALSE;
}

bool MoveOver(const std::wstring& from, const std::wstring& to) {
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool FreeBytes(const std::wstring& folder, std::uint64_t& bytes) {
  ULARGE_INTEGER available;
  // An empty folder stands for the current directory's disk. The value asked for is what the
  // calling user may use, which a quota can make smaller than the disk's free space.
  if (::GetDiskFreeSpaceExW(folder.empty() ? nullptr : folder.c_str(), &available, nullptr,
                            nullptr) == FALSE) {
    return false;
  }
  bytes = available.QuadPart;
  return true;
}

bool FolderNames(const std::wstring& folder, std::vector<std::wstring>& names) {
  WIN32_FIND_DATAW entry;
  // An empty folder lists the current directory, since "\*" alone would list the root of the
  // drive.
  const HANDLE search =
      ::FindFirstFileW((folder.empty() ? std::wstring(L"*") : folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  names.clear();
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(search, &entry) != FALSE);
  // The loop ends alike at the last entry and on an error, and only this code tells them apart. It
  // is read before FindClose can change it; after a real error the names gathered so far remain,
  // but the result is false.
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  ::SetLastError(error);
  return error == ERROR_NO_MORE_FILES;
}

bool ChangeDirectory(const std::wstring& folder) {
  return ::SetCurrentDirectoryW(folder.c_str()) != FALSE;
}

void EndProcess(unsigned code) { ::ExitProcess(code); }

unsigned CurrentProcessId() { return ::GetCurrentProcessId(); }

std::wstring ModulePath() {
  // The call cuts the path to the buffer without saying so but by its result, so the buffer
  // grows until the whole path and its NUL fit.
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A length equal to the buffer's size means the path was cut.
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    // Doubling from 261 passes 32768, about the longest path Windows handles, at 33408; a path cut
    // even there gives an empty result.
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// The command line is taken by value because CreateProcessW may write into the buffer it is given.
bool StartProcess(const std::wstring& application, std::wstring commandLine,
                  const std::wstring& workingDirectory) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(
      application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
      CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, nullptr,
      workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &process);
  // Closing the two handles does not end the new process; it only gives up this program's hold on
  // it.
  if (started == FALSE) return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

bool StartHiddenCommand(const std::wstring& commandLine, const std::wstring& workingDirectory) {
  wchar_t system[MAX_PATH + 1];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH + 1);
  // A length above MAX_PATH is the size the buffer would have needed, so nothing usable was
  // written.
  if (length == 0 || length > MAX_PATH) return false;
  // Naming the command processor by its full path keeps the search path from choosing another
  // cmd.exe.
  const std::wstring processor = std::wstring(system, length) + L"\\cmd.exe";
  std::wstring line = L"cmd.exe /c " + commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the system ignores wShowWindow.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessW(processor.c_str(), line.data(), nullptr, nullptr, FALSE,
                       CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                       nullptr, workingDirectory.c_str(), &startup, &process);
  if (started == FALSE) return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

bool ShellExecuteOpen(const std::wstring& target) {
  // The call's result is an instance value above 32 on success, an error number otherwise.
  const HINSTANCE result =
      ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<std::intptr_t>(result) > 32;
}

bool FindOwnResource(const std::wstring& name, std::uint16_t nameId, std::uint16_t typeId,
                     const void*& data, std::uint32_t& size) {
  const HMODULE module = OwnModule();
  // A nonzero nameId wins over the text name, so 0 is what selects a resource by name.
  const HRSRC found =
      ::FindResourceW(module, nameId != 0 ? ResourceId(nameId) : name.c_str(), ResourceId(typeId));
  if (found == nullptr) return false;
  const HGLOBAL loaded = ::LoadResource(module, found);
  if (loaded == nullptr) return false;
  // The pointer leads into the loaded module itself: it needs no release, and callers must not
  // write through it.
  data = ::LockResource(loaded);
  size = ::SizeofResource(module, found);
  // An empty resource counts as found even if no address came back for it.
  return data != nullptr || size == 0;
}

bool LoadOwnString(unsigned id, std::u16string& text) {
  // With a length of 0 the call hands out the row inside the resource itself, read-only.
  const wchar_t* row = nullptr;
  const int length = ::LoadStringW(OwnModule(), id, reinterpret_cast<LPWSTR>(&row), 0);
  // An absent string and an empty one both give a length of 0, so they cannot be told apart here.
  if (length <= 0 || row == nullptr) return false;
  // The row has no terminator of its own, so the length alone marks its end.
  text.assign(row, row + length);
  return true;
}

}  // namespace win32
