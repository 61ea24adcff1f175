/*
 * Builds and recognises the names of the launcher's own files. StagedNameFor derives a name from
 * the target's path and JournalNameFor extends it; the Is functions test a bare file name, while
 * HoldsOwnName tests each part of a path. Both sides must agree on prefix, digit count and suffix.
 */
#include "LauncherNames.h"

#include <cstdint>

namespace {

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

bool IsOwnName(std::u16string_view name) {
  if (name.size() < OwnNamePrefix.size()) return false;
  for (std::size_t i = 0; i < OwnNamePrefix.size(); ++i) {
    // Only the name is folded, so OwnNamePrefix itself must be in lower case.
    if (LowerAscii(name[i]) != OwnNamePrefix[i]) return false;
  }
  return true;
}

bool HoldsOwnName(std::u16string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = start;
    while (end < path.size() && path[end] != u'\\' && path[end] != u'/') ++end;
    if (IsOwnName(path.substr(start, end - start))) return true;
    // For "a\b" the parts start at 0 and 2; then start is 4, past the size of 3, and the loop
    // ends.
    start = end + 1;
  }
  return false;
}

bool IsStagedName(std::u16string_view name) {
  if (name.size() != OwnNamePrefix.size() + 16 || !IsOwnName(name)) return false;
  for (const char16_t c : name.substr(OwnNamePrefix.size())) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

bool IsJournalName(std::u16string_view name) {
  // The suffix test comes first, so the subtraction cannot wrap on a shorter name.
  return name.ends_with(JournalSuffix) &&
         IsStagedName(name.substr(0, name.size() - JournalSuffix.size()));
}

UnicodeString StagedNameFor(const UnicodeString& target) {
  // FNV-1a over the path's code units: stable across runs and systems, which a staged file
  // that is resumed later relies on.
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char16_t unit : target) {
    // Low byte first on every machine: u'A' feeds 0x41, then 0x00.
    for (const unsigned byte : {unit & 0xFFu, static_cast<unsigned>(unit) >> 8}) {
      hash ^= byte;
      hash *= 0x100000001b3u;
    }
  }
  static constexpr char16_t Digits[] = u"0123456789abcdef";
  UnicodeString name(OwnNamePrefix);
  // Shifts 60 down to 0 give 16 digits with leading zeros kept, the length IsStagedName demands.
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back(Digits[(hash >> shift) & 0xF]);
  const auto slash = target.find_last_of(u"\\/");
  return slash == UnicodeString::npos ? name : target.substr(0, slash + 1) + name;
}

UnicodeString JournalNameFor(const UnicodeString& stagedName) {
  return stagedName + UnicodeString(JournalSuffix);
}
