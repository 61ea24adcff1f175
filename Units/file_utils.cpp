/*
 * Converts hexadecimal text to bytes and back and paths between UTF-8 and UTF-16, and orders file
 * records. The hex readers share one digit decoder, whose -1 marks a non-digit. Path conversions
 * shorten an over-long result instead of failing, after a box showing the uncut text. Records are
 * ordered by path alone, whatever their hash or size.
 */
#include "file_utils.h"

#include "platform/MessageBox.h"
#include "platform/TextCompare.h"
#include "vcl/Exception.h"

namespace {

int Nibble(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

void WarnTooLong(const UnicodeString& text) {
  MessageBox(nullptr, u"Too long: \"" + text + u"\"", u"Warning", MB_ICONWARNING);
}

}  // namespace

File::File(bool critical, bool once, UnicodeString path, const UnicodeString& hashText,
           std::int64_t size, double timestamp)
    : critical(critical), once(once), path(std::move(path)), size(size), timestamp(timestamp) {
  // Unlike HashFromText, this loop rejects nothing: bytes without a full digit pair stay zero, and
  // the mask turns a non-digit's -1 into 15, so "G1" is stored as 0xF1.
  for (std::size_t k = 0; k < hash.size() && 2 * k + 1 < hashText.size(); ++k) {
    const int high = Nibble(hashText[2 * k]);
    const int low = Nibble(hashText[2 * k + 1]);
    hash[k] = static_cast<std::uint8_t>(((high & 0xF) << 4) | (low & 0xF));
  }
}

void File::HashFromText(const UnicodeString& text) {
  // Checked before the first write, so a throw leaves no half-filled hash and the loop needs no
  // mask.
  if (!IsHashText(text)) throw Exception(u"Invalid hash: " + text);
  for (std::size_t k = 0; k < hash.size(); ++k) {
    hash[k] = static_cast<std::uint8_t>((Nibble(text[2 * k]) << 4) | Nibble(text[2 * k + 1]));
  }
}

bool IsHashText(const UnicodeString& text) {
  if (text.size() != 32) return false;
  for (char16_t c : text) {
    if (Nibble(c) < 0) return false;
  }
  return true;
}

bool BytesFromHex(std::string_view text, std::span<std::uint8_t> bytes) {
  if (text.size() != 2 * bytes.size()) return false;
  // A separate pass over the digits, so a bad one near the end cannot leave `bytes` partly
  // overwritten.
  for (const char c : text) {
    if (Nibble(static_cast<unsigned char>(c)) < 0) return false;
  }
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    bytes[k] = static_cast<std::uint8_t>((Nibble(static_cast<unsigned char>(text[2 * k])) << 4) |
                                         Nibble(static_cast<unsigned char>(text[2 * k + 1])));
  }
  return true;
}

std::string HexFromBytes(std::span<const std::uint8_t> bytes) {
  constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    text.push_back(Digits[byte >> 4]);
    text.push_back(Digits[byte & 0xF]);
  }
  return text;
}

int ComparePaths(const UnicodeString& a, const UnicodeString& b) {
  // Settles empty paths without the locale's comparison: two empty ones give 0, a single one sorts
  // first.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  return CompareTextIgnoreCase(a, b);
}

bool PathLess::operator()(const File& a, const File& b) const {
  return ComparePaths(a.path, b.path) < 0;
}

UnicodeString Utf8ToPath(std::string_view utf8) {
  UnicodeString text = Utf8ToUnicode(utf8);
  if (text.size() <= MaxPathUnits) return text;
  std::size_t cut = MaxPathUnits;
  // Do not split a surrogate pair.
  if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
  WarnTooLong(text);
  text.resize(cut);
  return text;
}

std::string PathToUtf8(const UnicodeString& path) {
  std::string bytes = UnicodeToUtf8(path);
  if (bytes.size() <= MaxPathBytes) return bytes;
  // `bytes[cut]` is the first byte dropped. If a three-byte character starts at index 4094, index
  // 4095 is a continuation byte, so the cut moves to 4094 and the whole character goes.
  std::size_t cut = MaxPathBytes;
  // Back up to the first byte of a character: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
  WarnTooLong(path);
  bytes.resize(cut);
  return bytes;
}
