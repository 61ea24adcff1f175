/*
 * Turns the settings texts into their stored bytes and back, and judges whether a text can serve
 * as the base URL. Each text is stored as a 16-bit length and that many UTF-16 units, low byte
 * first, with no tag, so its place in the array is all that identifies it. Both directions pass
 * the whole run of bytes through ScrambleSettings.
 */
#include "SettingsResource.h"

#include "Units/Settings.h"
#include "Units/SettingsKey.h"
#include "tools/common/TArguments.h"

std::vector<std::uint8_t> EncodeSettings(const TSettingsTexts& texts) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::u16string& text = texts[i];
    if (text.size() > 0xFFFF) {
      throw TUsageError("'--" + std::string(SettingsFields[i].option) +
                        "' is longer than 65535 code units");
    }
    // A length of 300 (0x012C) is stored as 2C 01.
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    bytes.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    for (const char16_t unit : text) {
      bytes.push_back(static_cast<std::uint8_t>(unit));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
  }
  ScrambleSettings(bytes);
  return bytes;
}

TSettingsTexts DecodeSettings(std::span<const std::uint8_t> stored) {
  // Scrambling works in place, so it gets a copy and the caller's bytes stay as they are.
  std::vector<std::uint8_t> plain(stored.begin(), stored.end());
  ScrambleSettings(plain);
  const std::uint8_t* cursor = plain.data();
  const std::uint8_t* const end = plain.data() + plain.size();
  TSettingsTexts texts;
  for (std::u16string& text : texts) text = ReadField(cursor, end);
  return texts;
}

std::string BaseUrlProblem(const std::u16string& url) {
  std::u16string lower;
  for (const char16_t unit : url) {
    if (unit <= u' ' || unit == 0x7F) return "holds a blank or a control character";
    lower += (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
  }
  std::size_t hostStart = 0;
  if (lower.starts_with(u"http://")) {
    hostStart = 7;
  } else if (lower.starts_with(u"https://")) {
    hostStart = 8;
  } else {
    return "is not an http:// or https:// address";
  }
  if (url.find_first_of(u"?#") != std::u16string::npos) return "has a query or a fragment";
  const std::size_t hostEnd = url.find(u'/', hostStart);
  std::u16string host = url.substr(hostStart, hostEnd - hostStart);
  if (const std::size_t at = host.rfind(u'@'); at != std::u16string::npos) host.erase(0, at + 1);
  if (!host.starts_with(u'[')) {  // a port after the last ":" (not inside an IPv6 address)
    if (const std::size_t colon = host.rfind(u':'); colon != std::u16string::npos) {
      const std::u16string port = host.substr(colon + 1);
      // The digit limit comes before stoi, so the conversion cannot overflow and throw.
      if (port.empty() || port.size() > 5 ||
          port.find_first_not_of(u"0123456789") != std::u16string::npos ||
          std::stoi(std::string(port.begin(), port.end())) > 65535) {
        return "has a bad port";
      }
      host.erase(colon);
    }
  }
  if (host.empty()) return "has no host";
  if (!url.ends_with(u'/')) return "does not end with \"/\"";
  return {};
}
