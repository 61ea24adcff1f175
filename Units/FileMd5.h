#pragma once
// The MD5 digest of a whole local file.

#include <array>
#include <cstdint>

#include "vcl/UnicodeString.h"

using Md5Digest = std::array<std::uint8_t, 16>;

// True with the digest of the file at `path` (relative to the working directory). When the
// file cannot be opened: a box with the path as text and the error code as caption, false.
// A read that fails part-way gives false as well: a digest of part of a file would be wrong.
bool FileMd5(const UnicodeString& path, Md5Digest& digest);
