/*
 * Turns the text of a table file into a map from row id to UTF-16 text, one line at a time. Each
 * line is cut at its first tab; the left part is parsed as a number, the right part is unescaped
 * byte by byte and then converted. The first malformed line ends the whole parse with an
 * exception.
 */
#include "StringTable.h"

#include <charconv>

#include "platform/Text.h"
#include "tools/common/TArguments.h"

std::map<std::uint16_t, std::u16string> ParseStringTable(std::string_view file,
                                                         const std::string& fileName) {
  std::map<std::uint16_t, std::u16string> rows;
  std::size_t lineNumber = 0;
  while (!file.empty()) {
    ++lineNumber;
    const std::size_t newline = file.find('\n');
    std::string_view line = file.substr(0, newline);
    file = newline == std::string_view::npos ? std::string_view() : file.substr(newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;

    const auto fail = [&](const std::string& what) {
      throw TToolError(fileName + ":" + std::to_string(lineNumber) + ": " + what);
    };
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) fail("expected <id><tab><text>");
    const std::string_view idText = line.substr(0, tab);
    unsigned id = 0;
    const auto [end, error] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    // from_chars stops at the first character that is not a digit, so "12x" is caught by the end
    // check and not read as 12. "70000" parses but fails the range check, which keeps the later
    // cast to 16 bits lossless.
    if (idText.empty() || error != std::errc() || end != idText.data() + idText.size() ||
        id > 0xFFFF) {
      fail("the row id '" + std::string(idText) + "' is not a number in 0-65535");
    }

    std::string text;
    const std::string_view escaped = line.substr(tab + 1);
    for (std::size_t i = 0; i < escaped.size(); ++i) {
      if (escaped[i] != '\\') {
        text.push_back(escaped[i]);
        continue;
      }
      // A backslash that ends the line gives NUL here, which no case matches, so it fails like an
      // unknown escape.
      const char next = i + 1 < escaped.size() ? escaped[i + 1] : '\0';
      switch (next) {
        case 't': text.push_back('\t'); break;
        case 'n': text.push_back('\n'); break;
        case 'r': text.push_back('\r'); break;
        case '\\': text.push_back('\\'); break;
        default: fail("unknown escape; write \"\\\\\" for a backslash");
      }
      ++i;
    }
    std::u16string unicode = Utf8ToUnicode(text);
    // The round trip must give back the same bytes; a difference means the conversion had to
    // change something.
    if (UnicodeToUtf8(unicode) != text) fail("the text is not UTF-8");
    if (!rows.emplace(static_cast<std::uint16_t>(id), std::move(unicode)).second) {
      fail("row " + std::to_string(id) + " appears twice");
    }
  }
  return rows;
}
