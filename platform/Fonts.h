#pragma once
// Fonts registered from memory for this process alone, shaped like the platform call the
// launcher makes. The bytes are a whole font file (TrueType or OpenType); they are copied,
// so the caller may free them after the call. Registered faces are found by their family name
// (TFont::Name) until RemoveFontMemResourceEx or the end of the process.

#include "WinTypes.h"

// Returns a non-null handle and the number of faces in `*count`; null when the bytes are no
// usable font, `reserved` is not null, `count` is null, or no back end renders text.
HANDLE AddFontMemResourceEx(const void* data, DWORD size, void* reserved, DWORD* count);
bool RemoveFontMemResourceEx(HANDLE font);
