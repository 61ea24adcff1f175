/*
 * Copies bytes between callers and a vector at a position that Read, Write and Seek share. The
 * position may lie past the end.
 */
#include "TMemoryStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Inside the stream, Size() must name the const overload: the inherited one seeks, and
// seeking to the end asks for the size again.

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  // Past the end this is 0, so nothing is read. With 10 bytes and position 8, asking for 5 returns
  // 2.
  const std::int64_t available = std::max<std::int64_t>(0, std::as_const(*this).Size() - FPosition);
  const std::int64_t n = std::clamp<std::int64_t>(count, 0, available);
  if (n > 0) std::memcpy(buffer, FBytes.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // Growth zero-fills a gap left by Seek: size 4, position 6 and 3 bytes written give size 9, with
  // bytes 4 and 5 zero.
  if (FPosition + count > std::as_const(*this).Size())
    FBytes.resize(static_cast<std::size_t>(FPosition + count));
  std::memcpy(FBytes.data() + FPosition, buffer, static_cast<std::size_t>(count));
  FPosition += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = FPosition;
  if (origin == TSeekOrigin::soEnd) base = std::as_const(*this).Size();
  FPosition = std::max<std::int64_t>(0, base + offset);
  return FPosition;
}

void TMemoryStream::SetSize(std::int64_t size) {
  FBytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, size)));
  // Shrinking pulls the position back to the new end.
  FPosition = std::min(FPosition, std::as_const(*this).Size());
}

void TMemoryStream::Clear() {
  FBytes.clear();
  FBytes.shrink_to_fit();
  FPosition = 0;
}
