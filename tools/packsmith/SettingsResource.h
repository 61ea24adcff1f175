#pragma once
// The settings resource (RCDATA 64832) as packsmith reads and writes it: the six texts in
// the resource's order, scrambled with the launcher's key table (Units/Settings.h has the
// format). Texts 4 and 5 stay texts here; the launcher turns them into its two switches.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TSettingsField {
  std::string_view option;  // the settings verb's option that sets it, without "--"
  std::string_view argument;
  std::string_view help;
};

// The six texts' options, in the resource's order.
inline constexpr std::array<TSettingsField, 6> SettingsFields = {{
    {"extra", "<text>", "kept in the settings, read by nothing"},
    {"base-url", "<url>", "the update server: http:// or https://, a host, and a final \"/\""},
    {"shortcut", "<name>", "desktop shortcut's name; empty: no shortcut"},
    {"skip-shortcut", "<text>",
     "\"0\" writes the desktop shortcut at every start; any other\ntext (also empty) skips it"},
    {"spare", "<text>", "spare switch, read by nothing"},
    {"game-path", "<path>",
     "the game executable relative to the launcher's folder,\nfolders separated by \"\\\"; "
     "\"data.dat\" goes into its folder"},
}};
inline constexpr std::size_t BaseUrlField = 1;

using TSettingsTexts = std::array<std::u16string, SettingsFields.size()>;

// The resource's bytes as stored (scrambled). Raises TUsageError naming the option of a
// text with more than 65535 code units.
std::vector<std::uint8_t> EncodeSettings(const TSettingsTexts& texts);
// The texts of stored bytes, read as the launcher reads them: a text cut short, and every
// text after it, reads as empty.
TSettingsTexts DecodeSettings(std::span<const std::uint8_t> stored);

// Why the launcher could not use `url` as its base URL, or empty when it can: it must be an
// http:// or https:// address with a host, no blanks, control characters, query or
// fragment, and end with "/" (the launcher appends "files.xml" to it).
std::string BaseUrlProblem(const std::u16string& url);
