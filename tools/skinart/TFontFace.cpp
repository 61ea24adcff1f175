/*
 * Opens a font with FreeType and turns a string into one coverage mask. Rendering takes two
 * passes: the first loads each glyph, copies its bitmap and tracks the pen and the ink bounds, and
 * the second adds the copies into a mask of exactly that size. The library and face handles live
 * as long as the object, and rendering changes the face's size and glyph slot even though the
 * method is const.
 */
#include "tools/skinart/TFontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <vector>

namespace skinart {

struct TFontFace::TState {
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
};

TFontFace::TFontFace(const std::string& path) : FState(std::make_unique<TState>()), FPath(path) {
  if (FT_Init_FreeType(&FState->Library) != 0) throw std::runtime_error("FreeType init failed");
  if (FT_New_Face(FState->Library, path.c_str(), 0, &FState->Face) != 0) {
    // The destructor does not run when a constructor throws, so the library has to be released
    // here.
    FT_Done_FreeType(FState->Library);
    throw std::runtime_error("cannot open font " + path);
  }
}

TFontFace::~TFontFace() {
  // The face belongs to the library, so it goes first.
  FT_Done_Face(FState->Face);
  FT_Done_FreeType(FState->Library);
}

std::string TFontFace::FamilyName() const {
  return FState->Face->family_name ? FState->Face->family_name : "";
}

TMask TFontFace::Render(const std::u32string& text, int pixelSize, int tracking) const {
  FT_Face face = FState->Face;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));

  struct TPlaced {
    std::vector<unsigned char> Cover;
    int Left, Top, Width, Rows;
  };
  std::vector<TPlaced> glyphs;
  int penX = 0;
  FT_UInt previous = 0;
  int inkLeft = INT_MAX, inkTop = INT_MAX, inkRight = INT_MIN, inkBottom = INT_MIN;
  for (char32_t c : text) {
    const FT_UInt index = FT_Get_Char_Index(face, c);
    // Index 0 means the font has no such glyph; a space is let through because it needs no ink.
    if (index == 0 && c != U' ')
      throw std::runtime_error("font " + FPath + " lacks U+" + std::to_string(c));
    if (previous && index && FT_HAS_KERNING(face)) {
      FT_Vector kern;
      if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kern) == 0)
        penX += static_cast<int>(kern.x >> 6);
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
      throw std::runtime_error("cannot render a glyph of " + FPath);
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // FreeType measures bitmap_top upwards from the baseline while mask rows run downwards, hence
    // the minus sign.
    TPlaced placed{{},
                   penX + slot->bitmap_left,
                   -slot->bitmap_top,
                   static_cast<int>(bitmap.width),
                   static_cast<int>(bitmap.rows)};
    placed.Cover.resize(static_cast<std::size_t>(placed.Width) * placed.Rows);
    // Rows are copied one by one because pitch, the byte step between rows, may exceed the width.
    // The copy is needed since the next FT_Load_Glyph reuses the slot.
    for (int y = 0; y < placed.Rows; ++y)
      std::copy_n(bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch, placed.Width,
                  placed.Cover.begin() + static_cast<std::ptrdiff_t>(y) * placed.Width);
    // A blank glyph leaves the bounds alone but still moves the pen.
    if (placed.Width > 0 && placed.Rows > 0) {
      inkLeft = std::min(inkLeft, placed.Left);
      inkTop = std::min(inkTop, placed.Top);
      inkRight = std::max(inkRight, placed.Left + placed.Width);
      inkBottom = std::max(inkBottom, placed.Top + placed.Rows);
    }
    glyphs.push_back(std::move(placed));
    // Advances are in 1/64 pixel, and adding 32 rounds to the nearest: 608 (9.5 pixels) becomes
    // 640 >> 6 = 10.
    penX += static_cast<int>((slot->advance.x + 32) >> 6) + tracking;
    previous = index;
  }
  // The bounds keep their starting values when nothing had ink, as for an empty string.
  if (inkLeft > inkRight) return TMask();

  TMask ink(inkRight - inkLeft, inkBottom - inkTop);
  for (const TPlaced& g : glyphs)
    for (int y = 0; y < g.Rows; ++y)
      for (int x = 0; x < g.Width; ++x) {
        float& cell = ink.Ref(g.Left - inkLeft + x, g.Top - inkTop + y);
        // Neighbouring glyphs may overlap, so their sum is capped at full coverage.
        cell = std::min(1.f, cell + g.Cover[static_cast<std::size_t>(y) * g.Width + x] / 255.f);
      }
  return ink;
}

}  // namespace skinart
