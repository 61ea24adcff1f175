#pragma once
// A font as controls and canvases name it: face name, height, colour, style and quality.
// Height follows the platform's convention: negative is the pixel height of the em (what a
// font's point size gives), positive the height of the whole character cell (ascent plus
// descent), 0 the renderer's default. Every change raises OnChange, so a label repaints.

#include "TColor.h"
#include "TObject.h"
#include "UnicodeString.h"

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4 };
using TFontStyles = unsigned;

// fqClearType and fqAntialiased both give smooth grey edges here; fqNonAntialiased hard ones.
enum class TFontQuality { fqDefault, fqNonAntialiased, fqAntialiased, fqClearType };

class TFont : public TObject {
 public:
  TFont() = default;

  const UnicodeString& Name() const { return FName; }
  void SetName(const UnicodeString& name);
  int Height() const { return FHeight; }
  void SetHeight(int height);
  // Points at 96 pixels per inch: Size 8 is Height -11.
  int Size() const;
  void SetSize(int points);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles style);
  TFontQuality Quality() const { return FQuality; }
  void SetQuality(TFontQuality quality);

  // Takes the other font's values (not its OnChange), then raises OnChange.
  void Assign(const TFont& source);

  TNotifyEvent OnChange;

 private:
  void Changed();

  UnicodeString FName = u"Tahoma";
  int FHeight = -11;
  TColor FColor = clBlack;
  TFontStyles FStyle = 0;
  TFontQuality FQuality = TFontQuality::fqDefault;
};
