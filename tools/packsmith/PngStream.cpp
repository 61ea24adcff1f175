/*
 * Copies the bytes into a memory stream, lets the picture class decode from there, and takes the
 * position the stream is left at as the PNG's length.
 */
#include "PngStream.h"

#include "tools/common/TArguments.h"
#include "vcl/TMemoryStream.h"

std::size_t DecodePng(const std::uint8_t* bytes, std::size_t size, const std::string& what,
                      TPngImage& image) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes, static_cast<std::int64_t>(size));
  stream.SetPosition(0);
  try {
    image.LoadFromStream(stream);
  } catch (const EPngError& error) {
    // Callers such as ShowIcon catch only TToolError, so the decoder's own error type ends here.
    throw TToolError(what + " is not a PNG the launcher can read: " + error.what());
  }
  return static_cast<std::size_t>(stream.Position());
}

std::size_t PngLength(const std::uint8_t* bytes, std::size_t size, const std::string& what) {
  TPngImage image;
  return DecodePng(bytes, size, what, image);
}
