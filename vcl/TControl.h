#pragma once
// A visible element placed on a parent (TControlParent) at Left, Top with Width x Height.
//
// Painting: a control draws only when its parent asks (`PaintControl`), into the parent's
// back buffer. `Repaint` and `Invalidate` both recompose the control's rectangle of the
// parent at once; a control without a parent just runs its own painting with nowhere to draw.
//
// Mouse: the form does the hit testing and calls the hooks below on the control under the
// pointer, with coordinates relative to the control: `MouseEnter`/`MouseLeave` when the
// pointer comes onto or leaves a visible control, `MouseDown`/`MouseUp` for buttons, and
// `Click` after a left button went down and up on the same enabled control. The hooks raise
// the matching events; controls that react themselves override them and call the base.
// `MouseWheel` has no event: a control that scrolls overrides it.

#include <functional>
#include <optional>

#include "TComponent.h"
#include "TControlParent.h"
#include "TRect.h"
#include "UnicodeString.h"

enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TShiftState = unsigned;
enum : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };

using TMouseEvent =
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TControlParent* Parent() const { return FParent; }
  // Moves the control onto `parent` (nullptr: off any parent), on top of its controls, and
  // repaints what changed.
  void SetParent(TControlParent* parent);

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Negative sizes are stored as 0. Repaints the old and the new rectangle.
  virtual void SetBounds(int left, int top, int width, int height);
  void SetLeft(int left) { SetBounds(left, FTop, FWidth, FHeight); }
  void SetTop(int top) { SetBounds(FLeft, top, FWidth, FHeight); }
  void SetWidth(int width) { SetBounds(FLeft, FTop, width, FHeight); }
  void SetHeight(int height) { SetBounds(FLeft, FTop, FWidth, height); }
  // In the parent's coordinates.
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  // Where the pointer finds the control, in the parent's coordinates: its bounds, or the area
  // given to SetHitArea (relative to the control's top-left corner), which may reach beyond
  // them so that a small control is easy to hit. What the control draws does not change.
  TRect HitRect() const;
  void SetHitArea(const TRect& area) { FHitArea = area; }
  TRect ClientRect() const { return {0, 0, FWidth, FHeight}; }

  bool Visible() const { return FVisible; }
  void SetVisible(bool visible);
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool enabled);

  void Repaint();
  void Invalidate() { Repaint(); }

  // The text the form shows in a tooltip while the pointer rests on the control, when
  // ShowHint is on; an empty hint shows nothing.
  const UnicodeString& Hint() const { return FHint; }
  void SetHint(const UnicodeString& hint) { FHint = hint; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool show) { FShowHint = show; }

  // Called by the parent: draw into `target` (the parent's back buffer, nullptr when there is
  // no parent) without touching pixels outside `clip` (parent coordinates).
  virtual void PaintControl(TBitmap* target, const TRect& clip);

  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void Click();
  // The wheel turned over the control by `wheelDelta` (120 a notch, positive away from the
  // user); true when the control used it.
  virtual bool MouseWheel(TShiftState shift, int wheelDelta, int x, int y);
  virtual void MouseEnter();
  virtual void MouseLeave();

  TNotifyEvent OnClick;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;

 private:
  friend class TControlParent;

  TControlParent* FParent = nullptr;  // borrowed; detaches this control when it goes first
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;
  bool FVisible = true;
  bool FEnabled = true;
  UnicodeString FHint;
  bool FShowHint = false;
  std::optional<TRect> FHitArea;
};
