#pragma once
// The system's texts as the wide calls take them. UTF-16 is what both sides hold (wchar_t has
// 16 bits on Windows), so a conversion is a copy of the code units; a text that reaches a call
// as a C string ends at its first NUL.

#include <string>

#include "platform/Text.h"

inline std::wstring WideText(const UnicodeString& text) {
  return std::wstring(text.begin(), text.end());
}

inline UnicodeString FromWide(const wchar_t* text, std::size_t length) {
  return UnicodeString(text, text + length);
}
