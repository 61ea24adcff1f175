/*
 * Carries stream calls through to one operating system file handle held for the object's lifetime.
 * The constructor turns the mode bits into an access and a disposition and throws when no handle
 * results, so the other methods run only on an opened file. Read and Write report how many bytes
 * the handle moved, and SetSize throws on failure.
 */
#include "TFileStream.h"

#include <cstdio>

#include "Exception.h"

TFileStream::TFileStream(const UnicodeString& fileName, std::uint16_t mode) : FFileName(fileName) {
  const bool create = (mode & fmCreate) == fmCreate;
  FileAccess access = FileAccess::Read;
  // The two low bits choose the access: 0x0012 & 0x3 is 2, both directions. Creating takes both
  // whatever they say.
  if (create || (mode & 0x3) == fmOpenReadWrite) {
    access = FileAccess::ReadWrite;
  } else if ((mode & 0x3) == fmOpenWrite) {
    access = FileAccess::Write;
  }
  FHandle = FileHandle::Open(
      fileName, access, create ? FileDisposition::CreateAlways : FileDisposition::OpenExisting);
  if (!FHandle.IsValid()) {
    const UnicodeString verb = create ? u"Cannot create file \"" : u"Cannot open file \"";
    throw EFOpenError(verb + fileName + u"\". " + SysErrorMessage(GetLastError()));
  }
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  std::size_t done = 0;
  if (count <= 0) return 0;
  FHandle.Read(buffer, static_cast<std::size_t>(count), done);
  return static_cast<std::int64_t>(done);
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  std::size_t done = 0;
  if (count <= 0) return 0;
  FHandle.Write(buffer, static_cast<std::size_t>(count), done);
  return static_cast<std::int64_t>(done);
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  int whence = SEEK_SET;
  if (origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
  if (origin == TSeekOrigin::soEnd) whence = SEEK_END;
  // Stays -1 unless the handle stores a position.
  std::int64_t position = -1;
  FHandle.Seek(offset, whence, position);
  return position;
}

void TFileStream::SetSize(std::int64_t size) {
  if (!FHandle.Truncate(size)) throw EStreamError(u"Stream write error");
}
