#pragma once
// One font file opened with FreeType, for the captions drawn into button pictures. Text is
// rendered glyph by glyph from the character map (grey-scale anti-aliasing, light hinting,
// pair kerning where the font has it) into a mask cut to the ink.

#include <memory>
#include <string>

#include "tools/skinart/TMask.h"

namespace skinart {

class TFontFace {
 public:
  // Throws std::runtime_error when the file cannot be opened as a font.
  explicit TFontFace(const std::string& path);
  ~TFontFace();
  TFontFace(const TFontFace&) = delete;
  TFontFace& operator=(const TFontFace&) = delete;

  std::string FamilyName() const;

  // The ink of `text` at `pixelSize` pixels per em, with `tracking` extra pixels after every
  // glyph. Throws std::runtime_error for a character the font lacks, so a caption never
  // silently shows a missing-glyph box.
  TMask Render(const std::u32string& text, int pixelSize, int tracking = 0) const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
  std::string FPath;
};

}  // namespace skinart
