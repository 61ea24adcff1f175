#pragma once
// files.xml as publish writes it: one entry a line, attributes in the order path, size,
// hash, timestamp, once, sha256, length, after an optional self entry. The root element carries the
// highest stamp this tree ever issued, `highest-stamp`, in the stamps' own form (the double's
// bit pattern in 16 hexadecimal digits): files removed since may have held it, and a client
// may have stored it, so the next publish, also into a fresh folder, stamps changed files
// above it. The launcher reads the entries; one that holds the operator's key also reads
// `version` on the root and every entry's `sha256` (Units/Manifest.h). The version grows with
// every publish, so that such a launcher refuses an older manifest replayed to it.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Units/file_utils.h"

// An entry's `sha256` is written when its record carries one.
std::string ManifestText(const File* self, const std::vector<File>& entries, double highestStamp,
                         std::uint64_t version);

// The root's highest-stamp of a files.xml, or 0 when it has none (or cannot be read).
double HighestStampOf(std::string_view xml);
// The root's version of a files.xml, or 0 when it has none (or cannot be read).
std::uint64_t VersionOf(std::string_view xml);
// The sha256 of every entry of a files.xml that has a valid one, by the entry's path.
std::map<UnicodeString, std::array<std::uint8_t, 32>> Sha256sOf(std::string_view xml);

// The stamp as files.xml writes it.
std::string StampText(double stamp);
