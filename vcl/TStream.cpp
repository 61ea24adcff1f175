/*
 * Builds whole-buffer transfers, copying and size queries on the virtual Read, Write and Seek.
 */
#include "TStream.h"

#include "Exception.h"

#include <algorithm>
#include <vector>

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EStreamError(u"Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError(u"Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    // Size restores the position it finds, so copying starts at 0.
    source.SetPosition(0);
    count = source.Size();
  }
  if (count <= 0) return 0;
  constexpr std::int64_t Chunk = 1 << 16;
  std::vector<char> buffer(static_cast<std::size_t>(std::min(count, Chunk)));
  std::int64_t left = count;
  while (left > 0) {
    const std::int64_t n = std::min(left, Chunk);
    // A source that ends early raises here, after earlier chunks have already been written.
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

std::int64_t TStream::Position() { return Seek(0, TSeekOrigin::soCurrent); }

std::int64_t TStream::Size() {
  // Measuring moves the stream to its end, so the position is saved first and put back afterwards.
  const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}
