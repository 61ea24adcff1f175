/*
 * Copies the PNG that a program carries among its resources into the user's icon folders and
 * returns the path that SaveShellLink writes as the Icon key. The size folder comes from the
 * picture's own header and the file name from the shortcut's name, so the image is never decoded.
 * A step that fails ends in nullopt, and the shortcut is then written without an icon.
 */
#include "ShortcutIcon.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "DataFolder.h"
#include "ReplaceFile.h"
#include "ResourceContainer.h"

namespace {

// "<width>x<height>" from the PNG's header chunk, which the format puts first; nothing for
// bytes that do not start as a PNG does.
std::optional<std::string> PngSize(const std::vector<std::uint8_t>& png) {
  static const std::uint8_t Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static const std::uint8_t HeaderChunk[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // 33 bytes are the signature (8) and the whole header chunk: length 4, type 4, data 13, checksum
  // 4. The size is tested first, which keeps the compares and the reads below in bounds.
  if (png.size() < 33 || std::memcmp(png.data(), Signature, 8) != 0 ||
      std::memcmp(png.data() + 8, HeaderChunk, 8) != 0) {
    return std::nullopt;
  }
  const auto bigEndian = [&](std::size_t at) {
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
           std::uint32_t{png[at + 2]} << 8 | png[at + 3];
  };
  const std::uint32_t width = bigEndian(16);
  const std::uint32_t height = bigEndian(20);
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
  return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

std::string ShortcutIconName(const UnicodeString& shortcutName) {
  constexpr std::size_t MaxLength = 200;
  std::string name;
  for (const char c : UnicodeToUtf8(shortcutName)) {
    // "_" is not kept either but becomes "_5F", so a typed "_20" cannot pass for an encoded space:
    // "My App" gives "My_20App".
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || (c == '.' && !name.empty());
    char piece[4] = {c, '\0'};
    // Without the cast a negative char would be widened and print as eight digits.
    if (!kept) std::snprintf(piece, sizeof piece, "_%02X", static_cast<unsigned char>(c));
    if (name.size() + std::strlen(piece) > MaxLength) break;
    name += piece;
  }
  return name;
}

std::optional<std::string> InstallShortcutIcon(const UnicodeString& target,
                                               const UnicodeString& shortcutName) {
  ResourceContainer resources;
  try {
    resources = ResourceContainer::ReadAppended(UnicodeToUtf8(target));
  } catch (const ResourceFormatError&) {
    return std::nullopt;
  }
  const ResourceEntry* icon = resources.Find(RT_RCDATA, UnicodeString(ProgramIconName));
  if (icon == nullptr) return std::nullopt;
  const auto size = PngSize(icon->data);
  UnicodeString data;
  if (!size || !GetUserDataFolder(data)) return std::nullopt;

  const std::string folder = UnicodeToUtf8(data) + "/icons/hicolor/" + *size + "/apps";
  std::error_code error;
  // The error code is tested below, not the result, which is also false when the folder already
  // exists.
  std::filesystem::create_directories(folder, error);
  const std::string file = ShortcutIconName(shortcutName) + ".png";
  const std::string_view bytes(reinterpret_cast<const char*>(icon->data.data()), icon->data.size());
  if (error || !ReplaceFileWhole(folder, file, bytes, 0644)) return std::nullopt;
  return folder + "/" + file;
}
