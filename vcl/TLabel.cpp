#include "TLabel.h"

#include <algorithm>

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner), FFont(std::make_unique<TFont>()) {
  FFont->OnChange = [this](TObject*) { Repaint(); };
}

void TLabel::SetCaption(const UnicodeString& caption) {
  FCaption = caption;
  Repaint();
}

void TLabel::SetAlignment(TAlignment alignment) {
  FAlignment = alignment;
  Repaint();
}

void TLabel::SetColor(TColor color) {
  FColor = color;
  Repaint();
}

void TLabel::SetTransparent(bool transparent) {
  FTransparent = transparent;
  Repaint();
}

void TLabel::Paint() {
  TCanvas& canvas = Canvas();
  if (!FTransparent) {
    canvas.Brush.Color = FColor;
    canvas.FillRect(ClientRect());
  }
  if (FCaption.empty()) return;
  canvas.Font.Assign(*FFont);
  const TextExtent extent = canvas.TextExtentOf(FCaption);
  int x = 0;
  if (FAlignment != taLeftJustify) {
    const int spare = Width() - extent.Width;
    x = FAlignment == taRightJustify ? spare : spare / 2;
  }
  // From the label's top, unless the ink would then reach below the label (a font with deep
  // descenders, as Arabic faces have): then raised just enough, never above the label's top.
  int y = 0;
  if (extent.InkBottom > Height()) y = std::max(Height() - extent.InkBottom, -extent.InkTop);
  canvas.TextRect(ClientRect(), x, y, FCaption);
}
