#pragma once
// Contextual shaping of Arabic text into the presentation forms of Unicode, in visual order
// (left to right as drawn). The generator renders glyph by glyph from a font's character map,
// so the joining forms are chosen here: every letter takes its isolated, final, initial or
// medial form from its neighbours, and lam followed by an alef becomes one ligature.
// Only Arabic letters and spaces are expected; other characters pass through unchanged and
// break the joining, and the whole text is reversed (no mixed-direction runs).

#include <string>

namespace skinart {

std::u32string ShapeArabic(const std::u32string& logical);

}  // namespace skinart
