/*
 * Routes every picture change through AdjustSize, so each ends in one repaint: by SetBounds when
 * the size changes, else by Repaint.
 */
#include "TImage.h"

TImage::TImage(TComponent* owner) : TGraphicControl(owner), FPicture(std::make_unique<TPicture>()) {
  FPicture->OnChange = [this](TObject* sender) { PictureChanged(sender); };
  SetBounds(0, 0, 105, 105);
}

void TImage::SetAutoSize(bool autoSize) {
  FAutoSize = autoSize;
  AdjustSize();
}

bool TImage::AdjustSize() {
  // An empty picture leaves the bounds alone, so clearing it does not shrink the control to
  // nothing.
  if (!FAutoSize || FPicture->Empty()) return false;
  if (FPicture->Width() == Width() && FPicture->Height() == Height()) return false;
  SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());  // repaints
  return true;
}

void TImage::PictureChanged(TObject*) {
  if (!AdjustSize()) Repaint();
}

void TImage::Paint() {
  if (const TGraphic* graphic = FPicture->Graphic(); graphic && !graphic->Empty()) {
    Canvas().Draw(0, 0, *graphic);
  }
}
