#pragma once
// Writes 8-bit truecolour PNG files: RGBA (colour type 6) or, for pictures that must be
// opaque, RGB (colour type 2). No ancillary chunks, so every reader shows the bytes as given.

#include <cstdint>
#include <string>
#include <vector>

namespace skinart {

enum class TPngChannels { Rgb = 3, Rgba = 4 };

// Throws std::runtime_error when the file cannot be written or the buffer has the wrong size.
void WritePng(const std::string& path, int width, int height, TPngChannels channels,
              const std::vector<std::uint8_t>& pixels);

}  // namespace skinart
