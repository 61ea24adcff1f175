#include "TLabel.h"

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
  int x = 0;
  if (FAlignment != taLeftJustify) {
    const int spare = Width() - canvas.TextWidth(FCaption);
    x = FAlignment == taRightJustify ? spare : spare / 2;
  }
  canvas.TextRect(ClientRect(), x, 0, FCaption);
}
