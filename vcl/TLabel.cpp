#include "TLabel.h"

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {}

void TLabel::SetCaption(const UnicodeString& caption) {
  FCaption = caption;
  Repaint();
}
