#pragma once
// What the update engine's message boxes may show: texts that came from outside (a server's
// reply, a path) made printable and short, and boxes for an operating-system error code,
// which add the system's message for the code to the text.

#include <cstddef>
#include <string_view>

#include "vcl/UnicodeString.h"

// The longest text a box shows of outside data, in UTF-16 code units.
constexpr std::size_t BoxTextLimit = 400;

// `bytes` as UTF-8 made printable: invalid sequences become U+FFFD, every control character
// but the line feed and the tab becomes U+FFFD, a carriage return before a line feed is
// dropped, and a text longer than BoxTextLimit is cut there (at a character boundary) and
// ends with "...".
UnicodeString BoxText(std::string_view bytes);
// The same for text the program holds already.
UnicodeString BoxText(const UnicodeString& text);

// A box whose caption is the error code in decimal and whose text is `text`, a line feed and
// the system's message for the code ("There is not enough space on the disk.").
int ShowErrorCodeBox(const UnicodeString& text, unsigned code, unsigned flags);
