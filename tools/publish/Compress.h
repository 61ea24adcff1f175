#pragma once
// One file of the game folder into its server form: a single bzip2 stream (block size 9,
// the size the launcher's batch requests use too) and the MD5 and SHA-256 digests of the
// original bytes, all computed in one pass over the file.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

struct Compressed {
  std::array<std::uint8_t, 16> md5{};
  std::array<std::uint8_t, 32> sha256{};
  std::int64_t size = 0;    // bytes of the .bz2
  std::int64_t length = 0;  // bytes of the original: what the stream decodes to
};

// Reads `source`, writes its bzip2 stream to `target` (created or truncated) and adds every
// byte read to `progress`. Raises std::runtime_error naming the file on any failure; a
// failed `target` may be left behind for the caller to remove.
Compressed CompressFile(const std::string& source, const std::string& target,
                        std::atomic<std::int64_t>& progress);
