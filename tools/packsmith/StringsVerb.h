#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "TVerb.h"

// packsmith strings: makes a text file's rows the binary's string table.
extern const TVerb StringsVerb;

// Why the launcher could not show these rows, or empty when it can: a language block that
// lacks a row the launcher reads (Units/LauncherResources.h), or holds it empty.
std::string StringTableProblem(const std::map<std::uint16_t, std::u16string>& rows);
