/*
 * Lends its canvas the target bitmap for one Paint call and takes it back even when Paint throws.
 */
#include "TGraphicControl.h"

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {}

void TGraphicControl::PaintControl(TBitmap* target, const TRect& clip) {
  FCanvas.SetTarget(target);
  FCanvas.SetOrigin(Left(), Top());
  FCanvas.SetClipRect(clip.Intersect(BoundsRect()));
  try {
    Paint();
  } catch (...) {
    FCanvas.SetTarget(nullptr);
    throw;
  }
  FCanvas.SetTarget(nullptr);
}
