// Platform windows on the system's own windows.
//
// A window without an owner (the shadow window, which carries the taskbar entry) is a layered
// popup shown by UpdateLayeredWindow from a premultiplied 32-bit bitmap: its pixels reach the
// screen exactly, blended by alpha, and the system lets the pointer through where alpha is 0.
// A window with an owner (the interactive window) is a plain owned popup, painted opaque from
// the same kind of bitmap and cut to its shape with SetWindowRgn; the form's shape already
// leaves out the pixels it shows fully transparent (its transparent colour). A layered window
// with a colour key and a region, the other way to make such a window, shows black outside the
// region under Wine.
//
// The pointer is captured while a button is held, so a drag keeps reporting moves outside the
// window. Keys and close requests go to the form as they come, the wheel to the form whose
// window is under the pointer.

// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <windowsx.h>
// clang-format on
#undef CreateWindow  // the window system's own call of that name

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <memory>
#include <vector>

#include "Backend.h"
#include "WideText.h"
#include "platform/WindowSystem.h"

namespace {

constexpr wchar_t WindowClass[] = L"LauncherWindow";
constexpr wchar_t ToolTipClass[] = L"LauncherToolTip";

// A top-down 32-bit bitmap that GDI can draw from, with its memory DC.
class TBitmapSurface {
 public:
  TBitmapSurface() = default;
  TBitmapSurface(const TBitmapSurface&) = delete;
  TBitmapSurface& operator=(const TBitmapSurface&) = delete;
  ~TBitmapSurface() { Release(); }

  // Keeps the pixels when the size stays; a new size starts fully transparent.
  void Resize(int width, int height) {
    if (width == FWidth && height == FHeight && FDc != nullptr) return;
    Release();
    FWidth = std::max(width, 1);
    FHeight = std::max(height, 1);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = FWidth;
    info.bmiHeader.biHeight = -FHeight;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    FDc = ::CreateCompatibleDC(nullptr);
    FBitmap = ::CreateDIBSection(FDc, &info, DIB_RGB_COLORS, &FBits, nullptr, 0);
    FOld = ::SelectObject(FDc, FBitmap);
    std::memset(FBits, 0, static_cast<std::size_t>(FWidth) * FHeight * 4);
  }

  HDC Dc() const { return FDc; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  std::uint8_t* Row(int y) const {
    return static_cast<std::uint8_t*>(FBits) + static_cast<std::ptrdiff_t>(y) * FWidth * 4;
  }

 private:
  void Release() {
    if (FDc == nullptr) return;
    ::SelectObject(FDc, FOld);
    ::DeleteObject(FBitmap);
    ::DeleteDC(FDc);
    FDc = nullptr;
  }

  HDC FDc = nullptr;
  HBITMAP FBitmap = nullptr;
  HGDIOBJ FOld = nullptr;
  void* FBits = nullptr;
  int FWidth = 0;
  int FHeight = 0;
};

// The one tooltip of the process: a small top-most popup that shows a line of text.
class TToolTip {
 public:
  void Show(const UnicodeString& text, int x, int y) {
    if (FWindow == nullptr) {
      FWindow = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, ToolTipClass,
                                  L"", WS_POPUP | WS_BORDER, 0, 0, 1, 1, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
    }
    FText = WideText(text);
    const HDC dc = ::GetDC(FWindow);
    const HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    RECT bounds{0, 0, 0, 0};
    ::DrawTextW(dc, FText.c_str(), static_cast<int>(FText.size()), &bounds,
                DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(FWindow, dc);
    ::SetWindowTextW(FWindow, FText.c_str());
    ::SetWindowPos(FWindow, HWND_TOPMOST, x, y + 20, bounds.right + 8, bounds.bottom + 6,
                   SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ::InvalidateRect(FWindow, nullptr, TRUE);
  }
  void Hide() {
    if (FWindow != nullptr) ::ShowWindow(FWindow, SW_HIDE);
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return ::DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(window, &paint);
    RECT client;
    ::GetClientRect(window, &client);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_INFOBK));
    wchar_t text[512];
    const int length = ::GetWindowTextW(window, text, 512);
    const HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_INFOTEXT));
    ::DrawTextW(dc, text, length, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::EndPaint(window, &paint);
    return 0;
  }

 private:
  HWND FWindow = nullptr;
  std::wstring FText;
};

// Premultiplied B, G, R, A pixels of a row as straight ones, each colour rounded.
void StraightAlphaRow(const std::uint8_t* in, std::uint8_t* out, int width) {
  for (int x = 0; x < width; ++x, in += 4, out += 4) {
    const int a = in[3];
    for (int c = 0; c < 3; ++c) {
      out[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, (in[c] * 255 + a / 2) / a));
    }
    out[3] = static_cast<std::uint8_t>(a);
  }
}

// The bytes of a row of a 1-bit bitmap, which GDI pads to 16 bits.
std::size_t MaskStride(int width) { return static_cast<std::size_t>((width + 15) / 16) * 2; }

TToolTip& SharedToolTip() {
  static TToolTip toolTip;
  return toolTip;
}

class TWin32Window : public IPlatformWindow {
 public:
  TWin32Window(IWindowEvents& events, TWin32Window* owner)
      : FEvents(events), FLayered(owner == nullptr) {
    const DWORD exStyle = FLayered ? WS_EX_LAYERED : 0;
    // WS_SYSMENU and WS_MINIMIZEBOX let the taskbar minimise and restore the unowned window.
    const DWORD style = WS_POPUP | (FLayered ? WS_SYSMENU | WS_MINIMIZEBOX : 0);
    FWindow = ::CreateWindowExW(exStyle, WindowClass, L"", style, 0, 0, 1, 1,
                                owner != nullptr ? owner->FWindow : nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    FSurface.Resize(1, 1);
  }

  ~TWin32Window() override {
    ::SetWindowLongPtrW(FWindow, GWLP_USERDATA, 0);
    ::DestroyWindow(FWindow);
    if (FIcon != nullptr) ::DestroyIcon(FIcon);
  }

  TWin32Window(const TWin32Window&) = delete;
  TWin32Window& operator=(const TWin32Window&) = delete;

  void SetGeometry(int left, int top, int width, int height) override {
    FLeft = left;
    FTop = top;
    FSurface.Resize(width, height);
    ::SetWindowPos(FWindow, nullptr, left, top, FSurface.Width(), FSurface.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (FLayered) ShowLayered();
  }

  void SetCaption(const UnicodeString& caption) override {
    ::SetWindowTextW(FWindow, WideText(caption).c_str());
  }

  void SetVisible(bool visible) override {
    if (visible && FLayered) ShowLayered();
    ::ShowWindow(FWindow, visible ? SW_SHOW : SW_HIDE);
  }

  void Minimize() override { ::ShowWindow(FWindow, SW_MINIMIZE); }

  void Present(const WindowPixels& pixels, const std::vector<WindowRect>& changed) override {
    FSurface.Resize(pixels.Width, pixels.Height);
    for (const WindowRect& rect : changed) {
      const int left = std::clamp(rect.Left, 0, FSurface.Width());
      const int right = std::clamp(rect.Right, left, std::min(FSurface.Width(), pixels.Width));
      const int top = std::clamp(rect.Top, 0, FSurface.Height());
      const int bottom = std::clamp(rect.Bottom, top, std::min(FSurface.Height(), pixels.Height));
      for (int y = top; y < bottom; ++y) {
        std::memcpy(FSurface.Row(y) + static_cast<std::ptrdiff_t>(left) * 4,
                    pixels.Bits + static_cast<std::ptrdiff_t>(y) * pixels.Stride +
                        static_cast<std::ptrdiff_t>(left) * 4,
                    static_cast<std::size_t>(right - left) * 4);
      }
      if (!FLayered) {
        const RECT area{left, top, right, bottom};
        ::InvalidateRect(FWindow, &area, FALSE);
      }
    }
    if (FLayered) ShowLayered();
  }

  void SetShape(const std::vector<WindowRect>* rects) override {
    // The layered window's alpha decides alone; a region there would cut its soft edges.
    if (FLayered) return;
    if (rects == nullptr) {
      ::SetWindowRgn(FWindow, nullptr, TRUE);
      return;
    }
    std::vector<std::uint8_t> data(sizeof(RGNDATAHEADER) + sizeof(RECT) * rects->size());
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    header->dwSize = sizeof(RGNDATAHEADER);
    header->iType = RDH_RECTANGLES;
    header->nCount = static_cast<DWORD>(rects->size());
    header->nRgnSize = static_cast<DWORD>(sizeof(RECT) * rects->size());
    auto* out = reinterpret_cast<RECT*>(data.data() + sizeof(RGNDATAHEADER));
    RECT bounds{0, 0, 0, 0};
    for (std::size_t i = 0; i < rects->size(); ++i) {
      const WindowRect& r = (*rects)[i];
      out[i] = RECT{r.Left, r.Top, r.Right, r.Bottom};
      UnionRect(&bounds, &bounds, &out[i]);
    }
    header->rcBound = bounds;
    // The window owns the region once it is set.
    HRGN region = ::ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()),
                                    reinterpret_cast<const RGNDATA*>(data.data()));
    if (region == nullptr) region = ::CreateRectRgn(0, 0, 0, 0);
    ::SetWindowRgn(FWindow, region, TRUE);
  }

  void SetIcon(const WindowPixels& pixels) override {
    // A 32-bit icon holds straight alpha; the mask, all 0, leaves every pixel to it.
    TBitmapSurface colour;
    colour.Resize(pixels.Width, pixels.Height);
    for (int y = 0; y < pixels.Height; ++y) {
      StraightAlphaRow(pixels.Bits + static_cast<std::ptrdiff_t>(y) * pixels.Stride, colour.Row(y),
                       pixels.Width);
    }
    const std::vector<std::uint8_t> clear(MaskStride(pixels.Width) * std::max(pixels.Height, 1));
    const HBITMAP mask = ::CreateBitmap(pixels.Width, pixels.Height, 1, 1, clear.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = static_cast<HBITMAP>(::GetCurrentObject(colour.Dc(), OBJ_BITMAP));
    const HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(mask);
    if (icon == nullptr) return;
    ::SendMessageW(FWindow, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ::SendMessageW(FWindow, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    if (FIcon != nullptr) ::DestroyIcon(FIcon);
    FIcon = icon;
  }

  void ShowToolTip(const UnicodeString& text, int screenX, int screenY) override {
    SharedToolTip().Show(text, screenX, screenY);
  }

  void HideToolTip() override { SharedToolTip().Hide(); }

  std::uintptr_t NativeHandle() override { return reinterpret_cast<std::uintptr_t>(FWindow); }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TWin32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
  }

 private:
  void ShowLayered() {
    POINT position{FLeft, FTop};
    SIZE size{FSurface.Width(), FSurface.Height()};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::UpdateLayeredWindow(FWindow, nullptr, &position, &size, FSurface.Dc(), &source, 0, &blend,
                          ULW_ALPHA);
  }

  // The window of this thread's launcher windows that shows at the screen point, if any.
  static TWin32Window* WindowOfOursAt(POINT at) {
    const HWND window = ::WindowFromPoint(at);
    if (window == nullptr ||
        ::GetWindowThreadProcessId(window, nullptr) != ::GetCurrentThreadId()) {
      return nullptr;
    }
    wchar_t className[std::size(WindowClass) + 1] = {};
    ::GetClassNameW(window, className, static_cast<int>(std::size(className)));
    if (std::wcscmp(className, WindowClass) != 0) return nullptr;
    return reinterpret_cast<TWin32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  }

  POINT ScreenPoint(LPARAM lParam) const {
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ClientToScreen(FWindow, &at);
    return at;
  }

  void Pressed(PointerButton button, LPARAM lParam) {
    if (FButtonsDown++ == 0) ::SetCapture(FWindow);
    const POINT at = ScreenPoint(lParam);
    FEvents.PointerDown(button, at.x, at.y);
  }

  void Released(PointerButton button, LPARAM lParam) {
    if (FButtonsDown > 0 && --FButtonsDown == 0) ::ReleaseCapture();
    const POINT at = ScreenPoint(lParam);
    FEvents.PointerUp(button, at.x, at.y);
  }

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = ::BeginPaint(FWindow, &paint);
        const RECT& r = paint.rcPaint;
        ::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, FSurface.Dc(), r.left,
                 r.top, SRCCOPY);
        ::EndPaint(FWindow, &paint);
        return 0;
      }
      case WM_ERASEBKGND: return 1;  // every pixel is painted from the bitmap
      case WM_LBUTTONDOWN: Pressed(PointerButton::Left, lParam); return 0;
      case WM_RBUTTONDOWN: Pressed(PointerButton::Right, lParam); return 0;
      case WM_MBUTTONDOWN: Pressed(PointerButton::Middle, lParam); return 0;
      case WM_LBUTTONUP: Released(PointerButton::Left, lParam); return 0;
      case WM_RBUTTONUP: Released(PointerButton::Right, lParam); return 0;
      case WM_MBUTTONUP: Released(PointerButton::Middle, lParam); return 0;
      case WM_CAPTURECHANGED: FButtonsDown = 0; return 0;
      case WM_MOUSEMOVE: {
        if (!FTracking) {
          TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, FWindow, 0};
          FTracking = ::TrackMouseEvent(&track) != FALSE;
        }
        const POINT at = ScreenPoint(lParam);
        FEvents.PointerMove(at.x, at.y);
        return 0;
      }
      case WM_MOUSELEAVE:
        FTracking = false;
        FEvents.PointerLeave();
        return 0;
      case WM_MOUSEWHEEL: {
        // The point of a wheel message is the screen's already. The system sends the wheel to
        // the window with the keyboard, which need not be the one under the pointer: the form
        // there is the one that scrolls.
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        TWin32Window* target = WindowOfOursAt(at);
        (target != nullptr ? target : this)
            ->FEvents.PointerWheel(GET_WHEEL_DELTA_WPARAM(wParam), at.x, at.y);
        return 0;
      }
      case WM_KEYDOWN: FEvents.KeyDown(static_cast<unsigned>(wParam)); return 0;
      case WM_CLOSE: FEvents.CloseRequested(); return 0;
      default: return ::DefWindowProcW(FWindow, message, wParam, lParam);
    }
  }

  IWindowEvents& FEvents;  // borrowed: the form outlives its window
  const bool FLayered;
  HWND FWindow = nullptr;
  TBitmapSurface FSurface;  // what the window shows, premultiplied B, G, R, A
  HICON FIcon = nullptr;
  int FLeft = 0;
  int FTop = 0;
  int FButtonsDown = 0;
  bool FTracking = false;  // a leave notice has been asked for
};

class TWin32WindowSystem : public IWindowSystem {
 public:
  TWin32WindowSystem() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &TWin32Window::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = WindowClass;
    ::RegisterClassW(&windowClass);
    WNDCLASSW toolTipClass{};
    toolTipClass.lpfnWndProc = &TToolTip::WindowProc;
    toolTipClass.hInstance = instance;
    toolTipClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    toolTipClass.lpszClassName = ToolTipClass;
    ::RegisterClassW(&toolTipClass);
  }

  std::unique_ptr<IPlatformWindow> CreateWindow(IWindowEvents& events,
                                                IPlatformWindow* owner) override {
    return std::make_unique<TWin32Window>(events, static_cast<TWin32Window*>(owner));
  }

  WindowRect ScreenRect() override {
    return {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
};

}  // namespace

void InstallWin32WindowSystem() {
  static TWin32WindowSystem* system = new TWin32WindowSystem;
  SetWindowSystem(system);
}
