/*
 * Turns an error code into a fixed English sentence: one switch picks a literal, and the single
 * exit converts it to the program's string type.
 */
#include "FileApi.h"

// The texts are the system's own for these codes, so a caption reads the same on both systems.
UnicodeString SysErrorMessage(unsigned code) {
  // Stays in place for a code without a case of its own, so the result is never empty.
  // ERROR_INVALID_FUNCTION relies on this too, and ErrorCodeFromErrno returns that code for an
  // errno it does not know.
  const char* text = "Incorrect function.";
  switch (code) {
    case ERROR_SUCCESS: text = "The operation completed successfully."; break;
    case ERROR_FILE_NOT_FOUND: text = "The system cannot find the file specified."; break;
    case ERROR_PATH_NOT_FOUND: text = "The system cannot find the path specified."; break;
    case ERROR_TOO_MANY_OPEN_FILES: text = "The system cannot open the file."; break;
    case ERROR_ACCESS_DENIED: text = "Access is denied."; break;
    case ERROR_INVALID_HANDLE: text = "The handle is invalid."; break;
    case ERROR_NOT_ENOUGH_MEMORY: text = "Not enough memory resources are available."; break;
    case ERROR_WRITE_PROTECT: text = "The media is write protected."; break;
    case ERROR_READ_FAULT: text = "The system cannot read from the specified device."; break;
    case ERROR_SHARING_VIOLATION:
      text = "The process cannot access the file because it is being used by another process.";
      break;
    case ERROR_LOCK_VIOLATION:
      text =
          "The process cannot access the file because another process has locked a portion "
          "of the file.";
      break;
    case ERROR_NOT_SUPPORTED: text = "The request is not supported."; break;
    // FileHandle::Open reports a taken name with this code (80), while CreateDirectory and
    // MoveFile report ERROR_ALREADY_EXISTS (183), so the two keep separate texts.
    case ERROR_FILE_EXISTS: text = "The file exists."; break;
    case ERROR_INVALID_PARAMETER: text = "The parameter is incorrect."; break;
    case ERROR_DISK_FULL: text = "There is not enough space on the disk."; break;
    case ERROR_DIR_NOT_EMPTY: text = "The directory is not empty."; break;
    case ERROR_ALREADY_EXISTS: text = "Cannot create a file when that file already exists."; break;
    case ERROR_FILENAME_EXCED_RANGE: text = "The filename or extension is too long."; break;
    default: break;
  }
  return Utf8ToUnicode(text);
}
