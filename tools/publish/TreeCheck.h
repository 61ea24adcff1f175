#pragma once
// publish --verify: checks a published tree against its files.xml. Every entry's .bz2 (and
// the self entry's) must be there with the size files.xml gives, decode as exactly one
// bzip2 stream with nothing after it, and give the bytes whose MD5 (and SHA-256, for an
// entry that carries one) files.xml gives. The streams are checked on `jobs` threads (0: one
// per core). The signature is not checked: `openssl pkeyutl -verify` does that
// (server/README.md).

#include <array>
#include <cstdint>
#include <string>

// Returns the exit code: 0 every entry checks, 1 some do not or files.xml cannot be read
// (each told on stderr with its path).
int VerifyTree(const std::string& tree, unsigned jobs);

struct TStreamCheck {
  std::array<std::uint8_t, 16> md5{};     // of the decoded bytes
  std::array<std::uint8_t, 32> sha256{};  // of the decoded bytes
  std::int64_t size = 0;                  // bytes of the .bz2 file
  std::int64_t length = 0;                // bytes it decodes to
  std::string problem;                 // empty when the file is one whole bzip2 stream
};

// Decodes the .bz2 file `path` in pieces, never holding more than a piece of it.
TStreamCheck CheckStream(const std::string& path);
