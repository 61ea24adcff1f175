#pragma once
// One-buffer bzip2 compression of a request body.

#include <cstddef>
#include <string>

// The bzip2 stream of `length` bytes at `data`. Raises Exception when the input is larger
// than the library's one-buffer interface takes (4 GiB).
std::string Bz2Compress(const void* data, std::size_t length, int blockSize100k, int verbosity,
                        int workFactor);
