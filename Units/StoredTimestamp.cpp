/*
 * Carries one double from run to run: the read seeds the caller's variable, and the write compares
 * against that same variable, so reading comes first or an older list could replace a newer value.
 */
#include "StoredTimestamp.h"

#include "platform/FileApi.h"
#include "vcl/TFileStream.h"

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "data.dat holds the value in the machine's own (little-endian) layout");

UnicodeString DataFolder(const UnicodeString& launcherFolder, const UnicodeString& gamePath) {
  // "bin\game.exe" gives index 3, so "bin\" is appended to the launcher folder; a forward slash
  // does not count as a separator here.
  const std::size_t last = gamePath.find_last_of(u"\\:");
  const UnicodeString directory =
      last == UnicodeString::npos ? UnicodeString() : gamePath.substr(0, last + 1);
  return launcherFolder + directory;
}

UnicodeString DataFilePath(const UnicodeString& launcherFolder, const UnicodeString& gamePath) {
  return DataFolder(launcherFolder, gamePath) + u"data.dat";
}

void ReadStoredTimestamp(const UnicodeString& path, double& storedTimestamp) {
  if (!FileExists(path)) return;
  TFileStream stream(path, fmOpenRead | fmShareDenyNone);
  std::uint8_t bytes[8] = {};
  stream.Read(bytes, sizeof bytes);  // a shorter file fills only the low bytes
  std::memcpy(&storedTimestamp, bytes, sizeof bytes);
}

void WriteStoredTimestamp(const std::vector<File>& workList, double& storedTimestamp,
                          const UnicodeString& path) {
  if (workList.empty()) return;
  double largest = workList.front().timestamp;
  for (const File& file : workList) {
    if (file.timestamp > largest) largest = file.timestamp;
  }
  // Negated so that a NaN on either side also returns here; a list whose largest stamp merely
  // equals the stored one leaves the file alone.
  if (!(largest > storedTimestamp)) return;
  TFileStream stream(path, fmCreate);
  stream.WriteBuffer(&largest, sizeof largest);
  storedTimestamp = largest;
}
