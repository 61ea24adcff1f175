#pragma once
// The probes print what they saw as JSON; texts go out as ASCII with \u escapes, so a test
// compares them without caring about the terminal's encoding.

#include "platform/Text.h"

#include <cstdio>
#include <string>

inline std::string Json(const UnicodeString& text) {
  std::string out = "\"";
  for (const char16_t unit : text) {
    if (unit == u'"' || unit == u'\\') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
      out += escaped;
    }
  }
  return out + "\"";
}
