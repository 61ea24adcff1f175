#pragma once
// Helpers on the system's UTF-16 text.

#include <cstdint>
#include <string_view>

#include "platform/Text.h"

// ASCII-only case mapping, as the system's hexadecimal and switch texts need.
UnicodeString LowerCase(std::u16string_view text);
UnicodeString UpperCase(std::u16string_view text);
UnicodeString IntToStr(std::int64_t value);
// Text from a literal or other ASCII/UTF-8 bytes.
inline UnicodeString U(std::string_view utf8) { return Utf8ToUnicode(utf8); }
// The directory part of a path: everything up to and including its last "/" or "\" (both
// separate folders in the system's paths); the empty text when it has neither.
UnicodeString ExtractFilePath(std::u16string_view path);
// The last component of a path: everything after its last "/" or "\"; the whole text when it
// has neither.
UnicodeString ExtractFileName(std::u16string_view path);
