#pragma once
// The family names of the faces in a TrueType or OpenType font file, or in a collection of
// them, as the system's font mapper matches a requested face: the 'name' table's family name
// (name id 1) for Windows (platform 3), US English when the table has it, else the first.
// Fonts registered from memory cannot be listed by the system, so a text renderer that wants
// them as fallbacks reads their names from the bytes it registers.
//
// The bytes are outside data: every offset and length is checked against the bytes there
// before it is used; a face whose tables do not fit gives no name, and a name is given once.

#include <cstddef>
#include <vector>

#include "Text.h"

std::vector<UnicodeString> FontFaceNames(const void* data, std::size_t size);
