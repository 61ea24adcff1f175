#pragma once
// The local state file "data.dat": the stored timestamp, the newest manifest stamp that a
// successful update run fetched. It is exactly 8 bytes, the value as a little-endian IEEE-754
// double, and lives in the game executable's folder.

#include "Units/file_utils.h"
#include "vcl/UnicodeString.h"

#include <vector>

// `launcherFolder` (ending in a separator) followed by the directory part of `gamePath`
// (up to and including its last backslash or colon, nothing when it has neither): the folder
// of the launcher's state files.
UnicodeString DataFolder(const UnicodeString& launcherFolder, const UnicodeString& gamePath);
// DataFolder followed by "data.dat".
UnicodeString DataFilePath(const UnicodeString& launcherFolder, const UnicodeString& gamePath);

// When a file exists at `path`, its first 8 bytes (as many as it has) replace the low bytes
// of an all-zero value that becomes `storedTimestamp`; otherwise `storedTimestamp` is left
// as it is. A file that exists but cannot be opened raises EFOpenError.
void ReadStoredTimestamp(const UnicodeString& path, double& storedTimestamp);

// Called after a successful download phase. When the largest `timestamp` in `workList` is
// greater than `storedTimestamp`, writes it to `path` (replacing the file) and then makes
// it the stored value; otherwise touches nothing. An empty list touches nothing. A file
// that cannot be created or written raises, and the stored value stays as it was.
void WriteStoredTimestamp(const std::vector<File>& workList, double& storedTimestamp,
                          const UnicodeString& path);
