#pragma once
// The user's locale-aware comparison of texts with its ignore-case flag, as the system's own
// comparison call makes it (CompareStringEx with NORM_IGNORECASE on Windows; the environment's
// locale, its case mapping and collation, on POSIX systems, with the plain "C" locale taken as
// C.UTF-8). Texts that the locale ties but that differ once case-folded are ordered by their
// folded code units, so only texts equal but for case compare equal.

#include "Text.h"

// Negative, 0 or positive as `a` sorts before, with or after `b`.
int CompareTextIgnoreCase(const UnicodeString& a, const UnicodeString& b);
