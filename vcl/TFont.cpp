/*
 * Holds a font's values and announces each change through one private notifier. Size is not
 * stored: it is worked out from the height.
 */
#include "TFont.h"

namespace {
// Rounded to the nearest, halves away from zero, as the platform's scaling rounds.
int Scale(int value, int numerator, int denominator) {
  // Widened before multiplying, so a large value does not overflow int.
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}
}  // namespace

void TFont::SetName(const UnicodeString& name) {
  FName = name;
  Changed();
}

void TFont::SetHeight(int height) {
  FHeight = height;
  Changed();
}

int TFont::Size() const { return -Scale(FHeight, 72, 96); }

// For 8 points: (768 + 36) / 72 = 11, stored as -11; Size turns that back into 8.
void TFont::SetSize(int points) { SetHeight(-Scale(points, 96, 72)); }

void TFont::SetColor(TColor color) {
  FColor = color;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  FStyle = style;
  Changed();
}

void TFont::SetQuality(TFontQuality quality) {
  FQuality = quality;
  Changed();
}

void TFont::Assign(const TFont& source) {
  // The fields are set directly, not through the setters, so OnChange comes once, with all values
  // in place.
  FName = source.FName;
  FHeight = source.FHeight;
  FColor = source.FColor;
  FStyle = source.FStyle;
  FQuality = source.FQuality;
  Changed();
}

void TFont::Changed() {
  if (OnChange) OnChange(this);
}
