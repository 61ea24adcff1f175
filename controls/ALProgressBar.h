#pragma once
// A progress bar drawn entirely from PNG pictures: `Background`, the part of `Bar` that the
// fill uncovers, `Peak` riding on the moving edge of the fill, and `Decoration` over all.
// Range and position are signed 64-bit values stored as given, in any order; `Paint`
// decides what is shown. Every setter repaints at once.

#include <cstdint>
#include <memory>

#include "vcl/TBitmap.h"
#include "vcl/TGraphicControl.h"
#include "vcl/TPngImage.h"

// The side from which the fill grows. The fixed underlying type makes any other value a
// valid (unnamed) direction, which paints no fill.
enum TProgressDirection : int {
  pdLeftToRight = 0,
  pdRightToLeft = 1,
  pdBottomToTop = 2,
  pdTopToBottom = 3
};

class TALProgressBar : public TGraphicControl {
 public:
  explicit TALProgressBar(TComponent* owner);
  ~TALProgressBar() override;

  TProgressDirection Direction() const { return FDirection; }
  TPngImage* Background() const { return FBackground.get(); }
  TPngImage* Bar() const { return FBar.get(); }
  TPngImage* Decoration() const { return FDecoration.get(); }
  TPngImage* Peak() const { return FPeak.get(); }
  int DecorationOffsetX() const { return FDecorationOffsetX; }
  int DecorationOffsetY() const { return FDecorationOffsetY; }
  int PeakOffsetX() const { return FPeakOffsetX; }
  int PeakOffsetY() const { return FPeakOffsetY; }
  std::int64_t Min() const { return FMin; }
  std::int64_t Max() const { return FMax; }
  std::int64_t Position() const { return FPosition; }

  void SetProgressDirection(TProgressDirection direction);
  // Copies the picture, makes the copy opaque and takes its size.
  void SetBackground(const TPngImage& picture);
  // Copies the picture and makes the copy opaque.
  void SetBar(const TPngImage& picture);
  // Copy the picture; its transparency stays.
  void SetPeak(const TPngImage& picture);
  void SetDecoration(const TPngImage& picture);
  void SetDecorX(int x);
  void SetDecorY(int y);
  void SetPeakX(int x);
  void SetPeakY(int y);
  void SetMin(std::int64_t value);
  void SetMax(std::int64_t value);
  void SetPosition(std::int64_t value);

  // The composed picture of the last paint (24 bits, the control's size).
  const TBitmap& Buffer() const { return *FBuffer; }

  // Every paint ends with a copy of the whole opaque FBuffer over the control.
  bool Opaque() const override { return true; }

 protected:
  void Paint() override;

 private:
  // Owned pictures; the form data may load straight into them, bypassing the setters.
  std::unique_ptr<TPngImage> FBar;
  std::unique_ptr<TPngImage> FBackground;
  std::unique_ptr<TPngImage> FPeak;
  std::unique_ptr<TPngImage> FDecoration;
  // Every paint is composed here; its pixels persist from one paint to the next.
  std::unique_ptr<TBitmap> FBuffer;
  int FPeakOffsetX = 0;
  int FPeakOffsetY = 0;
  int FDecorationOffsetX = 0;
  int FDecorationOffsetY = 0;
  std::int64_t FPosition = 0;
  std::int64_t FMin = 0;
  std::int64_t FMax = 100;
  TProgressDirection FDirection = pdLeftToRight;
};
