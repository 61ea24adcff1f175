#pragma once
// A holder of one picture of any kind (or none). Every change of the held picture, through
// `Assign`, `SetGraphic` or `Changed`, raises `OnChange` with the picture as sender, so the
// control that shows it can resize and repaint, and a button can re-cut its frames.

#include <memory>

#include "TGraphic.h"
#include "TObject.h"

class TPngImage;

class TPicture : public TObject {
 public:
  TPicture() = default;

  // The held picture, owned by this object; nullptr when there is none.
  TGraphic* Graphic() const { return FGraphic.get(); }
  // The held picture when it is a PNG, else nullptr.
  TPngImage* Png() const;
  // Holds a copy of `graphic` (nullptr holds none), then raises OnChange.
  void SetGraphic(const TGraphic* graphic);
  // Holds `graphic` itself (nullptr holds none), then raises OnChange.
  void TakeGraphic(std::unique_ptr<TGraphic> graphic);
  // Holds a copy of the other holder's picture, then raises OnChange.
  void Assign(const TPicture& source);
  // Raises OnChange; for code that changed the held picture's pixels in place.
  void Changed();

  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }
  bool Empty() const { return !FGraphic || FGraphic->Empty(); }

  TNotifyEvent OnChange;

 private:
  std::unique_ptr<TGraphic> FGraphic;
};
