#include "TImage.h"

TImage::TImage(TComponent* owner) : TGraphicControl(owner), FPicture(std::make_unique<TPicture>()) {
  FPicture->OnChange = [this](TObject* sender) { PictureChanged(sender); };
  SetBounds(0, 0, 105, 105);
}

void TImage::SetAutoSize(bool autoSize) {
  FAutoSize = autoSize;
  AdjustSize();
}

void TImage::AdjustSize() {
  if (FAutoSize && !FPicture->Empty()) {
    SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());
  }
}

void TImage::PictureChanged(TObject*) {
  const TRect before = BoundsRect();
  AdjustSize();
  // SetBounds repainted already when the size changed.
  if (BoundsRect() == before) Repaint();
}

void TImage::Paint() {
  if (const TGraphic* graphic = FPicture->Graphic(); graphic && !graphic->Empty()) {
    Canvas().Draw(0, 0, *graphic);
  }
}
