#pragma once
// A plain rectangle of its Color with its Caption centred, optionally framed by a one-pixel
// bevel. The form uses one, hidden, only for its rectangle.

#include <memory>

#include "TFont.h"
#include "TGraphicControl.h"

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TGraphicControl {
 public:
  explicit TPanel(TComponent* owner);

  const UnicodeString& Caption() const { return FCaption; }
  void SetCaption(const UnicodeString& caption);
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut bevel);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  // Owned by the panel; changing it repaints the panel.
  TFont* Font() const { return FFont.get(); }

 protected:
  void Paint() override;

 private:
  UnicodeString FCaption;
  TBevelCut FBevelOuter = bvRaised;
  TColor FColor = clBtnFace;
  std::unique_ptr<TFont> FFont;
};
