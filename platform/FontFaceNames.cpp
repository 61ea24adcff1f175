/*
 * Reads the family names out of a font file held in memory, either a single font or a collection.
 * The entry point finds where each face's table directory starts, then has the "name" table of
 * each face searched for its family name. All reads go through a bounds-checked view that borrows
 * the caller's bytes, so truncated data yields fewer names or none.
 */
#include "FontFaceNames.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

// Packs four characters in file order, so that "name" becomes 0x6E616D65 and compares directly
// with a big-endian U32. The fifth array element is the terminator.
constexpr std::uint32_t Tag(const char (&name)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

constexpr std::uint16_t WindowsPlatform = 3;
constexpr std::uint16_t FamilyNameId = 1;
constexpr std::uint16_t UsEnglish = 0x409;

// Big-endian reads that refuse to leave the bytes.
class TFontBytes {
 public:
  TFontBytes(const void* data, std::size_t size)
      : FBytes(static_cast<const std::uint8_t*>(data)), FSize(data != nullptr ? size : 0) {}

  // Subtracts rather than adding offset and count, whose sum could wrap. With 10 bytes, offset 8
  // and count 4, the test is 4 <= 2 and fails.
  bool Holds(std::size_t offset, std::size_t count) const {
    return offset <= FSize && count <= FSize - offset;
  }
  std::optional<std::uint16_t> U16(std::size_t offset) const {
    if (!Holds(offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(FBytes[offset] << 8 | FBytes[offset + 1]);
  }
  std::optional<std::uint32_t> U32(std::size_t offset) const {
    const auto high = U16(offset);
    const auto low = U16(offset + 2);
    if (!high || !low) return std::nullopt;
    return static_cast<std::uint32_t>(*high) << 16 | *low;
  }

 private:
  const std::uint8_t* FBytes;
  std::size_t FSize;
};

// The family name of the face whose table directory starts at `face`, if it has one.
std::optional<UnicodeString> FamilyName(const TFontBytes& bytes, std::size_t face) {
  const auto tables = bytes.U16(face + 4);
  if (!tables) return std::nullopt;
  std::size_t table = 0;
  std::size_t tableLength = 0;
  for (std::size_t i = 0; i < *tables; ++i) {
    // Records of 16 bytes follow a 12-byte header, so record 2 of a face at 0 starts at 44.
    const std::size_t record = face + 12 + 16 * i;
    const auto tag = bytes.U32(record);
    const auto offset = bytes.U32(record + 8);
    const auto length = bytes.U32(record + 12);
    if (!tag || !offset || !length) return std::nullopt;
    if (*tag == Tag("name")) {
      // Table offsets count from the start of the data, not from the face, so `face` is not added.
      table = *offset;
      tableLength = *length;
      break;
    }
  }
  if (tableLength == 0 || !bytes.Holds(table, tableLength)) return std::nullopt;
  const auto count = bytes.U16(table + 2);
  const auto storage = bytes.U16(table + 4);
  if (!count || !storage) return std::nullopt;

  std::optional<UnicodeString> chosen;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t record = table + 6 + 12 * i;
    // A count larger than the table ends the loop, keeping a name already chosen.
    if (record + 12 > table + tableLength) break;
    const auto platform = bytes.U16(record);
    const auto language = bytes.U16(record + 4);
    const auto nameId = bytes.U16(record + 6);
    const auto length = bytes.U16(record + 8);
    const auto offset = bytes.U16(record + 10);
    if (!platform || !language || !nameId || !length || !offset) break;
    if (*platform != WindowsPlatform || *nameId != FamilyNameId) continue;
    const std::size_t start = std::size_t{*storage} + *offset;
    // The text is UTF-16, so an odd length is skipped. Staying within the table, already known to
    // lie in the data, also guarantees that the unchecked U16 reads below have a value.
    if (*length % 2 != 0 || start + *length > tableLength) continue;
    const std::size_t text = table + start;
    UnicodeString name;
    for (std::size_t at = text; at < text + *length; at += 2) name.push_back(*bytes.U16(at));
    if (name.empty()) continue;
    // US English wins at once; otherwise the first usable name in another language is kept as the
    // fallback.
    if (*language == UsEnglish) return name;
    if (!chosen) chosen = std::move(name);
  }
  return chosen;
}

}  // namespace

std::vector<UnicodeString> FontFaceNames(const void* data, std::size_t size) {
  const TFontBytes bytes(data, size);
  std::vector<std::size_t> faces;
  const auto tag = bytes.U32(0);
  if (!tag) return {};
  if (*tag == Tag("ttcf")) {
    const auto count = bytes.U32(8);
    // Face offsets start at byte 12, four bytes each; the Holds test stops a count that runs past
    // the data.
    for (std::size_t i = 0; count && i < *count && bytes.Holds(12 + 4 * i, 4); ++i) {
      faces.push_back(*bytes.U32(12 + 4 * i));
    }
  } else {
    faces.push_back(0);
  }
  std::vector<UnicodeString> names;
  for (const std::size_t face : faces) {
    std::optional<UnicodeString> name = FamilyName(bytes, face);
    // Faces of one collection often share a family, so each name is kept once, in order of first
    // appearance.
    if (name && std::find(names.begin(), names.end(), *name) == names.end()) {
      names.push_back(std::move(*name));
    }
  }
  return names;
}
