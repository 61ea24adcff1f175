/*
 * Holds a control's place and state and turns changes to them into repaints by the parent.
 * Inserting and removing go through the parent, which keeps its list and this control's FParent in
 * agreement. The input hooks here only pass on to handlers that are set.
 */
#include "TControl.h"

#include <algorithm>

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  // No repaint here: the parent may itself be half destroyed.
  if (FParent != nullptr) FParent->RemoveControl(this);
}

void TControl::SetParent(TControlParent* parent) {
  if (parent == FParent) return;
  if (FParent != nullptr) {
    TControlParent* old = FParent;
    // Removal clears FParent, hence the saved pointer, and must come before the repaint so that
    // the old parent composes the area without this control.
    old->RemoveControl(this);
    old->RepaintRect(BoundsRect());
  }
  if (parent != nullptr) parent->InsertControl(this);
  Repaint();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  const TRect old = BoundsRect();
  FLeft = left;
  FTop = top;
  FWidth = std::max(0, width);
  FHeight = std::max(0, height);
  if (FParent != nullptr) {
    // One repaint covers both places: moving a control 20 wide from left 10 to 30 recomposes
    // columns 10 to 50.
    FParent->RepaintRect(old.Union(BoundsRect()));
  }
}

void TControl::SetVisible(bool visible) {
  FVisible = visible;
  Repaint();
}

void TControl::SetEnabled(bool enabled) {
  FEnabled = enabled;
  Repaint();
}

void TControl::Repaint() {
  if (FParent != nullptr) {
    // Visibility is not tested here, because a control just hidden needs the parent to paint over
    // it.
    FParent->RepaintRect(BoundsRect());
  } else if (FVisible) {
    PaintControl(nullptr, BoundsRect());
  }
}

void TControl::PaintControl(TBitmap*, const TRect&) {}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

TRect TControl::HitRect() const { return FHitArea ? FHitArea->Offset(FLeft, FTop) : BoundsRect(); }

bool TControl::MouseWheel(TShiftState /*shift*/, int /*wheelDelta*/, int /*x*/, int /*y*/) {
  return false;
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}
