/*
 * Carries out window calls by looking up the TForm behind a handle and reading or changing that
 * form. Each lookup happens anew, so a call keeps no form pointer for the next one. A layered
 * picture needs WS_EX_LAYERED set through SetWindowLong first; UpdateLayeredWindow then composes a
 * bitmap of its own and hands it to the form.
 */
#include "WindowApi.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

#include "TForm.h"

LONG GetWindowLong(HWND window, int index) {
  TForm* form = TForm::FromHandle(window);
  // An index other than GWL_EXSTYLE also gives 0, which a caller can't tell from a style with no
  // bits set.
  if (form == nullptr || index != GWL_EXSTYLE) return 0;
  return form->ExStyle();
}

LONG SetWindowLong(HWND window, int index, LONG value) {
  TForm* form = TForm::FromHandle(window);
  if (form == nullptr || index != GWL_EXSTYLE) return 0;
  const LONG previous = form->ExStyle();
  form->SetExStyle(value);
  return previous;
}

bool UpdateLayeredWindow(HWND window, HDC, const POINT* position, const SIZE* size, HDC source,
                         const POINT* sourcePoint, TColor key, const BLENDFUNCTION* blend,
                         DWORD flags) {
  TForm* form = TForm::FromHandle(window);
  if (form == nullptr || (form->ExStyle() & WS_EX_LAYERED) == 0) return false;
  if (blend != nullptr && blend->BlendOp != AC_SRC_OVER) return false;
  const int width = size != nullptr ? size->cx : form->Width();
  const int height = size != nullptr ? size->cy : form->Height();
  const POINT from = sourcePoint != nullptr ? *sourcePoint : POINT{};
  const TBitmap* bitmap = source != nullptr ? source->Target() : nullptr;
  // All checks come before the form is touched, so a refused call leaves its bounds and picture as
  // they were. A 10-pixel-wide source with from.x 4 allows a width of at most 6.
  if (bitmap == nullptr || bitmap->PixelFormat() != pf32bit || width < 0 || height < 0 ||
      from.x < 0 || from.y < 0 || from.x + width > bitmap->Width() ||
      from.y + height > bitmap->Height()) {
    return false;
  }
  const int constant = blend != nullptr ? blend->SourceConstantAlpha : 255;
  const bool perPixel = blend != nullptr && (blend->AlphaFormat & AC_SRC_ALPHA) != 0;
  // The pixels are copied, so later drawing on the source doesn't alter the window's picture.
  TBitmap picture(width, height, pf32bit);
  const bool opaque = (flags & ULW_OPAQUE) != 0;
  const bool keyed = !opaque && (flags & ULW_COLORKEY) != 0;
  const bool alphaPlane = !opaque && (flags & ULW_ALPHA) != 0 && perPixel;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = bitmap->ScanLine(from.y + y) + static_cast<std::ptrdiff_t>(from.x) * 4;
    std::uint8_t* out = picture.ScanLine(y);
    if (constant == 255 && !keyed) {
      // At full constant alpha every byte stays (x * 255 + 127) / 255 = x; a pixel whose alpha
      // counts and is 0 becomes clear.
      for (int x = 0; x < width; ++x, in += 4, out += 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, in, 4);
        // Without a per-pixel alpha plane the fourth byte means nothing, so it is forced to 255.
        if (!alphaPlane) pixel |= 0xFF000000u;
        if (pixel >> 24 == 0) pixel = 0;
        std::memcpy(out, &pixel, 4);
      }
      continue;
    }
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
      int alpha = 255;
      if ((flags & ULW_OPAQUE) == 0) {
        if ((flags & ULW_ALPHA) != 0) alpha = perPixel ? in[3] : 255;
        // The key is compared with the unscaled source colour and overrides the pixel's own alpha.
        if ((flags & ULW_COLORKEY) != 0 && RGB(in[2], in[1], in[0]) == key) alpha = 0;
      }
      if (alpha == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      // Opaque sources are premultiplied by 255; then the constant alpha scales everything.
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>((in[c] * constant + 127) / 255);
      // Adding 127 rounds to nearest: alpha 255 at constant 128 gives (32640 + 127) / 255 = 128.
      out[3] = static_cast<std::uint8_t>((alpha * constant + 127) / 255);
    }
  }
  // A null position keeps the current corner and a null size the current extent; with both null
  // the bounds aren't set at all.
  if (position != nullptr || size != nullptr) {
    form->SetBounds(position != nullptr ? position->x : form->Left(),
                    position != nullptr ? position->y : form->Top(), width, height);
  }
  form->SetLayeredPicture(std::move(picture));
  return true;
}

int SetWindowRgn(HWND window, HRGN region, bool) {
  TForm* form = TForm::FromHandle(window);
  if (form == nullptr) return 0;
  form->SetWindowRegion(std::unique_ptr<TRegion>(region));
  return 1;
}

bool GetWindowRect(HWND window, TRect* rect) {
  TForm* form = TForm::FromHandle(window);
  if (form == nullptr || rect == nullptr) return false;
  *rect = form->BoundsRect();
  return true;
}

bool SetWindowPos(HWND window, HWND, int x, int y, int width, int height, unsigned flags) {
  TForm* form = TForm::FromHandle(window);
  if (form == nullptr) return false;
  if ((flags & SWP_NOMOVE) != 0) {
    x = form->Left();
    y = form->Top();
  }
  if ((flags & SWP_NOSIZE) != 0) {
    width = form->Width();
    height = form->Height();
  }
  form->SetBounds(x, y, width, height);
  // Bounds are set before showing, so the form appears in its new place. If both flags are given,
  // Hide runs last.
  if ((flags & SWP_SHOWWINDOW) != 0) form->Show();
  if ((flags & SWP_HIDEWINDOW) != 0) form->Hide();
  return true;
}

std::unique_ptr<ITaskbarList3> CreateTaskbarList() {
  // The taskbar list gets a lookup instead of a fixed handle; a form that no longer exists yields
  // 0.
  return CreateSystemTaskbarList([](HWND window) -> std::uintptr_t {
    const TForm* form = TForm::FromHandle(window);
    return form != nullptr ? form->NativeHandle() : 0;
  });
}
