#pragma once
// A stream over a file. Opening or creating raises EFOpenError with the path and the
// operating system's reason; a failed read or write returns a short count, and the
// buffer calls of TStream turn that into EStreamError.

#include "TStream.h"
#include "UnicodeString.h"
#include "platform/FileApi.h"

#include <cstdint>

enum : std::uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

class TFileStream : public TStream {
 public:
  TFileStream(const UnicodeString& fileName, std::uint16_t mode);

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t size) override;

  const UnicodeString& FileName() const { return FFileName; }

 private:
  UnicodeString FFileName;
  FileHandle FHandle;
};
