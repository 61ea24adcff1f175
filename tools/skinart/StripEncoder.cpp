/*
 * Checks every frame first, then writes the bands in order, each from the untouched input frames
 * rather than from the band before it.
 */
#include "tools/skinart/StripEncoder.h"

#include <stdexcept>

namespace skinart {

TRgbaFrame EncodeStrip(const std::vector<TRgbaFrame>& frames, int width, int height) {
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
  if (frames.empty()) throw std::invalid_argument("a strip needs at least one frame");
  for (const TRgbaFrame& f : frames) {
    // Frame 0 passes this check first, so the alpha comparison below can index it safely.
    if (f.size() != frameBytes) throw std::invalid_argument("frame size differs from the strip's");
    for (std::size_t i = 3; i < frameBytes; i += 4)
      if (f[i] != frames[0][i]) throw std::invalid_argument("frame alpha differs from frame 0's");
  }

  TRgbaFrame strip(frameBytes * frames.size());
  for (std::size_t k = 0; k < frames.size(); ++k) {
    std::uint8_t* band = strip.data() + k * frameBytes;
    for (std::size_t i = 0; i < frameBytes; i += 4) {
      // A red byte going from 200 to 201 is stored as 1; XORing bands 1 to k onto band 0 restores
      // frame k.
      for (std::size_t c = 0; c < 3; ++c)
        band[i + c] = k == 0 ? frames[0][i + c]
                             : static_cast<std::uint8_t>(frames[k][i + c] ^ frames[k - 1][i + c]);
      band[i + 3] = frames[0][i + 3];
    }
  }
  return strip;
}

}  // namespace skinart
