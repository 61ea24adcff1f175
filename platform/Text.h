#pragma once
// Text at the boundary to the operating system and to libraries. The system's own text is
// UTF-16 (`UnicodeString` counts UTF-16 code units); UTF-8 is used only where a file name,
// a library or a log needs bytes.

#include <string>
#include <string_view>

using UnicodeString = std::u16string;

// Invalid UTF-8 sequences become U+FFFD, one per maximal invalid subpart.
UnicodeString Utf8ToUnicode(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string UnicodeToUtf8(std::u16string_view text);
