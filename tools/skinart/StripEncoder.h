#pragma once
// The animation strip an image button plays: the frames stacked top to bottom in one RGBA
// picture. Band 0 holds frame 0 as it is, and its alpha serves every frame; band k holds, for
// each colour byte, frame k XOR frame k - 1, so an unchanged pixel is stored as zero and the
// strip compresses well. The alpha of bands 1 and later is never read; it repeats band 0's so
// the strip still looks like the button's shape when viewed.

#include <cstdint>
#include <vector>

namespace skinart {

using TRgbaFrame = std::vector<std::uint8_t>;  // width x height straight RGBA bytes

// Throws std::invalid_argument for no frames, a frame of the wrong size, or a frame whose
// alpha differs from frame 0's (the button would show frame 0's alpha in its place).
TRgbaFrame EncodeStrip(const std::vector<TRgbaFrame>& frames, int width, int height);

}  // namespace skinart
