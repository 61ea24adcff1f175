#pragma once
// Replacing a small file whole on a POSIX system: the bytes go to a temporary file beside the
// target, which is renamed over it, so a reader sees the old file or the new one and never a
// part.

#include <string>
#include <string_view>

// Replaces "<folder>/<name>" by `bytes` with the permission bits `mode`; false, with nothing
// left behind, when it could not.
bool ReplaceFileWhole(const std::string& folder, const std::string& name, std::string_view bytes,
                      unsigned mode);
