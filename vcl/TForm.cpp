/*
 * Runs a frameless window from two pixel buffers: controls paint the back buffer, and the screen
 * buffer with its input shape is derived from it. Changes gather in a dirty region; Flush derives
 * those pixels, moves the region to the unpresented one and hands it to the platform window, at
 * once or through a paced callback. Pointer and key reports come in from that window, pass through
 * Dispatch where a message exists for them, and end at a control or at the form's own move.
 * Without a window system the buffers and shape still work.
 */
#include "TForm.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <set>

#include "Exception.h"
#include "TApplication.h"
#include "TControl.h"
#include "WindowApi.h"
#include "platform/EventLoop.h"

namespace {

// Presentations of one form come at most this often; changes in between are gathered.
constexpr std::chrono::milliseconds FrameInterval{16};

// Addresses of the forms now alive: the constructor adds, the destructor removes. FromHandle looks
// a handle up here before it uses it.
std::set<const void*>& LiveForms() {
  static std::set<const void*> forms;
  return forms;
}

TMouseButton ToMouseButton(PointerButton button) {
  switch (button) {
    case PointerButton::Left: return mbLeft;
    case PointerButton::Right: return mbRight;
    case PointerButton::Middle: return mbMiddle;
  }
  return mbLeft;
}

unsigned ButtonBit(PointerButton button) {
  switch (button) {
    case PointerButton::Left: return ssLeft;
    case PointerButton::Right: return ssRight;
    case PointerButton::Middle: return ssMiddle;
  }
  return 0;
}

// The spans of `region` on row `y`, or nullptr when the row holds none.
const std::vector<TRegion::Span>* RowSpans(const TRegion& region, int y) {
  const auto& bands = region.Bands();
  // Finds the first band that ends below y, which relies on the bands running from top to bottom.
  // With bands 0 to 10 and 20 to 30, y = 15 finds the second, whose Top of 20 lies past y, so the
  // row is empty.
  const auto band =
      std::upper_bound(bands.begin(), bands.end(), y,
                       [](int value, const TRegion::Band& b) { return value < b.Bottom; });
  if (band == bands.end() || band->Top > y) return nullptr;
  return &band->Spans;
}

}  // namespace

TForm::TForm(TComponent* owner)
    : TComponent(owner),
      FBuffer(0, 0, pf32bit),
      FCanvas(&FBuffer),
      FScreen(0, 0, pf32bit),
      FAlive(std::make_shared<TForm*>(this)) {
  LiveForms().insert(static_cast<const void*>(this));
}

TForm::~TForm() {
  *FAlive = nullptr;
  // Callbacks still queued share FAlive and find nullptr in it from here on. The hint timer goes
  // early too, because its handler holds a plain pointer to this form.
  if (FPresentTimer != 0) StopTimer(FPresentTimer);
  FHintTimer.reset();
  LiveForms().erase(static_cast<const void*>(this));
  Application->FormDestroyed(this);
  FWindow.reset();
}

TForm::TBuildScope::~TBuildScope() {
  // Only the scope that brings the count to 0 composes the form; until then BackBuffer hands
  // controls the empty surface.
  if (--FForm.FBuilding == 0) FForm.RepaintRect({0, 0, FForm.Width(), FForm.Height()});
}

void TForm::HoldPaintingUntilCreated() {
  // A second call must not count again, since AfterConstruction gives back one hold only.
  if (FHeldUntilCreated) return;
  FHeldUntilCreated = true;
  ++FBuilding;
}

void TForm::AfterConstruction() {
  if (FCreated) return;
  // Set before the handler runs, so that a SetVisible(true) inside OnCreate shows the form there
  // and then, and a move dispatches WM_MOVE.
  FCreated = true;
  if (OnCreate) {
    try {
      // An error from the handler ends here, so the hold below is still released and a visible
      // form still shown.
      OnCreate(this);
    } catch (...) {
      Application->HandleException();
    }
  }
  if (FHeldUntilCreated) {
    FHeldUntilCreated = false;
    // If a TBuildScope is still open the count stays above 0, and the end of that scope repaints
    // instead.
    if (--FBuilding == 0) RepaintRect({0, 0, FWidth, FHeight});
  }
  if (FVisible) Show();
}

HWND TForm::Handle() {
  HandleNeeded();
  // The handle is the address of the TForm itself. The class has several bases, so a handle made
  // from a base pointer could differ and would not be found in LiveForms.
  return static_cast<HWND>(this);
}

TForm* TForm::FromHandle(HWND handle) {
  // Looked up as a bare address, so a handle of a destroyed form gives nullptr without its memory
  // being touched.
  if (handle == nullptr || LiveForms().count(handle) == 0) return nullptr;
  return static_cast<TForm*>(handle);
}

std::uintptr_t TForm::NativeHandle() const {
  return FWindow != nullptr ? FWindow->NativeHandle() : 0;
}

// May leave FWindow null when there is no window system, so callers test it afterwards. Geometry,
// caption and icon set earlier are handed over here.
void TForm::HandleNeeded() {
  if (FWindow != nullptr) return;
  IWindowSystem* system = WindowSystem();
  if (system == nullptr) return;
  IPlatformWindow* owner = nullptr;
  TForm* mainForm = Application->MainForm();
  if (Application->MainFormOnTaskBar && mainForm != nullptr && mainForm != this) {
    // The owner's window has to exist before this one is created. The test against `this` above
    // keeps the main form from asking itself.
    mainForm->HandleNeeded();
    owner = mainForm->FWindow.get();
  }
  FWindow = system->CreateWindow(*this, owner);
  FWindow->SetGeometry(FLeft, FTop, FWidth, FHeight);
  FWindow->SetCaption(FCaption);
  if (FIcon != nullptr) {
    FWindow->SetIcon({FIcon->ScanLine(0), FIcon->Width(), FIcon->Height(), FIcon->Width() * 4});
  }
  // The new window gets every pixel and its shape with the next presentation (Show brings it
  // at once).
  FShapeChanged = true;
  FUnpresented = TRegion(TRect{0, 0, FWidth, FHeight});
  SchedulePresent();
}

void TForm::SetBounds(int left, int top, int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  const bool moved = left != FLeft || top != FTop;
  const bool resized = width != FWidth || height != FHeight;
  // Without this, setting the same position again would dispatch another WM_MOVE.
  if (!moved && !resized) return;
  FLeft = left;
  FTop = top;
  if (resized) {
    FShape = FShape.Combine(TRegion(TRect{0, 0, width, height}), TRegionOp::And);
    FWidth = width;
    FHeight = height;
    FBuffer.SetSize(width, height);
    FScreen.SetSize(width, height);
    // Pending rectangles are cut to the new size, because Flush uses them to address scan lines
    // and columns of the resized buffers.
    const TRegion inside(TRect{0, 0, width, height});
    FDirty = FDirty.Combine(inside, TRegionOp::And);
    FUnpresented = FUnpresented.Combine(inside, TRegionOp::And);
    if (FLayered != nullptr) FLayered->SetSize(width, height);
    RepaintRect({0, 0, width, height});
    // Needed besides the repaint: BackBufferChanged ignores a layered form, and while the form is
    // being built controls do not paint into FBuffer.
    MarkDirty({0, 0, width, height});
  }
  if (FWindow != nullptr) {
    // The new size's pixels first, so the window never shows a stale picture at its new size.
    if (resized) Flush();
    FWindow->SetGeometry(FLeft, FTop, FWidth, FHeight);
  }
  // Comes last, so an override of Dispatch finds the position, the buffers and the window already
  // in agreement.
  if (moved && FCreated) {
    TMessage message{WM_MOVE, 0, MAKELPARAM(FLeft, FTop), 0};
    Dispatch(message);
  }
}

void TForm::SetCaption(const UnicodeString& caption) {
  FCaption = caption;
  if (FWindow != nullptr) FWindow->SetCaption(caption);
}

void TForm::SetColor(TColor color) {
  FColor = color;
  RepaintRect({0, 0, FWidth, FHeight});
}

void TForm::SetTransparentColor(bool on) {
  FTransparentColor = on;
  // The back buffer does not depend on this setting, so only the screen pixels are derived again
  // and no control repaints.
  MarkDirty({0, 0, FWidth, FHeight});
}

void TForm::SetTransparentColorValue(TColor color) {
  FTransparentColorValue = color;
  MarkDirty({0, 0, FWidth, FHeight});
}

void TForm::SetVisible(bool visible) {
  if (visible) {
    if (FCreated) {
      Show();
    } else {
      FVisible = true;  // shown at the end of AfterConstruction
    }
  } else {
    Hide();
  }
}

void TForm::Show() {
  FVisible = true;
  if (!FShown) {
    FShown = true;
    IWindowSystem* system = WindowSystem();
    // Done before the window is made, and on the first showing only. A 400 by 300 form on a 1920
    // by 1080 screen lands at 760, 390.
    if (FPosition == poScreenCenter && system != nullptr) {
      const WindowRect screen = system->ScreenRect();
      SetBounds(screen.Left + (screen.Right - screen.Left - FWidth) / 2,
                screen.Top + (screen.Bottom - screen.Top - FHeight) / 2, FWidth, FHeight);
    }
  }
  HandleNeeded();
  if (FWindow != nullptr) {
    // Presents the pixels before the window appears, so it does not open with an outdated picture.
    Flush();
    FWindow->SetVisible(true);
  }
}

// Also ends a move or press in progress: a button released later finds no capture and raises no
// Click.
void TForm::Hide() {
  FVisible = false;
  SetHover(nullptr);
  FMoving = false;
  FCapture = nullptr;
  FButtons = 0;
  if (FWindow != nullptr) FWindow->SetVisible(false);
}

void TForm::SetEnabled(bool enabled) {
  FEnabled = enabled;
  // FButtons is left alone, since PointerUp clears its bit on a disabled form as well.
  if (!enabled) {
    FMoving = false;
    FCapture = nullptr;
  }
}

void TForm::Close() {
  Hide();
  if (Application->MainForm() == this) Application->Terminate();
}

void TForm::Minimize() {
  if (FWindow != nullptr) FWindow->Minimize();
}

void TForm::SetExStyle(LONG style) {
  FExStyle = style;
  MarkDirty({0, 0, FWidth, FHeight});
}

void TForm::SetWindowRegion(std::unique_ptr<TRegion> region) {
  FRegion = std::move(region);
  MarkDirty({0, 0, FWidth, FHeight});
}

void TForm::SetLayeredPicture(TBitmap premultiplied) {
  // UpdateScreen copies four bytes per pixel from this picture at the form's own coordinates, so
  // another format or size would be read out of bounds. SetBounds keeps the size equal later.
  if (premultiplied.PixelFormat() != pf32bit || premultiplied.Width() != FWidth ||
      premultiplied.Height() != FHeight) {
    throw Exception(u"Layered picture does not fit the window");
  }
  FLayered = std::make_unique<TBitmap>(std::move(premultiplied));
  MarkDirty({0, 0, FWidth, FHeight});
  Flush();  // a layered window shows its new picture at once
}

void TForm::BackBufferChanged(const TRect& rect) {
  // A layered form shows its layered picture, which the back buffer does not change.
  if ((FExStyle & WS_EX_LAYERED) == 0) MarkDirty(rect);
}

void TForm::MarkDirty(const TRect& rect) {
  const TRect part = rect.Intersect({0, 0, FWidth, FHeight});
  if (part.IsEmpty()) return;
  FDirty = FDirty.Combine(TRegion(part), TRegionOp::Or);
  SchedulePresent();
}

void TForm::SchedulePresent() {
  // One callback at a time is enough, as Flush takes everything gathered so far. Without a window
  // the dirty region simply grows until HandleNeeded schedules.
  if (FPresentScheduled || FWindow == nullptr) return;
  FPresentScheduled = true;
  // Captures the shared pointer rather than `this`, so the callback may outlive the form.
  auto present = [alive = FAlive] {
    if (TForm* form = *alive) form->ScheduledPresent();
  };
  const auto since = std::chrono::steady_clock::now() - FLastPresent;
  if (since >= FrameInterval) {
    PostToMainThread(std::move(present));
    return;
  }
  // Rounded up so the timer does not aim short of the frame: 5.7 ms after the last presentation,
  // 10.3 ms remain and the timer gets 11.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(FrameInterval - since);
  FPresentTimer = StartTimer(static_cast<unsigned>(wait.count()), std::move(present));
}

void TForm::ScheduledPresent() {
  // The timer serves one presentation. Clearing the id keeps the destructor from stopping it
  // again.
  if (FPresentTimer != 0) {
    StopTimer(FPresentTimer);
    FPresentTimer = 0;
  }
  // Cleared before Flush so that later changes can schedule anew. If a direct Flush came first,
  // nothing is left and nothing is presented.
  FPresentScheduled = false;
  Flush();
}

bool TForm::UpdateScreen(const TRect& rect) {
  const bool layered = (FExStyle & WS_EX_LAYERED) != 0;
  // Blue lies in the low byte to match B, G, R, A pixels read as one little-endian number: red
  // 0x11, green 0x22, blue 0x33 give 0x112233.
  const std::uint32_t key = GetBValue(FTransparentColorValue) |
                            (std::uint32_t{GetGValue(FTransparentColorValue)} << 8) |
                            (std::uint32_t{GetRValue(FTransparentColorValue)} << 16);
  const bool keyed = !layered && FTransparentColor;
  // Whether a pixel started or stopped showing (its alpha became or stopped being 0): only
  // then can the input shape change.
  std::uint32_t flipped = 0;
  // Writes one pixel and notes whether its alpha crossed between zero and nonzero. From 255 to 0
  // sets `flipped`; from 128 to 255 leaves it.
  const auto store = [&flipped](std::uint8_t* at, std::uint32_t value) {
    std::uint32_t old;
    std::memcpy(&old, at, 4);
    flipped |= static_cast<std::uint32_t>((old >> 24 == 0) != (value >> 24 == 0));
    std::memcpy(at, &value, 4);
  };
  for (int y = rect.Top; y < rect.Bottom; ++y) {
    std::uint8_t* out = FScreen.ScanLine(y);
    const std::uint8_t* in = nullptr;
    if (!layered) {
      in = FBuffer.ScanLine(y);
    } else if (FLayered != nullptr) {
      in = FLayered->ScanLine(y);
    }
    // Pixels outside the region's spans on this row show nothing.
    const std::vector<TRegion::Span>* spans = FRegion != nullptr ? RowSpans(*FRegion, y) : nullptr;
    std::size_t next = 0;
    int spanLeft = FRegion == nullptr ? rect.Left : rect.Right;
    int spanRight = rect.Right;
    // Moves to the next span that reaches into `rect`, cut to it. For columns 10 to 50 and spans 0
    // to 5 and 20 to 30, the first is skipped and the second gives 20 to 30; after that both ends
    // stand at 50, which clears the rest of the row and ends the loop below.
    const auto nextSpan = [&] {
      spanLeft = spanRight = rect.Right;
      for (; spans != nullptr && next < spans->size(); ++next) {
        const TRegion::Span& span = (*spans)[next];
        if (span.Right <= rect.Left) continue;
        spanLeft = std::clamp(span.Left, rect.Left, rect.Right);
        spanRight = std::min(span.Right, rect.Right);
        ++next;
        return;
      }
    };
    if (FRegion != nullptr) nextSpan();
    int x = rect.Left;
    while (x < rect.Right) {
      for (; x < spanLeft; ++x) store(out + static_cast<std::ptrdiff_t>(x) * 4, 0);
      for (; x < spanRight; ++x) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * 4;
        std::uint32_t pixel = 0;
        // A layered form that has no picture yet keeps 0 here and shows nothing.
        if (in != nullptr) std::memcpy(&pixel, in + at, 4);
        // A layered picture keeps its own alpha. Otherwise the back buffer's alpha byte is masked
        // out of the comparison and replaced: 0 for a key pixel, opaque for the others.
        if (!layered) pixel = keyed && (pixel & 0xFFFFFFu) == key ? 0 : pixel | 0xFF000000u;
        store(out + at, pixel);
      }
      if (FRegion != nullptr) nextSpan();
    }
  }
  return flipped != 0;
}

void TForm::UpdateShape(const TRect& rect) {
  // Only the rows that changed are scanned again, each across the whole width: the new spans
  // of those rows replace the old ones.
  TRegion rows;
  for (int y = rect.Top; y < rect.Bottom; ++y) {
    const std::uint8_t* row = FScreen.ScanLine(y);
    std::vector<TRegion::Span> spans;
    int x = 0;
    while (x < FWidth) {
      while (x < FWidth && row[x * 4 + 3] == 0) ++x;
      // Collects each run of showing pixels as a half-open span: alphas 0, 0, 255, 255, 0 give {2,
      // 4}.
      const int start = x;
      while (x < FWidth && row[x * 4 + 3] != 0) ++x;
      if (x > start) spans.push_back({start, x});
    }
    if (!spans.empty()) rows.AppendRow(y, std::move(spans));
  }
  constexpr int Far = 1 << 30;  // beyond any width, so a shrunk window loses its old columns
  // Cuts the whole strip of rows out of the old shape, then adds the rescanned ones. A row with no
  // showing pixel was not appended, so it disappears from the shape.
  TRegion shape = FShape.Combine(TRegion(TRect{-Far, rect.Top, Far, rect.Bottom}), TRegionOp::Diff)
                      .Combine(rows, TRegionOp::Or);
  if (!(shape == FShape)) {
    FShape = std::move(shape);
    FShapeChanged = true;
  }
}

// The order matters: screen pixels and shape first, then the window's shape, then its pixels.
// ScreenPixels and InputShape call this so that they never answer from stale data.
void TForm::Flush() {
  if (!FDirty.IsEmpty()) {
    for (const TRect& rect : FDirty.Rects()) {
      if (UpdateScreen(rect)) UpdateShape(rect);
    }
    FUnpresented = FUnpresented.Combine(FDirty, TRegionOp::Or);
    FDirty = TRegion();
  }
  // Without a window FUnpresented and FShapeChanged keep their contents.
  if (FWindow == nullptr) return;
  if (FShapeChanged) {
    FShapeChanged = false;
    if (FShape == TRegion(TRect{0, 0, FWidth, FHeight})) {
      FWindow->SetShape(nullptr);
    } else {
      std::vector<WindowRect> rects;
      for (const TRect& r : FShape.Rects()) rects.push_back({r.Left, r.Top, r.Right, r.Bottom});
      FWindow->SetShape(&rects);
    }
  }
  if (!FUnpresented.IsEmpty() && FWidth > 0 && FHeight > 0) {
    std::vector<WindowRect> changed;
    for (const TRect& r : FUnpresented.Rects())
      changed.push_back({r.Left, r.Top, r.Right, r.Bottom});
    const WindowPixels pixels{FScreen.ScanLine(0), FWidth, FHeight, FWidth * 4};
    FWindow->Present(pixels, changed);
    // Direct flushes count too, so the next scheduled presentation keeps its distance from them.
    FLastPresent = std::chrono::steady_clock::now();
  }
  FUnpresented = TRegion();
}

const TBitmap& TForm::ScreenPixels() {
  Flush();
  return FScreen;
}

const TRegion& TForm::InputShape() {
  Flush();
  return FShape;
}

void TForm::Dispatch(TMessage& message) { DefaultHandler(message); }

void TForm::DefaultHandler(TMessage& message) {
  message.Result = 0;
  switch (message.Msg) {
    case WM_NCHITTEST: {
      // The point is in screen coordinates, and so is BoundsRect; no conversion is needed.
      const int x = GET_X_LPARAM(message.LParam);
      const int y = GET_Y_LPARAM(message.LParam);
      message.Result = BoundsRect().Contains(x, y) ? HTCLIENT : HTNOWHERE;
      break;
    }
    case WM_KEYDOWN: {
      unsigned key = static_cast<unsigned>(message.WParam);
      if (OnKeyDown) OnKeyDown(this, key, Shift());
      break;
    }
    case WM_CLOSE: Close(); break;
    default: break;
  }
}

void TForm::SetIcon(const TPngImage& picture) {
  auto icon = std::make_unique<TBitmap>(picture.Width(), picture.Height(), pf32bit);
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* colour = picture.Scanline(y);
    const std::uint8_t* alpha = picture.AlphaScanline(y);
    std::uint8_t* out = icon->ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x) {
      // A picture without an alpha channel counts as opaque, which leaves its colours unchanged.
      const int a = alpha != nullptr ? alpha[x] : 255;
      for (int c = 0; c < 3; ++c) {
        // Adding 127 rounds to the nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 =
        // 100.
        out[4 * x + c] = static_cast<std::uint8_t>((colour[3 * x + c] * a + 127) / 255);
      }
      out[4 * x + 3] = static_cast<std::uint8_t>(a);
    }
  }
  FIcon = std::move(icon);
  if (FWindow != nullptr && !FIcon->Empty()) {
    FWindow->SetIcon({FIcon->ScanLine(0), FIcon->Width(), FIcon->Height(), FIcon->Width() * 4});
  }
}

// Goes through Dispatch, so an override can answer HTCAPTION and make part of the form draggable.
LRESULT TForm::HitTest(int screenX, int screenY) {
  TMessage message{WM_NCHITTEST, 0, MAKELPARAM(screenX, screenY), 0};
  Dispatch(message);
  return message.Result;
}

TShiftState TForm::Shift() const { return FButtons; }

void TForm::SetHover(TControl* control) {
  // Moves within one control stop here; otherwise each would restart the pause before the hint.
  if (control == FHover) return;
  TControl* old = FHover;
  FHover = control;
  HideHint();
  if (control != nullptr && control->ShowHint() && !control->Hint().empty()) {
    if (FHintTimer == nullptr) {
      FHintTimer = std::make_unique<TTimer>(nullptr);
      FHintTimer->SetInterval(HintPause);
      FHintTimer->SetOnTimer([this](TObject*) { ShowHint(); });
    }
    FHintTimer->SetEnabled(true);
  }
  // The hooks may change the controls; FHover is cleared if one of them goes away.
  if (old != nullptr) old->MouseLeave();
  if (FHover == control && control != nullptr) control->MouseEnter();
}

void TForm::ShowHint() {
  // Stops the timer, so one rest on a control shows its hint once.
  if (FHintTimer != nullptr) FHintTimer->SetEnabled(false);
  if (FHover == nullptr || FWindow == nullptr || FHover->Hint().empty()) return;
  // Below the pointer's tip, as tooltips stand.
  FWindow->ShowToolTip(FHover->Hint(), FPointerX, FPointerY + 20);
  FHintShown = true;
}

void TForm::HideHint() {
  if (FHintTimer != nullptr) FHintTimer->SetEnabled(false);
  if (FHintShown && FWindow != nullptr) FWindow->HideToolTip();
  FHintShown = false;
}

// Drops the borrowed pointers to a control that leaves, so no later pointer report reaches it. It
// gets no MouseLeave.
void TForm::ControlRemoved(TControl* control) {
  if (FHover == control) {
    FHover = nullptr;
    HideHint();
  }
  if (FCapture == control) FCapture = nullptr;
}

void TForm::PointerDown(PointerButton button, int screenX, int screenY) {
  const int x = screenX - FLeft;
  const int y = screenY - FTop;
  HideHint();
  if (!FEnabled) return;
  if (!InputShape().Contains(x, y)) return;  // the pointer goes through to what lies beneath
  // Recorded before the early returns below, so a second button pressed during a press still shows
  // in Shift.
  FButtons |= ButtonBit(button);
  if (FMoving || FCapture != nullptr) return;  // a second button during a move or press
  const LRESULT hit = HitTest(screenX, screenY);
  if (hit == HTCAPTION) {
    if (button != PointerButton::Left) return;
    FMoving = true;
    // Both starting points are kept because PointerMove works from them, not from the previous
    // report.
    FMoveStartX = screenX;
    FMoveStartY = screenY;
    FMoveLeft = FLeft;
    FMoveTop = FTop;
    return;
  }
  if (hit != HTCLIENT) return;
  TControl* control = ControlAtPos(x, y);
  SetHover(control);
  if (control == nullptr || !control->Enabled()) return;
  // Set before MouseDown, so that a handler which removes the control has the capture cleared by
  // ControlRemoved.
  FCapture = control;
  FCaptureButton = button;
  control->MouseDown(ToMouseButton(button), Shift(), x - control->Left(), y - control->Top());
}

void TForm::PointerUp(PointerButton button, int screenX, int screenY) {
  // Cleared first, so the Shift given to MouseUp no longer holds the released button.
  FButtons &= ~ButtonBit(button);
  if (FMoving) {
    if (button == PointerButton::Left) FMoving = false;
    return;
  }
  // Only the button that began the press ends it; releasing another leaves the capture in place.
  if (FCapture == nullptr || button != FCaptureButton) return;
  TControl* control = FCapture;
  FCapture = nullptr;
  const int x = screenX - FLeft;
  const int y = screenY - FTop;
  control->MouseUp(ToMouseButton(button), Shift(), x - control->Left(), y - control->Top());
  // MouseUp may have taken the control off the form (ControlRemoved clears FHover then).
  if (button == PointerButton::Left && control->Parent() == this && control->Enabled() &&
      control->Visible() && control->HitRect().Contains(x, y)) {
    control->Click();
  }
}

void TForm::PointerMove(int screenX, int screenY) {
  FPointerX = screenX;
  FPointerY = screenY;
  if (FMoving) {
    // Measured from the start of the move in screen coordinates, so the form's own motion adds no
    // error: form at 100, pressed at 150, pointer now at 170 gives 120.
    SetBounds(FMoveLeft + screenX - FMoveStartX, FMoveTop + screenY - FMoveStartY, FWidth, FHeight);
    return;
  }
  const int x = screenX - FLeft;
  const int y = screenY - FTop;
  const bool inside = InputShape().Contains(x, y);
  // The answer is not used here; the question is asked for overrides of Dispatch that follow the
  // pointer.
  if (inside && FCapture == nullptr && FEnabled) HitTest(screenX, screenY);
  SetHover(inside ? ControlAtPos(x, y) : nullptr);
}

void TForm::PointerLeave() {
  // During a move the pointer may run ahead of the form, so leaving it then changes nothing.
  if (!FMoving) SetHover(nullptr);
}

void TForm::PointerWheel(int delta, int screenX, int screenY) {
  const int x = screenX - FLeft;
  const int y = screenY - FTop;
  // The wheel asks no WM_NCHITTEST; the input shape alone decides whether the form takes it.
  if (!FEnabled || FMoving || !InputShape().Contains(x, y)) return;
  if (TControl* control = ControlAtPos(x, y)) {
    control->MouseWheel(Shift(), delta, x - control->Left(), y - control->Top());
  }
}

void TForm::KeyDown(unsigned virtualKey) {
  if (!FEnabled) return;
  TMessage message{WM_KEYDOWN, virtualKey, 0, 0};
  Dispatch(message);
}

void TForm::CloseRequested() {
  // Unlike keys and presses, a close request is dispatched even while the form is disabled.
  TMessage message{WM_CLOSE, 0, 0, 0};
  Dispatch(message);
}
