/*
 * Decodes PNG data from a stream into a plane of B, G, R bytes and an optional alpha plane, and
 * encodes such planes back. Loading runs through Decode into a Decoded record, which becomes the
 * picture's planes only on success; saving interleaves the planes into rows for Encode. The libpng
 * callbacks reach the stream and the error text through one PngIo record. Copies of a picture
 * share their planes, and methods that hand out writable rows call OwnPlanes first to separate
 * them.
 */
#include "TPngImage.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "TFileStream.h"

namespace {

// libpng reports errors by longjmp. Everything that outlives a jump lives in these records,
// owned by the caller, so the functions that call setjmp hold no object with a destructor.
struct PngIo {
  TStream* stream = nullptr;
  char error[200] = "";
};

// Must not return, as libpng requires. The text is cut to 199 characters, then the jump lands at
// the setjmp in Decode or Encode, which frees the libpng structs and returns false.
void OnPngError(png_structp png, png_const_charp message) {
  auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
  std::snprintf(io->error, sizeof io->error, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// No C++ exception may cross libpng's C frames, so a throwing read is swallowed here and leaves
// `got` at -1. That, like a short read, becomes a PNG error, raised only after the catch block has
// ended.
void ReadFromStream(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  std::int64_t got = -1;
  try {
    got = io->stream->Read(data, static_cast<std::int64_t>(length));
  } catch (...) {
  }
  if (got != static_cast<std::int64_t>(length)) png_error(png, "the PNG data ends early");
}

// Mirrors ReadFromStream: an exception and a short write both end as a PNG error.
void WriteToStream(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  std::int64_t put = -1;
  try {
    put = io->stream->Write(data, static_cast<std::int64_t>(length));
  } catch (...) {
  }
  if (put != static_cast<std::int64_t>(length)) png_error(png, "the PNG could not be written");
}

// Passed to libpng on purpose: given a null flush function it would use its own, which takes the
// I/O pointer for a FILE.
void FlushStream(png_structp) {}

// Pictures larger than this are refused before any pixel memory is taken.
constexpr png_uint_32 MaxSide = 1u << 15;
// Limits the product of the sides: 4096 by 4096 is exactly the limit and passes, while 32768 by
// 1024 has legal sides but is refused.
constexpr std::uint64_t MaxPixels = 1ull << 24;

struct Decoded {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int colorType = 0;
  int bitDepth = 0;
  TPngTransparencyMode mode = ptmNone;
  int channels = 0;
  std::vector<std::uint8_t> color;  // B, G, R per pixel
  std::vector<std::uint8_t> alpha;  // one byte per pixel when channels is 4, else empty
  std::vector<std::uint8_t>
      pixels;  // B, G, R[, A] interleaved: a row, or the whole interlaced picture
  std::vector<png_bytep> rows;
};

// Splits interleaved B, G, R, A pixels into the colour and alpha planes.
void SplitPixels(const std::uint8_t* pixels, std::size_t count, std::uint8_t* color,
                 std::uint8_t* alpha) {
  // Pixel 2, for example, takes its colour from bytes 8 to 10 and its alpha from byte 11.
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(color + i * 3, pixels + i * 4, 3);
    alpha[i] = pixels[i * 4 + 3];
  }
}

// On false, `io.error` holds the reason and `out` may be partly filled, so the caller must discard
// it.
bool Decode(PngIo& io, Decoded& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(io.error, sizeof io.error, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 when first called and non-zero when OnPngError jumps back, so later PNG
  // errors in this function end in this branch.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &io, ReadFromStream);
  png_set_user_limits(png, MaxSide, MaxSide);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.colorType = png_get_color_type(png, info);
  out.bitDepth = png_get_bit_depth(png, info);
  // Multiplied in 64 bits, and tested before the planes are sized from it.
  if (static_cast<std::uint64_t>(out.width) * out.height > MaxPixels) {
    png_error(png, "the PNG is too large");
  }

  if (out.colorType & PNG_COLOR_MASK_ALPHA) {
    out.mode = ptmPartial;
  } else if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    out.mode = ptmBit;
    png_bytep alphas = nullptr;
    int count = 0;
    png_color_16p key = nullptr;
    png_get_tRNS(png, info, &alphas, &count, &key);
    // A palette has one alpha per entry: with only 0 and 255 the mode stays ptmBit, while a single
    // 128 makes it ptmPartial. Grey and RGB files name one transparent colour instead, so they
    // stay ptmBit.
    if (out.colorType == PNG_COLOR_TYPE_PALETTE && alphas != nullptr) {
      for (int i = 0; i < count; ++i) {
        if (alphas[i] != 0 && alphas[i] != 255) out.mode = ptmPartial;
      }
    }
  }

  // Together these requests turn each kind of PNG into 8-bit B, G, R with or without alpha. They
  // must come before png_read_update_info, after which the channel count and row size describe the
  // converted rows.
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to an alpha channel
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Gives 7 for an interlaced picture and 1 for any other.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.channels = png_get_channels(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  // The copying below relies on packed rows without padding, such as 40 bytes for 10 pixels with
  // alpha.
  if ((out.channels != 3 && out.channels != 4) ||
      rowBytes != static_cast<size_t>(out.width) * out.channels) {
    png_error(png, "unexpected PNG layout after conversion");
  }
  const size_t count = static_cast<size_t>(out.width) * out.height;
  out.color.resize(count * 3);
  out.alpha.resize(out.channels == 4 ? count : 0);
  if (passes > 1) {
    // An interlaced picture is put together over several passes: read it whole, then split.
    out.pixels.resize(rowBytes * out.height);
    // Each pass fills in only some of the pixels, so all rows must keep their contents until the
    // last pass.
    out.rows.resize(out.height);
    for (png_uint_32 y = 0; y < out.height; ++y) out.rows[y] = out.pixels.data() + y * rowBytes;
    png_read_image(png, out.rows.data());
    if (out.channels == 3) {
      std::memcpy(out.color.data(), out.pixels.data(), count * 3);
    } else {
      SplitPixels(out.pixels.data(), count, out.color.data(), out.alpha.data());
    }
  } else {
    // Row by row: three-channel rows land in the colour plane as they are.
    out.pixels.resize(out.channels == 4 ? rowBytes : 0);
    for (png_uint_32 y = 0; y < out.height; ++y) {
      std::uint8_t* color = out.color.data() + static_cast<size_t>(y) * out.width * 3;
      if (out.channels == 3) {
        png_read_row(png, color, nullptr);
      } else {
        // One row buffer serves the whole picture; it is split before the next read overwrites it.
        png_read_row(png, out.pixels.data(), nullptr);
        SplitPixels(out.pixels.data(), out.width, color,
                    out.alpha.data() + static_cast<size_t>(y) * out.width);
      }
    }
  }
  // Reads on through the end chunk, so data that breaks off after the last row still counts as an
  // error.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// `rows` must hold `height` pointers to packed rows of B, G, R, plus A when `alpha` is set. The
// caller keeps that memory alive during the call.
bool Encode(PngIo& io, int width, int height, bool alpha, std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(io.error, sizeof io.error, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &io, WriteToStream, FlushStream);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The rows hold blue first while PNG stores red first.
  png_set_bgr(png);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Shares the planes instead of copying pixels; OwnPlanes separates the two pictures at the first
// write.
TPngImage::TPngImage(const TPngImage& other)
    : TGraphic(),
      FWidth(other.FWidth),
      FHeight(other.FHeight),
      FColorType(other.FColorType),
      FBitDepth(other.FBitDepth),
      FTransparencyMode(other.FTransparencyMode),
      FPlanes(other.FPlanes) {}

TPngImage& TPngImage::operator=(const TPngImage& other) {
  if (this == &other) return *this;
  FWidth = other.FWidth;
  FHeight = other.FHeight;
  FColorType = other.FColorType;
  FBitDepth = other.FBitDepth;
  FTransparencyMode = other.FTransparencyMode;
  FPlanes = other.FPlanes;
  return *this;
}

TPngImage::TPngImage(TPngImage&& other) noexcept : TGraphic() { *this = std::move(other); }

// Leaves the source a valid 0 by 0 RGB picture. It gets NoPlanes rather than a null pointer
// because the other methods use FPlanes without a check.
TPngImage& TPngImage::operator=(TPngImage&& other) noexcept {
  if (this == &other) return *this;
  FPlanes = std::exchange(other.FPlanes, NoPlanes());
  FWidth = std::exchange(other.FWidth, 0);
  FHeight = std::exchange(other.FHeight, 0);
  FColorType = std::exchange(other.FColorType, COLOR_RGB);
  FBitDepth = std::exchange(other.FBitDepth, std::uint8_t{8});
  FTransparencyMode = std::exchange(other.FTransparencyMode, ptmNone);
  return *this;
}

// The static pointer counts as a user itself, so a picture holding these planes sees a count of at
// least 2 and OwnPlanes copies them instead of writing into the common empty set.
const std::shared_ptr<TPngImage::TPlanes>& TPngImage::NoPlanes() {
  static const std::shared_ptr<TPlanes> none = std::make_shared<TPlanes>();
  return none;
}

// Call before any write to the pixels. It may replace FPlanes, so pointers taken from the old
// planes no longer belong to this picture.
TPngImage::TPlanes& TPngImage::OwnPlanes() {
  if (FPlanes.use_count() > 1) FPlanes = std::make_shared<TPlanes>(*FPlanes);
  return *FPlanes;
}

// The new picture is black, and fully transparent when it has alpha. It gets fresh planes, so
// copies of the old picture keep their pixels.
void TPngImage::CreateBlank(std::uint8_t colorType, int width, int height) {
  if (colorType != COLOR_RGB && colorType != COLOR_RGBALPHA) {
    throw EPngError(u"Only RGB and RGB with alpha pictures can be created");
  }
  // The signs are tested first because the product is unsigned: -1 by -1 would come out as 1 and
  // pass.
  if (width < 0 || height < 0 || static_cast<std::uint64_t>(width) * height > MaxPixels) {
    throw EPngError(u"Invalid picture size");
  }
  FWidth = width;
  FHeight = height;
  FColorType = colorType;
  FBitDepth = 8;
  auto planes = std::make_shared<TPlanes>();
  planes->color.assign(static_cast<size_t>(width) * height * 3, 0);
  if (colorType == COLOR_RGBALPHA) {
    planes->alpha.assign(static_cast<size_t>(width) * height, 0);
    FTransparencyMode = ptmPartial;
  } else {
    FTransparencyMode = ptmNone;
  }
  FPlanes = std::move(planes);
}

// The members change only after Decode has succeeded, so a failed load leaves the picture as it
// was.
void TPngImage::LoadFromStream(TStream& stream) {
  PngIo io;
  io.stream = &stream;
  Decoded decoded;
  if (!Decode(io, decoded)) throw EPngError(u"Invalid PNG: " + Utf8ToUnicode(io.error));
  FWidth = static_cast<int>(decoded.width);
  FHeight = static_cast<int>(decoded.height);
  // Type and depth describe the file, not the planes: a 16-bit grey file reports 16 here although
  // its planes hold 8-bit B, G, R.
  FColorType = static_cast<std::uint8_t>(decoded.colorType);
  FBitDepth = static_cast<std::uint8_t>(decoded.bitDepth);
  FTransparencyMode = decoded.channels == 4 ? decoded.mode : ptmNone;
  auto planes = std::make_shared<TPlanes>();
  planes->color = std::move(decoded.color);
  planes->alpha = std::move(decoded.alpha);
  FPlanes = std::move(planes);
}

void TPngImage::SaveToStream(TStream& stream) const {
  const std::vector<std::uint8_t>& color = FPlanes->color;
  const std::vector<std::uint8_t>& alpha = FPlanes->alpha;
  // The planes decide the format, not FColorType: a palette picture is written as 8-bit RGB, or as
  // RGB with alpha if it has an alpha plane.
  const int channels = alpha.empty() ? 3 : 4;
  std::vector<std::uint8_t> pixels(static_cast<size_t>(FWidth) * FHeight * channels);
  for (size_t i = 0; i < static_cast<size_t>(FWidth) * FHeight; ++i) {
    std::memcpy(pixels.data() + i * channels, color.data() + i * 3, 3);
    if (channels == 4) pixels[i * 4 + 3] = alpha[i];
  }
  std::vector<png_bytep> rows(static_cast<size_t>(FHeight));
  for (int y = 0; y < FHeight; ++y) {
    rows[static_cast<size_t>(y)] = pixels.data() + static_cast<size_t>(y) * FWidth * channels;
  }
  PngIo io;
  io.stream = &stream;
  if (!Encode(io, FWidth, FHeight, channels == 4, rows)) {
    throw EPngError(u"PNG encoding failed: " + Utf8ToUnicode(io.error));
  }
}

void TPngImage::LoadFromFile(const UnicodeString& path) {
  TFileStream file(path, fmOpenRead);
  LoadFromStream(file);
}

void TPngImage::SaveToFile(const UnicodeString& path) const {
  TFileStream file(path, fmCreate);
  SaveToStream(file);
}

void TPngImage::RemoveTransparency() {
  if (FPlanes->alpha.empty()) return;
  // Separated first, so copies of this picture keep their alpha.
  OwnPlanes().alpha.clear();
  FTransparencyMode = ptmNone;
  // Only types that include alpha change; a palette picture stays one.
  if (FColorType == COLOR_RGBALPHA) FColorType = COLOR_RGB;
  if (FColorType == COLOR_GRAYSCALEALPHA) FColorType = COLOR_GRAYSCALE;
}

void TPngImage::CheckRow(int y) const {
  if (y < 0 || y >= FHeight) throw Exception(u"Scan line index out of range");
}

// Ask for the row again after copying the picture: a pointer taken before would write into planes
// that both then share.
std::uint8_t* TPngImage::Scanline(int y) {
  CheckRow(y);
  return OwnPlanes().color.data() + static_cast<size_t>(y) * FWidth * 3;
}

const std::uint8_t* TPngImage::Scanline(int y) const {
  CheckRow(y);
  return FPlanes->color.data() + static_cast<size_t>(y) * FWidth * 3;
}

std::uint8_t* TPngImage::AlphaScanline(int y) {
  CheckRow(y);
  // Tested before OwnPlanes, so a picture without alpha is not copied for nothing.
  if (FPlanes->alpha.empty()) return nullptr;
  return OwnPlanes().alpha.data() + static_cast<size_t>(y) * FWidth;
}

const std::uint8_t* TPngImage::AlphaScanline(int y) const {
  CheckRow(y);
  if (FPlanes->alpha.empty()) return nullptr;
  return FPlanes->alpha.data() + static_cast<size_t>(y) * FWidth;
}

// Does no range check. In a picture 10 wide, x = 2 and y = 1 give i = 12, so the colour starts at
// byte 36.
TPixel TPngImage::PixelAt(int x, int y) const {
  const size_t i = static_cast<size_t>(y) * FWidth + x;
  const std::uint8_t* c = FPlanes->color.data() + i * 3;
  const std::vector<std::uint8_t>& alpha = FPlanes->alpha;
  return {c[0], c[1], c[2], alpha.empty() ? std::uint8_t{255} : alpha[i]};
}

// Rows are packed: a width of 10 gives strides of 30 and 10. Nothing is copied, so the pointers
// lead into planes that other pictures may share.
TPixelRows TPngImage::Rows() const {
  const std::vector<std::uint8_t>& alpha = FPlanes->alpha;
  return {FPlanes->color.data(), static_cast<std::ptrdiff_t>(FWidth) * 3, 3,
          alpha.empty() ? nullptr : alpha.data(), FWidth};
}

// Cheap even for a large picture, since the copy shares the planes until one side writes.
std::unique_ptr<TGraphic> TPngImage::Clone() const { return std::make_unique<TPngImage>(*this); }
