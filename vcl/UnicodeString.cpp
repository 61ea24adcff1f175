/*
 * Maps ASCII letter case, formats integers and splits paths at the last separator, each function
 * returning a new text and leaving its argument unchanged.
 */
#include "UnicodeString.h"

#include <string>

UnicodeString LowerCase(std::u16string_view text) {
  UnicodeString out(text);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

UnicodeString UpperCase(std::u16string_view text) {
  UnicodeString out(text);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return out;
}

UnicodeString IntToStr(std::int64_t value) { return U(std::to_string(value)); }

UnicodeString ExtractFilePath(std::u16string_view path) {
  const std::size_t last = path.find_last_of(u"/\\");
  if (last == std::u16string_view::npos) return {};
  // Keeping the separator lets this result and ExtractFileName's join back into the whole path:
  // "C:\a/b.txt" gives "C:\a/" and "b.txt".
  return UnicodeString(path.substr(0, last + 1));
}

UnicodeString ExtractFileName(std::u16string_view path) {
  const std::size_t last = path.find_last_of(u"/\\");
  return UnicodeString(last == std::u16string_view::npos ? path : path.substr(last + 1));
}
