#pragma once
// The byte stream of the class library: read, write and seek with 64-bit positions.
// `Read` and `Write` move as many bytes as they can and return the count; `ReadBuffer`
// and `WriteBuffer` raise EStreamError unless every byte moved.

#include <cstdint>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;

  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(std::int64_t size) = 0;

  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  // Copies `count` bytes from `source` at its position; 0 copies all of it from the start.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);

  std::int64_t Position();
  void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  std::int64_t Size();
};
