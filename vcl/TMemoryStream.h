#pragma once
// A stream over a growable byte buffer that it owns. `Memory` gives direct access to the
// bytes; it stays valid until the next change of size.

#include "TStream.h"

#include <cstdint>
#include <vector>

class TMemoryStream : public TStream {
 public:
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t size) override;

  void Clear();
  std::uint8_t* Memory() { return FBytes.data(); }
  const std::uint8_t* Memory() const { return FBytes.data(); }
  std::int64_t Size() const { return static_cast<std::int64_t>(FBytes.size()); }
  using TStream::Size;

 private:
  std::vector<std::uint8_t> FBytes;
  std::int64_t FPosition = 0;
};
