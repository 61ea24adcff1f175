/*
 * Composes controls into the back buffer and finds the one under a point, both from one list whose
 * order is the stacking order. Painting runs forward through it and hit testing backward, so the
 * control painted last is found first.
 */
#include "TControlParent.h"

#include <algorithm>

#include "TCanvas.h"
#include "TControl.h"

TControlParent::~TControlParent() {
  // Clearing the pointers directly leaves the list untouched during the loop and avoids virtual
  // calls after the derived part is gone.
  for (TControl* control : FControls) control->FParent = nullptr;
}

void TControlParent::BackBufferChanged(const TRect&) {}

void TControlParent::ControlRemoved(TControl*) {}

void TControlParent::RepaintRect(const TRect& rect) {
  TBitmap& buffer = BackBuffer();
  const TRect area = rect.Intersect({0, 0, buffer.Width(), buffer.Height()});
  if (area.IsEmpty()) return;
  TCanvas canvas(&buffer);
  canvas.Brush.Color = BackgroundColor();
  canvas.FillRect(area);
  // A copy: painting must not be disturbed by a control that leaves the parent meanwhile.
  const std::vector<TControl*> controls = FControls;
  for (TControl* control : controls) {
    if (!control->Visible()) continue;
    // An area ending at column 50 and a control starting at 40 leave columns 40 to 50 to paint.
    const TRect clip = area.Intersect(control->BoundsRect());
    if (!clip.IsEmpty()) control->PaintControl(&buffer, clip);
  }
  BackBufferChanged(area);
}

TControl* TControlParent::ControlAtPos(int x, int y) const {
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    if ((*it)->Visible() && (*it)->HitRect().Contains(x, y)) return *it;
  }
  return nullptr;
}

void TControlParent::InsertControl(TControl* control) {
  FControls.push_back(control);
  control->FParent = this;
}

void TControlParent::RemoveControl(TControl* control) {
  FControls.erase(std::remove(FControls.begin(), FControls.end(), control), FControls.end());
  control->FParent = nullptr;
  // The hook runs last, so it sees the control already detached and out of the list.
  ControlRemoved(control);
}
