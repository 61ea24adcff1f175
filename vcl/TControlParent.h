#pragma once
// What holds controls and gives them a surface: a form, or in tests a bare surface.
//
// The parent owns a 32-bit back buffer in its client coordinates. Its controls paint straight
// into it; nothing is buffered per control. `RepaintRect` recomposes a part of the buffer:
// it fills it with `BackgroundColor`, paints every visible control that meets it, bottom to
// top in insertion order, each clipped to the part, and then reports the part through
// `BackBufferChanged`, where a window schedules presenting it. Controls ask for this through
// `TControl::Repaint`/`Invalidate`, so a control whose picture shrinks or gains transparent
// pixels never leaves its old pixels behind.
//
// The parent does not own its controls (their owner component does); a control leaves its
// parent when it is destroyed, and a parent that goes first detaches the controls it holds.

#include <vector>

#include "TBitmap.h"
#include "TColor.h"
#include "TRect.h"

class TControl;

class TControlParent {
 public:
  TControlParent() = default;
  TControlParent(const TControlParent&) = delete;
  TControlParent& operator=(const TControlParent&) = delete;
  virtual ~TControlParent();

  // The surface the controls paint into; 32 bits per pixel.
  virtual TBitmap& BackBuffer() = 0;
  virtual TColor BackgroundColor() const { return clBtnFace; }
  // The pixels inside `rect` changed; the default does nothing.
  virtual void BackBufferChanged(const TRect& rect);

  void RepaintRect(const TRect& rect);

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int index) const { return FControls.at(static_cast<size_t>(index)); }
  // The topmost visible control whose hit rectangle (TControl::HitRect) holds the point, or
  // nullptr; for mouse routing.
  TControl* ControlAtPos(int x, int y) const;

 protected:
  // A control has just left this parent (moved elsewhere or destroyed); forms forget it.
  virtual void ControlRemoved(TControl* control);

 private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

  std::vector<TControl*> FControls;  // borrowed, bottom first
};
