#pragma once
// A control without a window of its own that draws itself in `Paint` on `Canvas`. While
// `Paint` runs, the canvas is the parent's back buffer with (0, 0) at the control's top-left
// corner, clipped to the control and to the part being recomposed; outside a paint (or
// without a parent) the canvas draws nothing.

#include "TCanvas.h"
#include "TControl.h"

class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* owner);

  TCanvas& Canvas() { return FCanvas; }
  void PaintControl(TBitmap* target, const TRect& clip) override;

 protected:
  virtual void Paint() {}

 private:
  TCanvas FCanvas;
};
