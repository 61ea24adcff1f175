#pragma once
// The version of the newest signed manifest this installation accepted, so that an older
// one, genuine but replayed, is refused: "manifest-version.dat" beside "data.dat", exactly 8
// bytes, the version as a little-endian unsigned 64-bit integer. A launcher without a key
// never reads or writes it.

#include <cstdint>

#include "vcl/UnicodeString.h"

// The folder of "data.dat" (DataFolder) followed by "manifest-version.dat".
UnicodeString ManifestVersionPath(const UnicodeString& launcherFolder,
                                  const UnicodeString& gamePath);

// The stored version: 0 when there is no file; a shorter file fills only the low bytes. A
// file that exists but cannot be opened raises EFOpenError.
std::uint64_t ReadManifestVersion(const UnicodeString& path);

// Writes `version` to `path` when it is above `stored` (the value read before); otherwise
// touches nothing. A file that cannot be created or written raises.
void StoreManifestVersion(const UnicodeString& path, std::uint64_t stored, std::uint64_t version);
