#pragma once
// The string-table text file: the rows that `packsmith strings` puts into a binary.
//
// UTF-8, one row per line: the row id (decimal, 0-65535), one tab, then the row's text to
// the end of the line. In the text "\t" is a tab, "\n" a line break, "\r" a carriage return
// and "\\" a backslash; any other backslash is an error. Empty lines and lines whose first
// character is "#" are skipped; a carriage return before a line's end is dropped, so files
// with CR LF line ends read the same. An id may appear only once.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// Raises TToolError with the line number for a malformed file.
std::map<std::uint16_t, std::u16string> ParseStringTable(std::string_view file,
                                                         const std::string& fileName);
