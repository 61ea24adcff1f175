#pragma once
// A top-level window of the class library: a control parent with a 32-bit back buffer of its
// client size (the window has no border, so client and window are the same rectangle).
//
// Pixels. Controls compose into the back buffer (TControlParent). What the screen shows is a
// second 32-bit buffer of premultiplied B, G, R, A, `ScreenPixels`, derived from it: opaque
// copies of the back buffer, except that with `TransparentColor` on every pixel of
// `TransparentColorValue` becomes fully transparent, and every pixel outside the window region
// (SetWindowRgn) too. A layered form (WS_EX_LAYERED, see vcl/WindowApi.h) shows instead the
// premultiplied picture last handed to UpdateLayeredWindow. The pixels whose alpha is not 0
// make up `InputShape`: only they show and take the pointer.
//
// Presentation. Every change to the back buffer is painted at once, but it reaches the screen
// later: the form gathers the changed rectangles and hands exactly those to the platform
// window, at the next turn of the event loop, and then at most once a frame (16 ms) while
// changes keep coming, so a stream of small changes (a progress bar's steps) costs one
// presentation of the bar's rectangle per frame. `Flush` does it at once.
//
// Pointer. The platform window reports the pointer in screen coordinates. A press inside the
// input shape first asks `Dispatch` for WM_NCHITTEST (LParam: the screen point): HTCAPTION with
// the left button starts a move that lasts while the button is held, the form following the
// pointer and dispatching WM_MOVE at every change of position; HTCLIENT routes the press to the
// topmost visible control there, which gets MouseDown, and on release MouseUp and, for the left
// button released over it while enabled, Click. Pointer moves keep asking WM_NCHITTEST (unless
// a button is captured) and send MouseEnter/MouseLeave as the control under the pointer
// changes. A disabled form takes no presses. The wheel goes to the control under the pointer
// (MouseWheel). Resting the pointer on a control with a Hint (and ShowHint) for HintPause
// shows the hint in the back end's tooltip near the pointer; leaving it or pressing a button
// hides it.
//
// Keyboard and closing: a key the window reports is dispatched as WM_KEYDOWN, whose default
// handling raises OnKeyDown; the window's close request is dispatched as WM_CLOSE, whose
// default handling is Close. Overrides of Dispatch may answer either themselves.
//
// Lifecycle: constructed -> AfterConstruction (runs OnCreate; from here on position changes
// dispatch WM_MOVE, and a form made Visible before it is shown at its end) -> shown and hidden
// any number of times -> destroyed. The platform window is made when first needed (Handle,
// Show); a secondary form of an application whose main form is on the taskbar gets the main
// form's window as owner. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "TBitmap.h"
#include "TCanvas.h"
#include "TComponent.h"
#include "TControl.h"
#include "TControlParent.h"
#include "TFont.h"
#include "TMessage.h"
#include "TPngImage.h"
#include "TRegion.h"
#include "TTimer.h"
#include "platform/EventLoop.h"
#include "platform/WinTypes.h"
#include "platform/WindowSystem.h"

enum TPosition { poDesigned, poScreenCenter };
// Every form's window is frameless here; the border style is kept for the form's own code.
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable };

class TForm : public TComponent, public TControlParent, public IWindowEvents {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  // Called once after the constructor (TApplication::CreateForm does it after setting the
  // form's reference): runs OnCreate, showing an error it raises with the application's
  // exception display, then shows the form when it was made Visible.
  void AfterConstruction();

  // The form as the window calls take it; makes the platform window when there is a window
  // system. Valid until the form is destroyed.
  HWND Handle();
  // The live form behind a handle, or nullptr.
  static TForm* FromHandle(HWND handle);
  // The window system's own handle of the form's window, for system services that act on a
  // window (platform/Taskbar.h); 0 while the form has no window. Makes none.
  std::uintptr_t NativeHandle() const;

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int ClientWidth() const { return FWidth; }
  int ClientHeight() const { return FHeight; }
  // Screen coordinates. Negative sizes are stored as 0. A new size recomposes the back buffer;
  // a new position dispatches WM_MOVE once the form is constructed.
  void SetBounds(int left, int top, int width, int height);
  void SetLeft(int left) { SetBounds(left, FTop, FWidth, FHeight); }
  void SetTop(int top) { SetBounds(FLeft, top, FWidth, FHeight); }
  void SetWidth(int width) { SetBounds(FLeft, FTop, width, FHeight); }
  void SetHeight(int height) { SetBounds(FLeft, FTop, FWidth, height); }
  void SetClientWidth(int width) { SetWidth(width); }
  void SetClientHeight(int height) { SetHeight(height); }
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }

  const UnicodeString& Caption() const { return FCaption; }
  void SetCaption(const UnicodeString& caption);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  bool TransparentColor() const { return FTransparentColor; }
  void SetTransparentColor(bool on);
  TColor TransparentColorValue() const { return FTransparentColorValue; }
  void SetTransparentColorValue(TColor color);
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition position) { FPosition = position; }
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle style) { FBorderStyle = style; }
  // Forms always compose into their back buffer; the flag is kept for the form's own code.
  bool DoubleBuffered() const { return FDoubleBuffered; }
  void SetDoubleBuffered(bool on) { FDoubleBuffered = on; }
  // The form's default font, owned by the form; controls keep fonts of their own.
  TFont* Font() { return &FFont; }

  bool Visible() const { return FVisible; }
  void SetVisible(bool visible);
  // A form with poScreenCenter is centred on the screen when first shown.
  void Show();
  void Hide();
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  // Hides the form; closing the application's main form ends the main loop.
  void Close();
  void Minimize();

  // Drawing on the back buffer.
  TCanvas* Canvas() { return &FCanvas; }

  // The extended window style (WS_EX_*); WS_EX_LAYERED makes the form show its layered
  // picture instead of its back buffer.
  LONG ExStyle() const { return FExStyle; }
  void SetExStyle(LONG style);
  // The form takes the region; nullptr removes it. Window coordinates.
  void SetWindowRegion(std::unique_ptr<TRegion> region);
  const TRegion* WindowRegion() const { return FRegion.get(); }
  // The picture of a layered form: 32-bit premultiplied, the form's size; raises an error
  // for another size or format.
  void SetLayeredPicture(TBitmap premultiplied);

  // What the screen shows and which pixels take the pointer, brought up to date.
  const TBitmap& ScreenPixels();
  const TRegion& InputShape();
  // Brings the screen pixels up to date and hands what changed to the platform window.
  void Flush();

  // Messages: the base answers every message through DefaultHandler. Overrides handle what
  // they need and pass the rest on to TForm::Dispatch.
  virtual void Dispatch(TMessage& message);
  // WM_NCHITTEST: HTCLIENT for a point inside the form, else HTNOWHERE; others: Result 0.
  virtual void DefaultHandler(TMessage& message);

  TNotifyEvent OnCreate;
  // A key went down while the window had the keyboard; `key` is its virtual-key code.
  std::function<void(TObject* sender, unsigned& key, TShiftState shift)> OnKeyDown;

  // The window's icon, from a picture with straight alpha; kept for a window made later.
  void SetIcon(const TPngImage& picture);

  // While a form is being built (its constructor, its creation handler) its controls may
  // paint into an empty surface instead of the back buffer, and the whole form is composed
  // once when the outermost scope ends. Scopes nest.
  class TBuildScope {
   public:
    explicit TBuildScope(TForm& form) : FForm(form) { ++FForm.FBuilding; }
    ~TBuildScope();
    TBuildScope(const TBuildScope&) = delete;
    TBuildScope& operator=(const TBuildScope&) = delete;

   private:
    TForm& FForm;
  };

  // For a form's constructor: holds back painting as a TBuildScope does, from now until the
  // end of AfterConstruction, so that the whole form is composed once, after its creation
  // handler, and a form whose handler takes its controls away never composes them. A form
  // that is never constructed through AfterConstruction stays held.
  void HoldPaintingUntilCreated();

  // TControlParent
  TBitmap& BackBuffer() override { return FBuilding > 0 ? FNoSurface : FBuffer; }
  TColor BackgroundColor() const override { return FColor; }
  void BackBufferChanged(const TRect& rect) override;

  // IWindowEvents: the platform window's reports; tests call them the same way.
  void PointerDown(PointerButton button, int screenX, int screenY) override;
  void PointerUp(PointerButton button, int screenX, int screenY) override;
  void PointerMove(int screenX, int screenY) override;
  void PointerLeave() override;
  void PointerWheel(int delta, int screenX, int screenY) override;
  void KeyDown(unsigned virtualKey) override;
  void CloseRequested() override;

  // How long the pointer rests on a control before its hint shows.
  static constexpr unsigned HintPause = 500;

  // True while a move started by HTCAPTION lasts.
  bool Moving() const { return FMoving; }

 protected:
  void ControlRemoved(TControl* control) override;

 private:
  void HandleNeeded();
  void MarkDirty(const TRect& rect);
  void SchedulePresent();
  void ScheduledPresent();
  // Brings FScreen up to date within `rect`; true when a pixel there started or stopped
  // showing.
  bool UpdateScreen(const TRect& rect);
  void UpdateShape(const TRect& rect);
  LRESULT HitTest(int screenX, int screenY);
  void SetHover(TControl* control);
  void ShowHint();
  void HideHint();
  TShiftState Shift() const;

  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;
  UnicodeString FCaption;
  TColor FColor = clBtnFace;
  bool FTransparentColor = false;
  TColor FTransparentColorValue = clBtnFace;
  TPosition FPosition = poDesigned;
  TFormBorderStyle FBorderStyle = bsNone;
  bool FDoubleBuffered = false;
  TFont FFont;
  bool FVisible = false;
  bool FEnabled = true;
  bool FCreated = false;  // AfterConstruction has begun
  bool FShown = false;    // shown at least once
  LONG FExStyle = 0;

  int FBuilding = 0;  // open TBuildScopes, and the hold until created
  bool FHeldUntilCreated = false;
  TBitmap FNoSurface{0, 0, pf32bit};  // what controls paint into while the form is built
  TBitmap FBuffer;                    // what the controls compose
  TCanvas FCanvas;
  TBitmap FScreen;                    // premultiplied, what the window shows
  std::unique_ptr<TBitmap> FLayered;  // the layered picture, once given
  std::unique_ptr<TRegion> FRegion;   // nullptr: the whole window
  TRegion FShape;
  TRegion FDirty;        // of FScreen, not yet brought up to date
  TRegion FUnpresented;  // of FScreen, not yet handed to the window
  bool FShapeChanged = false;
  bool FPresentScheduled = false;
  TimerId FPresentTimer = 0;  // 0: the scheduled presentation was posted, or none is due
  std::chrono::steady_clock::time_point FLastPresent;
  std::shared_ptr<TForm*> FAlive;  // tells posted presents whether the form still exists

  std::unique_ptr<IPlatformWindow> FWindow;

  unsigned FButtons = 0;  // ssLeft | ssRight | ssMiddle of the buttons held
  bool FMoving = false;
  int FMoveStartX = 0;  // pointer and form position where the move began
  int FMoveStartY = 0;
  int FMoveLeft = 0;
  int FMoveTop = 0;
  TControl* FCapture = nullptr;  // borrowed: the control that took the press
  PointerButton FCaptureButton = PointerButton::Left;
  TControl* FHover = nullptr;  // borrowed: the control under the pointer
  int FPointerX = 0;           // the pointer's last screen position, for the hint
  int FPointerY = 0;
  std::unique_ptr<TTimer> FHintTimer;  // made on the first hover over a hinted control
  bool FHintShown = false;
  std::unique_ptr<TBitmap> FIcon;  // premultiplied, for the window
};
