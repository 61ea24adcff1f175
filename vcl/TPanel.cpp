/*
 * Paints in layers: the fill, then the bevel over its edges, then the caption on top. Setters only
 * store a value and ask for a repaint.
 */
#include "TPanel.h"

namespace {
constexpr TColor BevelLight = clWhite;
constexpr TColor BevelShadow = 0xA0A0A0;
}  // namespace

TPanel::TPanel(TComponent* owner) : TGraphicControl(owner), FFont(std::make_unique<TFont>()) {
  FFont->OnChange = [this](TObject*) { Repaint(); };
  SetBounds(0, 0, 185, 41);
}

void TPanel::SetCaption(const UnicodeString& caption) {
  FCaption = caption;
  Repaint();
}

void TPanel::SetBevelOuter(TBevelCut bevel) {
  FBevelOuter = bevel;
  Repaint();
}

void TPanel::SetColor(TColor color) {
  FColor = color;
  Repaint();
}

void TPanel::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush.Color = FColor;
  canvas.FillRect(ClientRect());
  if (FBevelOuter != bvNone) {
    // Light on the top and left edges makes the panel look raised; swapping the two colours makes
    // it look sunken.
    const TColor topLeft = FBevelOuter == bvRaised ? BevelLight : BevelShadow;
    const TColor bottomRight = FBevelOuter == bvRaised ? BevelShadow : BevelLight;
    canvas.Brush.Color = topLeft;
    canvas.FillRect({0, 0, Width(), 1});
    canvas.FillRect({0, 0, 1, Height()});
    canvas.Brush.Color = bottomRight;
    // Drawn last, these edges own the top-right and bottom-left corners.
    canvas.FillRect({0, Height() - 1, Width(), Height()});
    canvas.FillRect({Width() - 1, 0, Width(), Height()});
  }
  if (FCaption.empty()) return;
  canvas.Font.Assign(*FFont);
  // Width 185 and text 60 wide give x = 62; a wider caption gets a negative x.
  const int x = (Width() - canvas.TextWidth(FCaption)) / 2;
  const int y = (Height() - canvas.TextHeight(FCaption)) / 2;
  canvas.TextRect(ClientRect(), x, y, FCaption);
}
