#pragma once
// A line of text on a form: its Caption in its Font, aligned left, right or centred within the
// label and drawn from the label's top, or raised as far as needed to keep the glyphs' ink
// inside the label (the control below it would otherwise cut their descenders). A label that is not
// Transparent fills itself with its Color first; a transparent one leaves what lies beneath. Text
// that does not fit is cut at the label's edges. The window reads a label's Tag for its own
// bookkeeping (the status line's row number).

#include <memory>

#include "TFont.h"
#include "TGraphicControl.h"

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* owner);

  const UnicodeString& Caption() const { return FCaption; }
  // Stores the text and repaints the label.
  void SetCaption(const UnicodeString& caption);

  // Owned by the label; changing it repaints the label.
  TFont* Font() const { return FFont.get(); }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment alignment);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool transparent);

 protected:
  void Paint() override;

 private:
  UnicodeString FCaption;
  std::unique_ptr<TFont> FFont;
  TAlignment FAlignment = taLeftJustify;
  TColor FColor = clBtnFace;
  bool FTransparent = false;
};
