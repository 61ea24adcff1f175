/*
 * Keeps one 64-bit number in a file beside the launcher's data and lets it only grow: the caller
 * reads the value first and hands it back as `stored` when storing a new one.
 */
#include "ManifestVersion.h"

#include <bit>
#include <cstring>

#include "Units/StoredTimestamp.h"
#include "platform/FileApi.h"
#include "vcl/TFileStream.h"

static_assert(std::endian::native == std::endian::little,
              "the version file holds the value in the machine's own (little-endian) layout");

UnicodeString ManifestVersionPath(const UnicodeString& launcherFolder,
                                  const UnicodeString& gamePath) {
  return DataFolder(launcherFolder, gamePath) + u"manifest-version.dat";
}

std::uint64_t ReadManifestVersion(const UnicodeString& path) {
  if (!FileExists(path)) return 0;
  TFileStream stream(path, fmOpenRead | fmShareDenyNone);
  // Zeroed because Read may deliver fewer than 8 bytes: a file of the two bytes 05 01 reads as
  // 0x0105, that is 261.
  std::uint8_t bytes[8] = {};
  stream.Read(bytes, sizeof bytes);
  std::uint64_t version = 0;
  std::memcpy(&version, bytes, sizeof bytes);
  return version;
}

void StoreManifestVersion(const UnicodeString& path, std::uint64_t stored, std::uint64_t version) {
  if (version <= stored) return;
  TFileStream stream(path, fmCreate);
  stream.WriteBuffer(&version, sizeof version);
}
