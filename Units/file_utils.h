#pragma once
// File records of the installation, their order in the manifest set, the hash text
// conversion and the path text conversions.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vcl/UnicodeString.h"

struct File {
  bool critical = false;
  bool once = false;
  UnicodeString path;
  std::array<std::uint8_t, 16> hash{};
  // The SHA-256 of the content, which only a signed manifest carries (and must carry): the
  // stream writer and the self-update check it beside `hash` when it is there.
  std::optional<std::array<std::uint8_t, 32>> sha256;
  std::int64_t size = 0;
  double timestamp = 0.0;
  // The decoded length in bytes when the manifest gives it ("length"), -1 when it does not.
  std::int64_t length = -1;

  // The default record: the manifest's "no self entry" and the work list's end marker.
  File() = default;
  // From a parsed manifest entry. The hash text must hold 32 hexadecimal digits (either
  // case); only its first 32 characters are read.
  File(bool critical, bool once, UnicodeString path, const UnicodeString& hashText,
       std::int64_t size, double timestamp);

  // Sets `hash` from exactly 32 hexadecimal digits of either case; otherwise raises
  // "Invalid hash: " followed by the whole text and leaves `hash` as it was.
  void HashFromText(const UnicodeString& text);
};

// True when `text` is exactly 32 hexadecimal digits of either case.
bool IsHashText(const UnicodeString& text);

// Exactly 2 * bytes.size() hexadecimal digits of either case into `bytes`, the first digit of
// a pair the high nibble; false for any other text, leaving `bytes` as it was.
bool BytesFromHex(std::string_view text, std::span<std::uint8_t> bytes);
// The bytes as lower-case hexadecimal digits, two a byte.
std::string HexFromBytes(std::span<const std::uint8_t> bytes);

// The manifest set's order (ManifestSet.h): paths compared without regard to case in the user's
// locale, the empty path first. Paths that compare equal are one key. Paths that the locale's
// collation ties but that differ after case folding are ordered by their folded code units,
// so two different files never share a key.
struct PathLess {
  bool operator()(const File& a, const File& b) const;
};
int ComparePaths(const UnicodeString& a, const UnicodeString& b);

constexpr std::size_t MaxPathUnits = 8191;
constexpr std::size_t MaxPathBytes = 4095;

// UTF-8 to text. A result of more than 8191 UTF-16 code units is cut at a character
// boundary to at most that and shown in a "Too long: " warning box; the cut text is returned.
UnicodeString Utf8ToPath(std::string_view utf8);
// Text to UTF-8. A result of more than 4095 bytes is cut at a character boundary to at
// most that and shown in the same kind of box; the cut bytes are returned.
std::string PathToUtf8(const UnicodeString& path);
