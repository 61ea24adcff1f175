#include "ALProgressBar.h"

#include "vcl/TCanvas.h"

namespace {

// Division truncating toward zero, as the peak arithmetic requires (half(-3) = -1).
int Half(int x) { return x / 2; }

// floor(done x extent / range) for done < range, exact without a wider type: long
// multiplication over the bits of `extent`, the remainder kept below `range` at every step, so
// nothing overflows for any 64-bit range.
std::uint64_t ScaledLength(std::uint64_t done, std::uint64_t range, std::uint32_t extent) {
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;
  for (int bit = 31; bit >= 0; --bit) {
    quotient <<= 1;
    if (remainder >= range - remainder) {
      remainder -= range - remainder;
      quotient |= 1;
    } else {
      remainder <<= 1;
    }
    if (((extent >> bit) & 1U) != 0) {
      if (done >= range - remainder) {
        remainder = done - (range - remainder);
        ++quotient;
      } else {
        remainder += done;
      }
    }
  }
  return quotient;
}

// ((position - min) x extent) / (max - min) limited to extent, for min < position and
// min < max. Both differences fit in 64 unsigned bits, so no value of the three overflows.
int FillLength(std::int64_t position, std::int64_t min, std::int64_t max, int extent) {
  const std::uint64_t done = static_cast<std::uint64_t>(position) - static_cast<std::uint64_t>(min);
  const std::uint64_t range = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
  if (extent <= 0 || done >= range) return extent;
  return static_cast<int>(ScaledLength(done, range, static_cast<std::uint32_t>(extent)));
}

}  // namespace

TALProgressBar::TALProgressBar(TComponent* owner)
    : TGraphicControl(owner),
      FBar(std::make_unique<TPngImage>()),
      FBackground(std::make_unique<TPngImage>()),
      FPeak(std::make_unique<TPngImage>()),
      FDecoration(std::make_unique<TPngImage>()),
      FBuffer(std::make_unique<TBitmap>(0, 0, pf24bit)) {
  SetBounds(Left(), Top(), 200, 20);
}

TALProgressBar::~TALProgressBar() = default;

void TALProgressBar::SetProgressDirection(TProgressDirection direction) {
  FDirection = direction;
  Repaint();
}

void TALProgressBar::SetBackground(const TPngImage& picture) {
  *FBackground = picture;
  FBackground->RemoveTransparency();
  SetBounds(Left(), Top(), FBackground->Width(), FBackground->Height());
  Repaint();
}

void TALProgressBar::SetBar(const TPngImage& picture) {
  *FBar = picture;
  FBar->RemoveTransparency();
  Repaint();
}

void TALProgressBar::SetPeak(const TPngImage& picture) {
  *FPeak = picture;
  Repaint();
}

void TALProgressBar::SetDecoration(const TPngImage& picture) {
  *FDecoration = picture;
  Repaint();
}

void TALProgressBar::SetDecorX(int x) {
  FDecorationOffsetX = x;
  Repaint();
}

void TALProgressBar::SetDecorY(int y) {
  FDecorationOffsetY = y;
  Repaint();
}

void TALProgressBar::SetPeakX(int x) {
  FPeakOffsetX = x;
  Repaint();
}

void TALProgressBar::SetPeakY(int y) {
  FPeakOffsetY = y;
  Repaint();
}

void TALProgressBar::SetMin(std::int64_t value) {
  FMin = value;
  Repaint();
}

void TALProgressBar::SetMax(std::int64_t value) {
  FMax = value;
  Repaint();
}

void TALProgressBar::SetPosition(std::int64_t value) {
  FPosition = value;
  Repaint();
}

void TALProgressBar::Paint() {
  const int w = Width();
  const int h = Height();
  FBuffer->SetSize(w, h);
  TCanvas& buffer = FBuffer->Canvas();
  buffer.Draw(0, 0, *FBackground);

  const bool horizontal = FDirection == pdLeftToRight || FDirection == pdRightToLeft;
  const bool vertical = FDirection == pdBottomToTop || FDirection == pdTopToBottom;
  // A direction outside the four named ones draws no fill.
  if (FPosition > FMin && FMax > FMin && (horizontal || vertical)) {
    const int extent = horizontal ? w : h;
    const int f = FillLength(FPosition, FMin, FMax, extent);

    TRect reveal;
    int edge = 0;
    switch (FDirection) {
      case pdLeftToRight:
        reveal = {0, 0, f, h};
        edge = f;
        break;
      case pdRightToLeft:
        reveal = {w - f, 0, w, h};
        edge = w - f;
        break;
      case pdBottomToTop:
        reveal = {0, h - f, w, h};
        edge = h - f;
        break;
      case pdTopToBottom:
        reveal = {0, 0, w, f};
        edge = f;
        break;
    }
    // Where the bar picture is smaller than the reveal, only its own pixels are copied.
    buffer.CopyRect(reveal, *FBar, reveal);

    if (!FPeak->Empty() && FPosition < FMax) {
      const int pw = FPeak->Width();
      const int ph = FPeak->Height();
      const TRect peak = horizontal
                             ? TRect{edge - Half(pw) + FPeakOffsetX, Half(h - ph) + FPeakOffsetY,
                                     edge + Half(pw) + FPeakOffsetX, Half(h + ph) + FPeakOffsetY}
                             : TRect{Half(w - pw) + FPeakOffsetX, edge - Half(ph) + FPeakOffsetY,
                                     Half(w + pw) + FPeakOffsetX, edge + Half(ph) + FPeakOffsetY};
      buffer.StretchDraw(peak, *FPeak);
    }
  }

  if (!FDecoration->Empty()) buffer.Draw(FDecorationOffsetX, FDecorationOffsetY, *FDecoration);

  Canvas().CopyRect({0, 0, w, h}, *FBuffer, {0, 0, w, h});
}
