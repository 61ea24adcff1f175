#pragma once
// PNG files as the verbs that store pictures check them: decoded the way the launcher decodes
// them, so that nothing the launcher cannot show is written into it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vcl/TPngImage.h"

// Decodes the PNG stream at the start of `bytes` into `image` and returns its length; raises
// TToolError naming `what` when it does not decode.
std::size_t DecodePng(const std::uint8_t* bytes, std::size_t size, const std::string& what,
                      TPngImage& image);

// The length of the PNG stream at the start of `bytes`, checked as DecodePng checks it.
std::size_t PngLength(const std::uint8_t* bytes, std::size_t size, const std::string& what);
