/*
 * Turns a PngSpec into PNG bytes with libpng, and decodes such bytes with TPngImage. WritePng
 * first packs the samples into rows as the format stores them, then hands the rows to libpng,
 * while Append collects the output in a vector. MakePng and SolidPng only prepare samples from
 * 0xAARRGGBB values and pass them through WritePng and ReadPng.
 */
#include "PngFixture.h"

#include <png.h>

#include <stdexcept>

#include "vcl/TMemoryStream.h"

namespace {

void Append(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// With a null flush callback libpng would use its default one, which takes the I/O pointer for a
// FILE*; here it is a vector.
void Flush(png_structp) {}

int Channels(int colorType) {
  switch (colorType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
  }
  throw std::invalid_argument("colour type");
}

}  // namespace

std::vector<std::uint8_t> WritePng(const PngSpec& picture) {
  const int channels = Channels(picture.colorType);
  // Rounds up to whole bytes: 5 samples of 2 bits are 10 bits, and (10 + 7) / 8 gives 2.
  const size_t rowBytes = (static_cast<size_t>(picture.width) * channels * picture.bitDepth + 7) / 8;
  std::vector<std::vector<std::uint8_t>> rows(static_cast<size_t>(picture.height),
                                              std::vector<std::uint8_t>(rowBytes, 0));
  for (int y = 0; y < picture.height; ++y) {
    for (int i = 0; i < picture.width * channels; ++i) {
      // at() raises out_of_range when there are too few samples, before libpng is started; extra
      // ones are ignored.
      const unsigned v = picture.samples.at(static_cast<size_t>(y) * picture.width * channels + i);
      auto& row = rows[static_cast<size_t>(y)];
      if (picture.bitDepth == 16) {
        // PNG stores 16-bit samples high byte first.
        row[i * 2] = static_cast<std::uint8_t>(v >> 8);
        row[i * 2 + 1] = static_cast<std::uint8_t>(v);
      } else if (picture.bitDepth == 8) {
        row[i] = static_cast<std::uint8_t>(v);
      } else {
        const int bit = i * picture.bitDepth;
        // The first sample takes the highest bits: at depth 2, sample 1 starts at bit 2 and is
        // shifted left by 8 - 2 - 2 = 4. A value must fit the depth, or it spills into its
        // neighbour's bits.
        row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - picture.bitDepth - bit % 8));
      }
    }
  }
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("libpng failed");
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colorType,
               picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // Stops before an incomplete last triple: 7 bytes give two entries.
  for (size_t i = 0; i + 2 < picture.palette.size(); i += 3) {
    palette.push_back({picture.palette[i], picture.palette[i + 1], picture.palette[i + 2]});
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!picture.paletteAlpha.empty()) {
    png_set_tRNS(png, info, picture.paletteAlpha.data(), static_cast<int>(picture.paletteAlpha.size()),
                 nullptr);
  }
  png_write_info(png, info);
  std::vector<png_bytep> rowPointers;
  for (auto& row : rows) rowPointers.push_back(row.data());
  // Makes every pass of an interlaced picture itself, so the rows are always passed whole.
  png_write_image(png, rowPointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TPngImage MakePng(int width, int height, const std::vector<std::uint32_t>& argb, bool alpha) {
  PngSpec picture{width, height, alpha ? 6 : 2, 8, {}, {}, {}};
  for (std::uint32_t c : argb) {
    picture.samples.push_back((c >> 16) & 0xFF);
    picture.samples.push_back((c >> 8) & 0xFF);
    picture.samples.push_back(c & 0xFF);
    if (alpha) picture.samples.push_back(c >> 24);
  }
  return ReadPng(WritePng(picture));
}

TPngImage SolidPng(int width, int height, std::uint32_t argb, bool alpha) {
  return MakePng(width, height,
                 std::vector<std::uint32_t>(static_cast<size_t>(width) * height, argb), alpha);
}

TPngImage ReadPng(const std::vector<std::uint8_t>& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // Writing left the position behind the last byte; decoding has to start at the first.
  stream.SetPosition(0);
  TPngImage image;
  image.LoadFromStream(stream);
  return image;
}
