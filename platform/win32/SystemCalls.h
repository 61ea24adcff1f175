#pragma once
// The Windows calls behind the twins whose headers declare names that <windows.h> declares too
// (GetLastError, ExitProcess, GetCurrentProcessId, HWND, HINSTANCE, ...). Those twins include
// this header instead, and only SystemCalls.cpp includes <windows.h>. Texts are UTF-16, handles
// opaque integers; every call that fails leaves the system's own code for LastError.

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

using Handle = std::intptr_t;
constexpr Handle InvalidHandle = -1;  // the value of INVALID_HANDLE_VALUE

unsigned LastError();
void SetLastErrorCode(unsigned code);

// Files. `access`: 1 read, 2 write, 3 both; every file is opened for shared reading, writing
// and deletion, which keeps the share modes the units ask for. `creation`: the CreateFileW
// disposition (CREATE_NEW 1, OPEN_EXISTING 3, CREATE_ALWAYS 2, OPEN_ALWAYS 4).
Handle OpenFile(const std::wstring& path, unsigned access, unsigned creation);
// Opens the file at `path`, which must exist, without following a link (a reparse point) there:
// a link fails with ERROR_ACCESS_DENIED.
Handle OpenFileNoLink(const std::wstring& path, unsigned access);
// Opens `path` for appending only, creating it: each write lands whole at the end.
Handle OpenFileForAppend(const std::wstring& path);
bool ReadFile(Handle file, void* buffer, std::uint32_t count, std::uint32_t& done);
bool WriteFile(Handle file, const void* buffer, std::uint32_t count, std::uint32_t& done);
// `origin` 0 start, 1 current, 2 end.
bool SeekFile(Handle file, std::int64_t offset, int origin, std::int64_t& position);
bool FileSize(Handle file, std::int64_t& size);
bool TruncateAtPosition(Handle file);
bool FlushFile(Handle file);
// The name of the volume that holds the open `file`, as "\\?\Volume{GUID}" without a
// trailing backslash (with one it would name the volume's root folder).
bool VolumeOfFile(Handle file, std::wstring& volume);
// Flushes the buffers of every open file on `volume` (FlushFileBuffers on the volume, opened
// for writing, which only an administrator may do).
bool FlushVolume(const std::wstring& volume);
// An exclusive lock on the whole file, not waited for (ERROR_LOCK_VIOLATION when held).
bool LockWholeFile(Handle file);
void CloseHandle(Handle handle);

enum class PathKind { Missing, File, Directory };
PathKind KindOfPath(const std::wstring& path);
bool MakeDirectory(const std::wstring& path);
bool RemoveFile(const std::wstring& path);
// Fails with ERROR_ALREADY_EXISTS when `to` exists.
bool RenameFile(const std::wstring& from, const std::wstring& to);
// Replaces an existing file at `to` (MOVEFILE_REPLACE_EXISTING).
bool MoveOver(const std::wstring& from, const std::wstring& to);
// The bytes the caller may still write on the volume of `folder` (empty: the working
// directory's).
bool FreeBytes(const std::wstring& folder, std::uint64_t& bytes);
// The names in `folder` (empty: the working directory), without "." and "..".
bool FolderNames(const std::wstring& folder, std::vector<std::wstring>& names);
bool ChangeDirectory(const std::wstring& folder);

// The process.
[[noreturn]] void EndProcess(unsigned code);
unsigned CurrentProcessId();
// The full path of the running executable; empty when it cannot be determined.
std::wstring ModulePath();
// Starts `commandLine` with `application` as the program (never searched for, never run
// through a shell), without a console and without inherited handles; nothing is waited for.
bool StartProcess(const std::wstring& application, std::wstring commandLine,
                  const std::wstring& workingDirectory);

// Runs `commandLine` with the system's command processor (cmd.exe /c) in a hidden console of
// its own; the processes it starts share that console, so none of them shows a window. A
// command line that is one quoted path keeps its quotes (cmd's rule for exactly two quotes
// around an existing file), which Wine's cmd follows too; a second pair around it, which
// Windows' cmd would strip, Wine's does not.
bool StartHiddenCommand(const std::wstring& commandLine, const std::wstring& workingDirectory);

// Opens `target` with the shell's "open" verb (ShellExecuteW), shown normally.
bool ShellExecuteOpen(const std::wstring& target);

// Resources of the running executable. `name` and `type` are text names or, when `nameId`
// or `typeId` is not 0, integers. Returns the bytes, which live as long as the process.
bool FindOwnResource(const std::wstring& name, std::uint16_t nameId, std::uint16_t typeId,
                     const void*& data, std::uint32_t& size);
// Row `id` of the executable's string table; false when the row is missing.
bool LoadOwnString(unsigned id, std::u16string& text);

}  // namespace win32
