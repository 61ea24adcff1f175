#pragma once
// files.xml as publish writes it: one entry a line, attributes in the order path, size,
// hash, timestamp, once, after an optional self entry. The root element carries the highest
// stamp this tree ever issued, `highest-stamp`, in the stamps' own form (the double's bit
// pattern in 16 hexadecimal digits): files removed since may have held it, and a client may
// have stored it, so the next publish, also into a fresh folder, stamps changed files above
// it. The launcher reads only the entries.

#include <string>
#include <string_view>
#include <vector>

#include "Units/file_utils.h"

std::string ManifestText(const File* self, const std::vector<File>& entries, double highestStamp);

// The root's highest-stamp of a files.xml, or 0 when it has none (or cannot be read).
double HighestStampOf(std::string_view xml);

// The stamp as files.xml writes it.
std::string StampText(double stamp);
